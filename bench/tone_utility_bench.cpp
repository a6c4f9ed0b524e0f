// The one-in one-out and arithmetic modules, "Phase Dist Osc", "Monostable", the ring
// modulator, "Peak Follower", the quantiser, rectifier, sample and hold, "random", "1 KHz Tone"
// and "Pan": cost of one second of audio streaming through their routines, and asleep (see
// tone_rig.h; BM_Tone_Baseline is the rig's own cost).
#include <benchmark/benchmark.h>

#include "bench/tone_rig.h"
#include "engine/modules/ug_generic_1_1.h"
#include "engine/modules/ug_math_base.h"
#include "modules/tone/ug_monostable.h"
#include "modules/tone/ug_oscillator_pd.h"
#include "modules/tone/ug_pan.h"
#include "modules/tone/ug_peak_det.h"
#include "modules/tone/ug_sample_hold.h"

namespace {

using namespace tone_bench;

// A registered type with its outputs sunk.
ug_base* add(Rig& r, const char16_t* id, std::initializer_list<int32_t> outs) {
  // The type is chosen at run time by its id, so the compiler cannot check that the pins in outs
  // belong to it; the caller has to pair them correctly.
  ug_base* m = r.bench.addById(id);
  for (int32_t pin : outs) r.sink(m, pin);
  return m;
}

// ------------------------------------------------------------------ one in, one out
ug_base* one_in(Rig& r, const char16_t* id, bool streaming) {
  // The pins are taken from ug_generic_1_1 whatever the id, so this helper suits just the types
  // that keep that pin layout.
  ug_base* m = add(r, id, {ug_generic_1_1::PN_OUT});
  if (streaming) {
    r.feed(m, ug_generic_1_1::PN_IN, audio());
  } else {
    r.bench.setStatic(0, m, ug_generic_1_1::PN_IN, 0.3f);
  }
  return m;
}
TONE_BENCH(InverterStreaming, [](Rig& r) { return one_in(r, u"Inverter", true); });
TONE_BENCH(InverterAsleep, [](Rig& r) { return one_in(r, u"Inverter", false); });
// audio() peaks below 0.4 and is made of ordinary values, so the two denormal modules are timed on
// normal sound rather than on a stream of denormals.
TONE_BENCH(DenormalCleanerStreaming, [](Rig& r) { return one_in(r, u"Denormal Cleaner", true); });
TONE_BENCH(DenormalDetectorStreaming, [](Rig& r) { return one_in(r, u"Denormal Detector", true); });
TONE_BENCH(CeilStreaming, [](Rig& r) { return one_in(r, u"Ceil", true); });
TONE_BENCH(FloorStreaming, [](Rig& r) { return one_in(r, u"Floor", true); });
TONE_BENCH(RectifierStreaming, [](Rig& r) { return one_in(r, u"Rectifier", true); });
TONE_BENCH(RectifierAsleep, [](Rig& r) { return one_in(r, u"Rectifier", false); });

// ------------------------------------------------------------------ two inputs
// bit 0: input 1 streams, bit 1: input 2 streams; otherwise static at `value`.
ug_base* two_in(Rig& r, const char16_t* id, int streaming, float value = 0.4f) {
  ug_base* m = add(r, id, {ug_math_base::PN_OUT});
  for (int32_t pin : {ug_math_base::PN_IN1, ug_math_base::PN_IN2}) {
    // The pin number doubles as the bit number, which needs PN_IN1 to be 0 and PN_IN2 to be 1.
    // With streaming = 1, pin 0 gives 1 & 1 and is fed, while pin 1 gives 1 & 2 = 0 and is set to
    // value.
    if (streaming & (1 << pin)) {
      // The sweep on input 2 stays between 0.1 and 0.9, so a module that divides by it never meets
      // zero.
      r.feed(m, pin, pin == 0 ? audio() : sweep(0.1f, 0.9f));
    } else {
      r.bench.setStatic(0, m, pin, value);
    }
  }
  return m;
}
TONE_BENCH(MultiplyBoth, [](Rig& r) { return two_in(r, u"Multiply", 3); });
TONE_BENCH(MultiplyHold2, [](Rig& r) { return two_in(r, u"Multiply", 1); });
// Input 1 still streams while input 2 is held at 0, so unlike the other asleep cases this time
// includes a running source.
TONE_BENCH(MultiplyZeroAsleep, [](Rig& r) { return two_in(r, u"Multiply", 1, 0.0f); });
TONE_BENCH(DivideBoth, [](Rig& r) { return two_in(r, u"Divide", 3); });
TONE_BENCH(DivideHold1, [](Rig& r) { return two_in(r, u"Divide", 2); });
TONE_BENCH(SubtractBoth, [](Rig& r) { return two_in(r, u"Subtract", 3); });
TONE_BENCH(SubtractAsleep, [](Rig& r) { return two_in(r, u"Subtract", 0); });
TONE_BENCH(RingModulatorBoth, [](Rig& r) { return two_in(r, u"Ring Modulator", 3); });
TONE_BENCH(LevelAdjHold2, [](Rig& r) { return two_in(r, u"Level Adj", 1); });
TONE_BENCH(QuantiserBoth, [](Rig& r) { return two_in(r, u"Quantiser", 3); });
// Input 2 is held at 0.1 here instead of the default 0.4.
TONE_BENCH(QuantiserHold2, [](Rig& r) { return two_in(r, u"Quantiser", 1, 0.1f); });
TONE_BENCH(QuantiserAsleep, [](Rig& r) { return two_in(r, u"Quantiser", 0); });

// ------------------------------------------------------------------ Phase Dist Osc
ug_base* pd(Rig& r, int16_t wave1, int16_t wave2, bool pitchStreams, bool depthStreams) {
  using P = ug_oscillator_pd;
  ug_base* m = add(r, u"Phase Dist Osc", {P::PN_OUT});
  r.bench.setEnum(0, m, P::PN_WAVE1, wave1);
  r.bench.setEnum(0, m, P::PN_WAVE2, wave2);
  // An input whose flag is false is left untouched, so a caller may still give it a static value
  // afterwards, as PdSilent does with the pitch.
  if (pitchStreams) r.feed(m, P::PN_PITCH, sweep(0.3f, 0.7f));
  if (depthStreams) r.feed(m, P::PN_DEPTH, sweep(0.0f, 1.0f));
  return m;
}
using PdW = ug_oscillator_pd;
// The two flags are pitch first, then depth.
TONE_BENCH(PdSaw, [](Rig& r) { return pd(r, PdW::WAVE_SAW, PdW::WAVE_NONE, false, false); });
TONE_BENCH(PdSquareAlternatingSaw,
           [](Rig& r) { return pd(r, PdW::WAVE_SQUARE, PdW::WAVE_SAW, false, false); });
TONE_BENCH(PdReso3, [](Rig& r) { return pd(r, PdW::WAVE_RESO3, PdW::WAVE_NONE, false, false); });
TONE_BENCH(PdSquareDepthStreaming,
           [](Rig& r) { return pd(r, PdW::WAVE_SQUARE, PdW::WAVE_NONE, false, true); });
TONE_BENCH(PdSawPitchStreaming,
           [](Rig& r) { return pd(r, PdW::WAVE_SAW, PdW::WAVE_NONE, true, false); });
TONE_BENCH(PdSawReso2PitchDepthStreaming,
           [](Rig& r) { return pd(r, PdW::WAVE_SAW, PdW::WAVE_RESO2, true, true); });
TONE_BENCH(PdSilent, [](Rig& r) {
  ug_base* m = pd(r, PdW::WAVE_SAW, PdW::WAVE_NONE, false, false);
  // Possible because pd() was told not to stream the pitch. 1.05 lies well above the 0.7 at which
  // the streaming pitch sweeps turn back.
  r.bench.setStatic(0, m, PdW::PN_PITCH, 1.05f);
  return m;
});

// ------------------------------------------------------------------ Monostable
TONE_BENCH(MonostableInputStreaming, [](Rig& r) {
  ug_base* m = add(r, u"Monostable", {ug_monostable::PN_OUT});
  // 441 / 2 rounds down, so each period is 220 samples at 0.5 and 221 at 0, with one rising edge.
  r.feed(m, ug_monostable::PN_IN, square(441, 0.5f));  // 100 edges a second
  r.bench.setStatic(0, m, ug_monostable::PN_LENGTH, 0.001f);
  return m;
});
TONE_BENCH(MonostableAsleep, [](Rig& r) {
  ug_base* m = add(r, u"Monostable", {ug_monostable::PN_OUT});
  r.bench.setStatic(0, m, ug_monostable::PN_IN, 0.0f);
  return m;
});

// ------------------------------------------------------------------ Peak Follower
TONE_BENCH(PeakFollower, [](Rig& r) {
  ug_base* m = add(r, u"Peak Follower", {ug_peak_det::PN_OUT});
  r.feed(m, ug_peak_det::PN_IN, audio());
  return m;
});
TONE_BENCH(PeakFollowerTimesStreaming, [](Rig& r) {
  ug_base* m = add(r, u"Peak Follower", {ug_peak_det::PN_OUT});
  r.feed(m, ug_peak_det::PN_IN, audio());
  // Compared with PeakFollower, the extra time covers one more source as well as the module's
  // handling of a changing attack.
  r.feed(m, ug_peak_det::PN_ATTACK, sweep(0.1f, 0.9f));
  return m;
});

// ------------------------------------------------------------------ Sample and Hold, random
TONE_BENCH(SampleHoldStreaming, [](Rig& r) {
  ug_base* m = add(r, u"Sample and Hold", {ug_sample_hold::PN_OUT});
  r.feed(m, ug_sample_hold::PN_AUDIO, audio());
  // The hold input changes level 200 times a second, about every 5 ms, so each iteration times the
  // module at both levels.
  r.feed(m, ug_sample_hold::PN_HOLD, square(441, 0.5f));
  return m;
});
TONE_BENCH(SampleHoldAsleep, [](Rig& r) {
  ug_base* m = add(r, u"Sample and Hold", {ug_sample_hold::PN_OUT});
  r.bench.setStatic(0, m, ug_sample_hold::PN_AUDIO, 0.2f);
  return m;
});
// Pin 1 is given as a bare number, so it must follow the pin order of this type. No input is fed
// or set.
TONE_BENCH(RandomAsleep, [](Rig& r) { return add(r, u"random", {1}); });

// ------------------------------------------------------------------ 1 KHz Tone
TONE_BENCH(TestTone, [](Rig& r) { return add(r, u"1 KHz Tone", {0}); });

// ------------------------------------------------------------------ Pan
ug_base* pan(Rig& r, int16_t law, bool panStreams, bool volumeStreams) {
  ug_base* m = add(r, u"Pan", {ug_pan::PN_LEFT, ug_pan::PN_RIGHT});
  r.bench.setEnum(0, m, ug_pan::PN_FADE_LAW, law);
  // The signal streams in each case built here, so PanAsleep makes its module directly with add().
  r.feed(m, ug_pan::PN_INPUT, audio());
  if (panStreams) r.feed(m, ug_pan::PN_PAN, sweep(-0.6f, 0.6f));
  // The sweep goes a little past 1, so volumes above 1 are timed too.
  if (volumeStreams) r.feed(m, ug_pan::PN_VOLUME, sweep(0.0f, 1.1f));
  return m;
}
TONE_BENCH(PanGains, [](Rig& r) { return pan(r, 1, false, false); });
TONE_BENCH(PanTableStreaming, [](Rig& r) { return pan(r, 1, true, false); });
// This differs from PanTableStreaming in the fade law as well as in the streaming volume, so the
// gap between them is not due to the volume alone.
TONE_BENCH(PanTableVolumeStreaming, [](Rig& r) { return pan(r, 2, true, true); });
// The same streams as PanTableVolumeStreaming, with law 0 in place of 2.
TONE_BENCH(PanLinearStreaming, [](Rig& r) { return pan(r, 0, true, true); });
TONE_BENCH(PanAsleep, [](Rig& r) {
  ug_base* m = add(r, u"Pan", {ug_pan::PN_LEFT, ug_pan::PN_RIGHT});
  // A constant signal with pan and volume left alone: nothing streams in, and the settling run
  // gives the module two seconds to fall asleep before timing starts.
  r.bench.setStatic(0, m, ug_pan::PN_INPUT, 0.3f);
  return m;
});

}  // namespace
