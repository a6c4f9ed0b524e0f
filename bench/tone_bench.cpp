// Tone modules: cost of one second of audio (44.1 kHz, host blocks of 512, sub-blocks of 128)
// for each module streaming through its main routines, and asleep. Inputs that stream come from
// a looping source that copies a precomputed cycle (its own cost is BM_Tone_Baseline/1); outputs
// go to a sink that reads nothing. Time per iteration = cost of one second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "core/env_segments.h"
#include "modules/tone/ug_8_stage.h"
#include "modules/tone/ug_adsr.h"
#include "modules/tone/ug_delay.h"
#include "modules/tone/ug_envelope_ms.h"
#include "modules/tone/ug_feedback_delay.h"
#include "modules/tone/ug_filter_biquad.h"
#include "modules/tone/ug_filter_sv.h"
#include "modules/tone/ug_oscillator2.h"
#include "modules/tone/ug_vca.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

constexpr int kRate = 44100;

// Plays a precomputed cycle on its output, streaming.
class LoopSource : public ug_base {
 public:
  explicit LoopSource(std::vector<float> cycle) : cycle_(std::move(cycle)) {}
  ug_base* create() override { return new LoopSource(cycle_); }
  enum Pin : int32_t { PN_OUT, PN_COUNT };
  static const PinTable<PN_COUNT> kPins;
  PinList pinList() const override { return kPins; }
  void open() override {
    ug_base::open();
    setProcess<&LoopSource::processRun>();
    scheduleCallback<&LoopSource::start>(position);
  }

 private:
  void start() { getPlug(0)->transmitState(position, ST_RUN); }
  void processRun(int32_t offset, int32_t count) {
    while (count > 0) {
      const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(cycle_.size() - at_));
      std::memcpy(out_ + offset, cycle_.data() + at_, sizeof(float) * static_cast<size_t>(n));
      at_ = (at_ + static_cast<size_t>(n)) % cycle_.size();
      offset += n;
      count -= n;
    }
  }
  std::vector<float> cycle_;
  size_t at_ = 0;
  float* out_ = nullptr;
};
const PinTable<LoopSource::PN_COUNT> LoopSource::kPins = pin_table<LoopSource::PN_COUNT>({
    pin<&LoopSource::out_>(PN_OUT, u"Out", DR_OUT),
});

// An audio input that reads nothing: keeps an output connected.
class Sink : public ug_base {
 public:
  ug_base* create() override { return new Sink; }
  enum Pin : int32_t { PN_IN, PN_COUNT };
  static const PinTable<PN_COUNT> kPins;
  PinList pinList() const override { return kPins; }

 private:
  float* in_ = nullptr;
};
const PinTable<Sink::PN_COUNT> Sink::kPins = pin_table<Sink::PN_COUNT>({
    pin<&Sink::in_>(PN_IN, u"In", DR_IN),
});

std::vector<float> cycle(int length, const std::function<float(int)>& f) {
  std::vector<float> c(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) c[static_cast<size_t>(i)] = f(i);
  return c;
}

// 300 Hz-ish signal, slow sweeps and a gate square, all looping over one second.
std::vector<float> audio() {
  return cycle(kRate, [](int i) {
    return 0.3f * std::sin(2.0f * 3.14159265f * 300.0f * i / kRate) +
           0.1f * std::sin(2.0f * 3.14159265f * 2100.0f * i / kRate);
  });
}
std::vector<float> sweep(float lo, float hi) {
  return cycle(kRate, [lo, hi](int i) {
    return lo + (hi - lo) * 0.5f * (1.0f - std::cos(2.0f * 3.14159265f * i / kRate));
  });
}
std::vector<float> square(int period, float high) {
  return cycle(kRate, [period, high](int i) { return (i % period) < period / 2 ? high : 0.0f; });
}

struct Rig {
  ModuleTestBench bench{kRate, 128};
  void feed(ug_base* m, int32_t pin, std::vector<float> c) {
    auto* s = bench.add(new LoopSource(std::move(c)));
    bench.connect(s, 0, m, pin);
  }
  void sink(ug_base* m, int32_t pin) { bench.connect(m, pin, bench.add(new Sink), 0); }
};

using Setup = std::function<ug_base*(Rig&)>;

