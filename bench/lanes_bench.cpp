// Per-voice cost of the filters in a polyphonic part, with the voices processed side by side in
// lanes (lanes:1 at the widest vectors the processor has, lanes:4 at four floats) and one after
// another (lanes:0, TONWEAVER_LANES=off). Every voice holds a note; each filter
// clone filters a shared 300 Hz signal, its cutoff from the note's pitch (static) or from a
// shared sweep (streaming, the clones then differ by their resonance, from the velocity).
// Time per iteration: one second of audio (44.1 kHz, host blocks of 512, sub-blocks of 128);
// per_voice_s is that time per sounding voice.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "bench/tone_rig.h"
#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "modules/tone/ug_adsr.h"
#include "modules/tone/ug_filter_biquad.h"
#include "modules/tone/ug_filter_sv.h"
#include "modules/tone/ug_oscillator2.h"
#include "modules/tone/ug_vca.h"

namespace {

using tone_bench::kRate;
using tone_bench::LoopSource;

enum Variant { kSvLow, kSvAll, kSvHigh, kSvLowSweep, kMoog, kMoogSweep };

// The lanes argument: 0 off, 1 the widest vectors the processor has, 4 four floats per vector.
const char* lanes_setting(int64_t lanes) { return lanes == 0 ? "off" : lanes == 4 ? "sse2" : "on"; }

void BM_FilterVoices(benchmark::State& state) {
  const auto variant = static_cast<Variant>(state.range(0));
  const int voices = static_cast<int>(state.range(1));
  setenv("TONWEAVER_LANES", lanes_setting(state.range(2)), 1);  // read when the engine is built
  tw_test::ModuleTestBench bench(kRate, 128);
  unsetenv("TONWEAVER_LANES");
  bench.root().SetPolyphony(voices);
  bench.root().SetPolyphonyReserve(0);
  auto* mtc = bench.add(new ug_midi_to_cv);
  const bool sv = variant <= kSvLowSweep;
  const bool sweep = variant == kSvLowSweep || variant == kMoogSweep;
  ug_base* f = sv ? static_cast<ug_base*>(bench.add(new ug_filter_sv))
                  : static_cast<ug_base*>(bench.add(new ug_filter_biquad));
  const int32_t pitchPin =
      sv ? int32_t{ug_filter_sv::PN_PITCH} : int32_t{ug_filter_biquad::PN_PITCH};
  const int32_t resPin =
      sv ? int32_t{ug_filter_sv::PN_RESONANCE} : int32_t{ug_filter_biquad::PN_RESONANCE};
  auto* signal = bench.add(new LoopSource(tone_bench::audio()));
  bench.connect(signal, 0, f,
                sv ? int32_t{ug_filter_sv::PN_SIGNAL} : int32_t{ug_filter_biquad::PN_SIGNAL});
  if (sweep) {
    bench.connect(bench.add(new LoopSource(tone_bench::sweep(0.3f, 0.8f))), 0, f, pitchPin);
    bench.connect(mtc, ug_midi_to_cv::PN_VELOCITY, f, resPin);
  } else {
    bench.connect(mtc, ug_midi_to_cv::PN_PITCH, f, pitchPin);
  }
  std::vector<int32_t> outs = {ug_filter_biquad::PN_OUT};
  if (variant == kSvLow || variant == kSvLowSweep) outs = {ug_filter_sv::PN_LOW};
  if (variant == kSvHigh) outs = {ug_filter_sv::PN_HIGH};
  if (variant == kSvAll) {
    outs = {ug_filter_sv::PN_LOW, ug_filter_sv::PN_HIGH, ug_filter_sv::PN_BAND,
            ug_filter_sv::PN_REJECT};
  }
  for (int32_t out : outs) bench.connect(f, out, bench.add(new ug_voice_combiner), 1);
  bench.sendMidi(0, mtc, 0, {0xFE});
  bench.start();
  bench.run(kRate / 10, 512);
  for (int v = 0; v < voices; ++v) bench.noteOn(bench.master().clock + 1 + v, mtc, 40 + 3 * v, 90);
  bench.run(kRate / 10, 512);
  for (auto _ : state) bench.run(kRate, 512);
  state.counters["voices"] = voices;
  state.counters["per_voice_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * voices,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_FilterVoices)
    ->ArgNames({"variant", "voices", "lanes"})
    ->ArgsProduct({{kSvLow, kSvAll, kSvHigh, kSvLowSweep, kMoog, kMoogSweep}, {16}, {0, 1, 4}})
    ->ArgsProduct({{kSvLow, kMoog}, {6}, {0, 1, 4}})
    ->Unit(benchmark::kMicrosecond);

// The whole voice of a typical polyphonic patch, on the module test bench: saw "Oscillator" ->
// "SV Filter" low pass (or "Moog Filter") -> "VCA" under an "ADSR", 16 voices, a new note on
// every voice every 250 ms. Time per iteration: one second of audio.
void BM_PatchVoices(benchmark::State& state) {
  const bool moog = state.range(0) != 0;
  constexpr int kVoices = 16;
  setenv("TONWEAVER_LANES", lanes_setting(state.range(1)), 1);
  tw_test::ModuleTestBench bench(kRate, 128);
  unsetenv("TONWEAVER_LANES");
  bench.root().SetPolyphony(kVoices);
  bench.root().SetPolyphonyReserve(0);
  auto* mtc = bench.add(new ug_midi_to_cv);
  auto* osc = bench.add(new ug_oscillator2);
  auto* adsr = bench.add(new ug_adsr);
  auto* vca = bench.add(new ug_vca);
  ug_base* f = moog ? static_cast<ug_base*>(bench.add(new ug_filter_biquad))
                    : static_cast<ug_base*>(bench.add(new ug_filter_sv));
  bench.connect(mtc, ug_midi_to_cv::PN_PITCH, osc, ug_oscillator2::PN_PITCH);
  bench.connect(mtc, ug_midi_to_cv::PN_GATE, adsr, ug_adsr::PN_GATE);
  bench.connect(osc, ug_oscillator2::PN_OUT, f,
                moog ? int32_t{ug_filter_biquad::PN_SIGNAL} : int32_t{ug_filter_sv::PN_SIGNAL});
  bench.connect(f, moog ? int32_t{ug_filter_biquad::PN_OUT} : int32_t{ug_filter_sv::PN_LOW}, vca,
                ug_vca::PN_SIGNAL);
  bench.connect(adsr, ug_adsr::PN_OUT, vca, ug_vca::PN_VOLUME);
  bench.connect(vca, ug_vca::PN_OUT, bench.add(new ug_voice_combiner), 1);
  bench.setStatic(
      0, f, moog ? int32_t{ug_filter_biquad::PN_PITCH} : int32_t{ug_filter_sv::PN_PITCH}, 0.6f);
  bench.sendMidi(0, mtc, 0, {0xFE});
  bench.start();
  const uint32_t quarter = kRate / 4;
  int key = 0;
  auto queueSecond = [&] {
    const uint32_t start = bench.master().clock;
    for (uint32_t q = 0; q < 4; ++q) {
      for (int v = 0; v < kVoices; ++v) {
        const int k = 36 + (key++ * 7) % 48;
        bench.noteOn(start + q * quarter + static_cast<uint32_t>(v), mtc, k, 100);
        bench.noteOff(start + q * quarter + quarter - 2000 + static_cast<uint32_t>(v), mtc, k);
      }
    }
  };
  queueSecond();
  bench.run(kRate, 512);
  for (auto _ : state) {
    state.PauseTiming();
    queueSecond();
    state.ResumeTiming();
    bench.run(kRate, 512);
  }
  state.counters["rt_factor"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_PatchVoices)
    ->ArgNames({"moog", "lanes"})
    ->ArgsProduct({{0, 1}, {0, 1, 4}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
