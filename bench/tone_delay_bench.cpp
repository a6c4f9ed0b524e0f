// "Multistage Env", "Delay"/"Delay2" and the "Feedback Delay" pair: cost of one second of audio
// streaming through their routines, and asleep (see tone_rig.h; BM_Tone_Baseline is the rig's
// own cost).

#include <benchmark/benchmark.h>

#include <vector>

#include "bench/tone_rig.h"
#include "core/env_segments.h"
#include "modules/tone/ug_delay.h"
#include "modules/tone/ug_envelope_ms.h"
#include "modules/tone/ug_feedback_delay.h"

namespace {

using namespace tone_bench;

// ------------------------------------------------------------------ Multistage Env
// The default drawn shape; 10 notes a second on a streaming gate, or held and asleep. The cost
// is per voice: each voice runs its own copy.
EnvSegmentTables& drawn_shape() {
  static EnvSegmentTables tables;
  if (tables.recordCount() == 0) {
    const std::vector<env_point> points = {{0.01f, 1.0f}, {0.04f, 0.8f}, {0.08f, 0.0f}};
    tables.publish(build_env_segment_table(points, 1));
  }
  return tables;
}
ug_envelope_ms* drawn_env(Rig& r) {
  auto* e = r.bench.add(new ug_envelope_ms);
  e->setSegmentSource(&drawn_shape());
  r.sink(e, ug_envelope_ms::PN_OUT);
  return e;
}
TONE_BENCH(MultistageGateStreaming, [](Rig& r) -> ug_base* {
  auto* e = drawn_env(r);
  r.feed(e, ug_envelope_ms::PN_GATE, square(4410, 0.5f));
  return e;
});
TONE_BENCH(MultistageOverallStreaming, [](Rig& r) -> ug_base* {
  auto* e = drawn_env(r);
  r.feed(e, ug_envelope_ms::PN_OVERALL, sweep(0.2f, 1.0f));
  return e;
});
TONE_BENCH(MultistageAsleep, [](Rig& r) -> ug_base* { return drawn_env(r); });

// ------------------------------------------------------------------ Delay
// The eight routines (interpolation x streaming modulation x streaming feedback) on a streaming
// signal through a 0.25 s line, and the line asleep after a static input.
template <bool Interpolate, bool Modulated, bool StreamingFeedback>
ug_base* delay_line(Rig& r) {
  auto* d = r.bench.add(new ug_delay);
  r.sink(d, ug_delay::PN_OUT);
  r.feed(d, ug_delay::PN_IN, audio());
  r.bench.setBool(0, d, ug_delay::PN_INTERPOLATE, Interpolate);
  if (Modulated) {
    r.feed(d, ug_delay::PN_MODULATION, sweep(-0.3f, 0.4f));
  } else {
    r.bench.setStatic(0, d, ug_delay::PN_MODULATION, 0.1f);
  }
  if (StreamingFeedback) {
    r.feed(d, ug_delay::PN_FEEDBACK, sweep(0.2f, 0.6f));
  } else {
    r.bench.setStatic(0, d, ug_delay::PN_FEEDBACK, 0.4f);
  }
  return d;
}
TONE_BENCH(DelayPlain, delay_line<false, false, false>);
TONE_BENCH(DelayModulated, delay_line<false, true, false>);
TONE_BENCH(DelayFeedback, delay_line<false, false, true>);
TONE_BENCH(DelayModulatedFeedback, delay_line<false, true, true>);
TONE_BENCH(DelayInterpolated, delay_line<true, false, false>);
TONE_BENCH(DelayInterpolatedModulated, delay_line<true, true, false>);
TONE_BENCH(DelayInterpolatedFeedback, delay_line<true, false, true>);
TONE_BENCH(DelayInterpolatedModulatedFeedback, delay_line<true, true, true>);
TONE_BENCH(DelayAsleep, [](Rig& r) -> ug_base* {
  auto* d = r.bench.add(new ug_delay);
  r.sink(d, ug_delay::PN_OUT);
  r.bench.setStatic(0, d, ug_delay::PN_IN, 0.0f);
  return d;
});

// ------------------------------------------------------------------ Feedback Delay
// The pair closing a loop through a sink-fed copy of the signal: the input half copies every
// sub-block, the output half sleeps after writing its delay time; asleep with a static input.
ug_base* feedback_pair(Rig& r, bool streaming) {
  auto* in = dynamic_cast<ug_feedback_delay*>(r.bench.addById(u"Feedback Delay"));
  ug_base* out = r.bench.addModule(in->createSecondHalf());
  in->joinSecondHalf(out);
  r.sink(in, ug_feedback_delay::PN_AUDIO_OUT);
  if (streaming) {
    r.feed(in, ug_feedback_delay::PN_AUDIO_IN, audio());
  } else {
    r.bench.setStatic(0, in, ug_feedback_delay::PN_AUDIO_IN, 0.2f);
  }
  return in;
}
TONE_BENCH(FeedbackDelayStreaming, [](Rig& r) -> ug_base* { return feedback_pair(r, true); });
TONE_BENCH(FeedbackDelayAsleep, [](Rig& r) -> ug_base* { return feedback_pair(r, false); });

}  // namespace
