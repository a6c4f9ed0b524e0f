// Tone modules: cost of one second of audio (44.1 kHz, host blocks of 512, sub-blocks of 128)
// for each module streaming through its main routines, and asleep. Inputs that stream come from
// a looping source that copies a precomputed cycle (its own cost is BM_Tone_Baseline/1); outputs
// go to a sink that reads nothing. Time per iteration = cost of one second of audio.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/tone_rig.h"
#include "modules/tone/ug_8_stage.h"
#include "modules/tone/ug_adsr.h"
#include "modules/tone/ug_filter_1pole.h"
#include "modules/tone/ug_filter_1pole_hp.h"
#include "modules/tone/ug_filter_allpass.h"
#include "modules/tone/ug_filter_biquad.h"
#include "modules/tone/ug_filter_eq_parametric.h"
#include "modules/tone/ug_filter_sv.h"
#include "modules/tone/ug_oscillator2.h"
#include "modules/tone/ug_vca.h"
#include "modules/tone/ug_wave_shaper.h"
#include "modules/tone/ug_wave_shaper2.h"
#include "tests/support/module_test_bench.h"

namespace {

using namespace tone_bench;

// The rig alone: the bench's own modules, and one looping source.
TONE_BENCH(Baseline, [](Rig& r) -> ug_base* {
  // The Sink takes the place of the module under test, so what is left is one LoopSource and one
  // Sink, the load that a benchmark with one streamed input and one output carries besides its
  // module. Returning nullptr tells run() that there is no module to ask, which leaves the asleep
  // counter at 0.
  auto* s = r.bench.add(new Sink);
  r.feed(s, 0, audio());
  return nullptr;
});
// Adds no modules, so the difference from Baseline is one source, one sink and their connection.
TONE_BENCH(BaselineEmpty, [](Rig& r) -> ug_base* { return nullptr; });

// ------------------------------------------------------------------ Oscillator
ug_oscillator2* osc(Rig& r, int16_t wave) {
  // The module comes back with its output connected and nothing streaming in, so a benchmark feeds
  // just the input it wants to time.
  auto* o = r.bench.add(new ug_oscillator2);
  r.bench.setEnum(0, o, ug_oscillator2::PN_WAVEFORM, wave);
  r.sink(o, ug_oscillator2::PN_OUT);
  return o;
}
// OscSaw, OscSine and OscPulse connect no source and differ in the waveform alone, so their times
// compare directly.
TONE_BENCH(OscSaw, [](Rig& r) -> ug_base* { return osc(r, ug_oscillator2::WS_SAW); });
TONE_BENCH(OscSine, [](Rig& r) -> ug_base* { return osc(r, ug_oscillator2::WS_SINE); });
TONE_BENCH(OscPulse, [](Rig& r) -> ug_base* { return osc(r, ug_oscillator2::WS_PULSE); });
TONE_BENCH(OscSawPitchStreaming, [](Rig& r) -> ug_base* {
  auto* o = osc(r, ug_oscillator2::WS_SAW);
  // The sweep starts at 0.3, reaches 0.7 half a second in and returns to 0.3. Its cycle is as long
  // as one iteration, so each iteration covers the whole range.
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
  // The range runs through zero, so widths of both signs are timed.
  r.feed(o, ug_oscillator2::PN_PULSE_WIDTH, sweep(-0.8f, 0.8f));
  return o;
});
TONE_BENCH(OscSyncStreaming, [](Rig& r) -> ug_base* {
  auto* o = osc(r, ug_oscillator2::WS_SAW);
  // audio() rises through zero 300 times a second, so the sync input sees a steady run of
  // crossings in both directions.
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
  // Each period is 2205 samples at 0.5 and 2205 at 0, or 50 ms each. 4410 divides 44100 exactly,
  // so the loop joins without a cut note.
  r.feed(e, ug_adsr::PN_GATE, square(4410, 0.5f));  // 10 notes a second
  return e;
});
TONE_BENCH(AdsrOverallStreaming, [](Rig& r) -> ug_base* {
  auto* e = r.bench.add(new ug_adsr);
  r.sink(e, ug_adsr::PN_OUT);
  // The gate is not fed here, and the sweep bottoms out at 0.2, so the overall level never reaches
  // zero.
  r.feed(e, ug_adsr::PN_OVERALL, sweep(0.2f, 1.0f));
  return e;
});
TONE_BENCH(AdsrAsleep, [](Rig& r) -> ug_base* {
  // Wired like AdsrOverallStreaming but without a source. The asleep counter shows whether the
  // module really slept once the settling run was over.
  auto* e = r.bench.add(new ug_adsr);
  r.sink(e, ug_adsr::PN_OUT);
  return e;
});
TONE_BENCH(EightStageGateStreaming, [](Rig& r) -> ug_base* {
  auto* e = r.bench.add(new ug_8_stage);
  r.sink(e, ug_8_stage::PN_OUT);
  r.feed(e, ug_8_stage::PN_GATE, square(4410, 0.5f));
  // With n from 0 to 7, 2 * n + 1 selects pins 1, 3, 5 and so on up to 15. They are addressed by
  // number, so this loop depends on the pin order of ug_8_stage: a pin inserted ahead of them
  // would send 0.1 to other inputs.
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
  // VcaCurveStreaming has both a second source and another curve, so its gap to this benchmark is
  // not the cost of a streaming volume alone.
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
  // The same two sources as VcaCurveStreaming, which makes the curve the one difference between
  // them.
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
  // F has to name its signal input PN_SIGNAL. Outputs missing from outs stay unconnected. Since
  // the signal is fed here, the asleep benchmarks build their filters without this helper.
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
  // Each listed pin gets its own Sink, so part of the gap to SvLowPassOnly is three more sinks and
  // not filter work.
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

// A filter with its signal static (asleep once settled).
template <typename F>
F* asleep(Rig& r, int32_t out) {
  auto* f = r.bench.add(new F);
  r.sink(f, out);
  r.bench.setStatic(0, f, F::PN_SIGNAL, 0.2f);
  return f;
}
template <typename F>
F* pitch_streaming(Rig& r, int32_t out, int16_t freqScale = 0) {
  auto* f = filter<F>(r, {out});
  r.bench.setEnum(0, f, F::PN_FREQ_SCALE, freqScale);
  // Scale 0 gets the same 0.3 to 0.8 range as MoogPitchStreaming, scale 1 gets 0.02 to 0.3. The
  // test is for nonzero, so a further scale value would also take the second range.
  r.feed(f, F::PN_PITCH, freqScale ? sweep(0.02f, 0.3f) : sweep(0.3f, 0.8f));
  return f;
}
using OnePole = ug_filter_1pole;
using OnePoleHp = ug_filter_1pole_hp;
using AllPass = ug_filter_allpass;
using Eq = ug_filter_eq_parametric;
// The BM_Tone_ prefix added by the macro is what lets benchmarks such as OnePoleHp and AllPass
// share a name with the aliases above.
TONE_BENCH(OnePoleLp, [](Rig& r) -> ug_base* { return filter<OnePole>(r, {OnePole::PN_OUTPUT}); });
TONE_BENCH(OnePoleHp,
           [](Rig& r) -> ug_base* { return filter<OnePoleHp>(r, {OnePole::PN_OUTPUT}); });
TONE_BENCH(OnePoleLpPitchStreaming,
           [](Rig& r) -> ug_base* { return pitch_streaming<OnePole>(r, OnePole::PN_OUTPUT); });
TONE_BENCH(OnePoleLpPitchStreamingKhz,
           [](Rig& r) -> ug_base* { return pitch_streaming<OnePole>(r, OnePole::PN_OUTPUT, 1); });
TONE_BENCH(OnePoleAsleep,
           [](Rig& r) -> ug_base* { return asleep<OnePole>(r, OnePole::PN_OUTPUT); });
TONE_BENCH(AllPass, [](Rig& r) -> ug_base* { return filter<AllPass>(r, {AllPass::PN_OUTPUT}); });
TONE_BENCH(AllPassPitchStreaming,
           [](Rig& r) -> ug_base* { return pitch_streaming<AllPass>(r, AllPass::PN_OUTPUT); });
TONE_BENCH(AllPassPitchStreamingKhz,
           [](Rig& r) -> ug_base* { return pitch_streaming<AllPass>(r, AllPass::PN_OUTPUT, 1); });
TONE_BENCH(AllPassAsleep,
           [](Rig& r) -> ug_base* { return asleep<AllPass>(r, AllPass::PN_OUTPUT); });
TONE_BENCH(ParametricEq, [](Rig& r) -> ug_base* {
  auto* f = filter<Eq>(r, {Eq::PN_OUTPUT});
  // The three equaliser benchmarks set the same boost, so they differ in what streams and not in
  // the amount of boost.
  r.bench.setStatic(0, f, Eq::PN_BOOST, 0.1f);
  return f;
});
TONE_BENCH(ParametricEqPitchStreaming, [](Rig& r) -> ug_base* {
  auto* f = pitch_streaming<Eq>(r, Eq::PN_OUTPUT);
  r.bench.setStatic(0, f, Eq::PN_BOOST, 0.1f);
  return f;
});
TONE_BENCH(ParametricEqAsleep, [](Rig& r) -> ug_base* {
  auto* f = asleep<Eq>(r, Eq::PN_OUTPUT);
  r.bench.setStatic(0, f, Eq::PN_BOOST, 0.1f);
  return f;
});

// ------------------------------------------------------------------ Wave shapers
template <typename W>
W* shaper(Rig& r, const char16_t* text, bool streaming) {
  auto* w = r.bench.add(new W);
  r.sink(w, W::PN_SIGNAL_OUT);
  // The text is passed on as it is: ug_wave_shaper is given a list of points and ug_wave_shaper2 a
  // formula, so the caller must match the text to W.
  r.bench.setText(0, w, W::PN_SHAPE, text);
  if (streaming) {
    r.feed(w, W::PN_SIGNAL_IN, audio());
  } else {
    r.bench.setStatic(0, w, W::PN_SIGNAL_IN, 0.2f);
  }
  return w;
}
TONE_BENCH(WaveShaper, [](Rig& r) -> ug_base* {
  // Each point (x, y) has its mirror (-x, -y), so the positive and negative halves of audio() meet
  // segments of the same shape.
  return shaper<ug_wave_shaper>(
      r, u"(-5,-5)(-4,-3)(-3,-2)(-2,-1.5)(-1,-1)(0,0)(1,1)(2,1.5)(3,2)(4,3)(5,5)", true);
});
TONE_BENCH(WaveShaper2,
           [](Rig& r) -> ug_base* { return shaper<ug_wave_shaper2>(r, u"5 * sin(x/PI)", true); });
// The module and formula of WaveShaper2 with a constant input, so the pair compares awake with
// asleep.
TONE_BENCH(WaveShaperAsleep,
           [](Rig& r) -> ug_base* { return shaper<ug_wave_shaper2>(r, u"5 * sin(x/PI)", false); });

}  // namespace