void run(benchmark::State& state, const Setup& setup) {
  Rig rig;
  ug_base* m = setup(rig);
  rig.bench.run(2 * kRate, 512);  // settle: static modules fall asleep
  for (auto _ : state) rig.bench.run(kRate, 512);
  state.counters["asleep"] = m && rig.bench.isSleeping(m) ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kRate);
}

#define TONE_BENCH(name, ...)                                               \
  void BM_Tone_##name(benchmark::State& state) { run(state, __VA_ARGS__); } \
  BENCHMARK(BM_Tone_##name)->Unit(benchmark::kMicrosecond)

// The rig alone: the bench's own modules, and one looping source.
TONE_BENCH(Baseline, [](Rig& r) -> ug_base* {
  auto* s = r.bench.add(new Sink);
  r.feed(s, 0, audio());
  return nullptr;
});
TONE_BENCH(BaselineEmpty, [](Rig& r) -> ug_base* { return nullptr; });

// ------------------------------------------------------------------ Oscillator
ug_oscillator2* osc(Rig& r, int16_t wave) {
  auto* o = r.bench.add(new ug_oscillator2);
  r.bench.setEnum(0, o, ug_oscillator2::PN_WAVEFORM, wave);
  r.sink(o, ug_oscillator2::PN_OUT);
  return o;
}
TONE_BENCH(OscSaw, [](Rig& r) -> ug_base* { return osc(r, ug_oscillator2::WS_SAW); });
TONE_BENCH(OscSine, [](Rig& r) -> ug_base* { return osc(r, ug_oscillator2::WS_SINE); });
TONE_BENCH(OscPulse, [](Rig& r) -> ug_base* { return osc(r, ug_oscillator2::WS_PULSE); });
TONE_BENCH(OscSawPitchStreaming, [](Rig& r) -> ug_base* {
  auto* o = osc(r, ug_oscillator2::WS_SAW);
  r.feed(o, ug_oscillator2::PN_PITCH, sweep(0.3f, 0.7f));
  return o;
});
TONE_BENCH(OscSawPhaseModStreaming, [](Rig& r) -> ug_base* {
  auto* o = osc(r, ug_oscillator2::WS_SINE);
  r.feed(o, ug_oscillator2::PN_PHASE_MOD, audio());
  return o;
});
TONE_BENCH(OscPulseWidthStreaming, [](Rig& r) -> ug_base* {
  auto* o = osc(r, ug_oscillator2::WS_PULSE);
  r.feed(o, ug_oscillator2::PN_PULSE_WIDTH, sweep(-0.8f, 0.8f));
  return o;
});
TONE_BENCH(OscSyncStreaming, [](Rig& r) -> ug_base* {
  auto* o = osc(r, ug_oscillator2::WS_SAW);
  r.feed(o, ug_oscillator2::PN_SYNC, audio());
  return o;
});
TONE_BENCH(OscWhiteNoise,
           [](Rig& r) -> ug_base* { return osc(r, ug_oscillator2::WS_WHITE_NOISE); });
TONE_BENCH(OscPinkNoise, [](Rig& r) -> ug_base* { return osc(r, ug_oscillator2::WS_PINK_NOISE); });

// ------------------------------------------------------------------ Envelopes
TONE_BENCH(AdsrGateStreaming, [](Rig& r) -> ug_base* {
  auto* e = r.bench.add(new ug_adsr);
  r.sink(e, ug_adsr::PN_OUT);
  r.feed(e, ug_adsr::PN_GATE, square(4410, 0.5f));  // 10 notes a second
  return e;
});
TONE_BENCH(AdsrOverallStreaming, [](Rig& r) -> ug_base* {
  auto* e = r.bench.add(new ug_adsr);
  r.sink(e, ug_adsr::PN_OUT);
  r.feed(e, ug_adsr::PN_OVERALL, sweep(0.2f, 1.0f));
  return e;
});
TONE_BENCH(AdsrAsleep, [](Rig& r) -> ug_base* {
  auto* e = r.bench.add(new ug_adsr);
  r.sink(e, ug_adsr::PN_OUT);
  return e;
});
TONE_BENCH(EightStageGateStreaming, [](Rig& r) -> ug_base* {
  auto* e = r.bench.add(new ug_8_stage);
  r.sink(e, ug_8_stage::PN_OUT);
  r.feed(e, ug_8_stage::PN_GATE, square(4410, 0.5f));
  for (int n = 0; n < 8; ++n) r.bench.setStatic(0, e, 2 * n + 1, 0.1f);
  return e;
});

// ------------------------------------------------------------------ VCA
ug_vca* vca(Rig& r, int16_t curve) {
  auto* v = r.bench.add(new ug_vca);
  r.bench.setEnum(0, v, ug_vca::PN_CURVE, curve);
  r.sink(v, ug_vca::PN_OUT);
  return v;
}
TONE_BENCH(VcaSignalStreaming, [](Rig& r) -> ug_base* {
  auto* v = vca(r, ug_vca::CURVE_EXPONENTIAL);
  r.feed(v, ug_vca::PN_SIGNAL, audio());
  return v;
});
TONE_BENCH(VcaCurveStreaming, [](Rig& r) -> ug_base* {
  auto* v = vca(r, ug_vca::CURVE_DECIBEL);
  r.feed(v, ug_vca::PN_SIGNAL, audio());
  r.feed(v, ug_vca::PN_VOLUME, sweep(0.0f, 1.0f));
  return v;
});
TONE_BENCH(VcaLinearStreaming, [](Rig& r) -> ug_base* {
  auto* v = vca(r, ug_vca::CURVE_LINEAR);
  r.feed(v, ug_vca::PN_SIGNAL, audio());
  r.feed(v, ug_vca::PN_VOLUME, sweep(0.0f, 1.0f));
  return v;
});
TONE_BENCH(VcaAsleep, [](Rig& r) -> ug_base* {
  auto* v = vca(r, ug_vca::CURVE_EXPONENTIAL);
  r.bench.setStatic(0, v, ug_vca::PN_SIGNAL, 0.3f);
  return v;
});

// ------------------------------------------------------------------ Filters
template <typename F>
F* filter(Rig& r, std::initializer_list<int32_t> outs) {
  auto* f = r.bench.add(new F);
  for (int32_t pin : outs) r.sink(f, pin);
  r.feed(f, F::PN_SIGNAL, audio());
  return f;
}
TONE_BENCH(MoogSignalStreaming, [](Rig& r) -> ug_base* {
  return filter<ug_filter_biquad>(r, {ug_filter_biquad::PN_OUT});
});
TONE_BENCH(MoogPitchStreaming, [](Rig& r) -> ug_base* {
  auto* f = filter<ug_filter_biquad>(r, {ug_filter_biquad::PN_OUT});
  r.feed(f, ug_filter_biquad::PN_PITCH, sweep(0.3f, 0.8f));
  return f;
});
TONE_BENCH(MoogAsleep, [](Rig& r) -> ug_base* {
  auto* f = r.bench.add(new ug_filter_biquad);
  r.sink(f, ug_filter_biquad::PN_OUT);
  return f;
});
TONE_BENCH(SvAllOutputs, [](Rig& r) -> ug_base* {
  return filter<ug_filter_sv>(r, {ug_filter_sv::PN_LOW, ug_filter_sv::PN_HIGH,
                                  ug_filter_sv::PN_BAND, ug_filter_sv::PN_REJECT});
});
TONE_BENCH(SvLowPassOnly,
           [](Rig& r) -> ug_base* { return filter<ug_filter_sv>(r, {ug_filter_sv::PN_LOW}); });
TONE_BENCH(SvLowPassPitchStreaming, [](Rig& r) -> ug_base* {
  auto* f = filter<ug_filter_sv>(r, {ug_filter_sv::PN_LOW});
  r.feed(f, ug_filter_sv::PN_PITCH, sweep(0.3f, 0.8f));
  return f;
});
TONE_BENCH(SvHighPassOnly,
           [](Rig& r) -> ug_base* { return filter<ug_filter_sv>(r, {ug_filter_sv::PN_HIGH}); });
TONE_BENCH(SvAsleep, [](Rig& r) -> ug_base* {
  auto* f = r.bench.add(new ug_filter_sv);
  r.sink(f, ug_filter_sv::PN_LOW);
  r.bench.setStatic(0, f, ug_filter_sv::PN_SIGNAL, 0.2f);
  return f;
});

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
