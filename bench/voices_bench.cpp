// Polyphony benchmarks: the cost of sounding voices (per voice), of suspended voices, of notes
// starting and ending, and of building the voices (cloning) of a large polyphonic part.
//
// The patch: "Midi to CV" -> sine (pitch) -> multiply (by the gate) -> "Voice Combiner".
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::ug_test_osc;
using tw_test::ug_test_vca;

constexpr int32_t kRate = 44100;
constexpr int32_t kHostBlock = 512;

struct PolyPatch {
  // `chain`: further sine/multiply pairs per voice after the first (a larger polyphonic part).
  PolyPatch(int poly, int reserve, int chain = 0) : bench(kRate, 128) {
    bench.root().SetPolyphony(poly);
    bench.root().SetPolyphonyReserve(reserve);
    mtc = bench.add(new ug_midi_to_cv);
    auto* combiner = bench.add(new ug_voice_combiner);
    ug_base* last = nullptr;
    for (int i = 0; i <= chain; ++i) {
      auto* osc = bench.add(new ug_test_osc);
      auto* vca = bench.add(new ug_test_vca);
      bench.connect(mtc, 4, osc, 0);
      bench.connect(osc, 1, vca, 0);
      bench.connect(last ? last : static_cast<ug_base*>(mtc), last ? 2 : 3, vca, 1);
      last = vca;
    }
    bench.connect(last, 2, combiner, 1);
    bench.sendMidi(0, mtc, 0, {0xFE});
  }
  void settle() {
    bench.start();
    bench.run(kRate / 10, kHostBlock);  // the new voices end and are suspended
  }
  uint32_t now() { return bench.master().clock; }

  ModuleTestBench bench;
  ug_midi_to_cv* mtc = nullptr;
};

// Every voice holds a note for the whole second: cost per sounding voice.
void BM_SoundingVoices(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int reserve = static_cast<int>(state.range(1));
  PolyPatch p(voices, reserve);
  p.settle();
  for (int i = 0; i < voices + reserve; ++i) p.bench.noteOn(p.now() + i, p.mtc, 20 + i % 100, 100);
  p.bench.run(kHostBlock, kHostBlock);
  const uint64_t growth = p.bench.master().eventPool().growthCount();
  for (auto _ : state) p.bench.run(kRate, kHostBlock);
  const int sounding = voices + reserve;
  state.counters["voices"] = sounding;
  state.counters["per_voice_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * sounding,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["pool_growths"] =
      static_cast<double>(p.bench.master().eventPool().growthCount() - growth);
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_SoundingVoices)
    ->Args({8, 0})
    ->Args({32, 0})
    ->Args({128, 32})
    ->Unit(benchmark::kMicrosecond);

// The same patches with every voice suspended: what idle voices cost.
void BM_SuspendedVoices(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  PolyPatch p(voices, static_cast<int>(state.range(1)));
  p.settle();
  for (auto _ : state) p.bench.run(kRate, kHostBlock);
  state.counters["voices"] = p.bench.voiceCount();
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_SuspendedVoices)
    ->Args({8, 0})
    ->Args({32, 0})
    ->Args({128, 32})
    ->Unit(benchmark::kMicrosecond);

// Notes start and end all the time: each voice plays 50 ms notes with 50 ms rests, staggered,
// so voices keep being allocated, released, deactivated and suspended.
void BM_NotesOnAndOff(benchmark::State& state) {
  const int voices = static_cast<int>(state.range(0));
  const int reserve = static_cast<int>(state.range(1));
  PolyPatch p(voices, reserve);
  p.settle();
  const uint32_t note = kRate / 20;
  int64_t notes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const uint32_t start = p.now();
    for (int v = 0; v < voices; ++v) {
      const uint32_t offset = static_cast<uint32_t>(v) * (2 * note) / static_cast<uint32_t>(voices);
      for (uint32_t t = offset; t + note < static_cast<uint32_t>(kRate); t += 2 * note) {
        const int key = 24 + (v * 7 + static_cast<int>(t / note)) % 80;
        p.bench.noteOn(start + t, p.mtc, key, 100);
        p.bench.noteOff(start + t + note, p.mtc, key);
        ++notes;
      }
    }
    state.ResumeTiming();
    p.bench.run(kRate, kHostBlock);
  }
  state.counters["notes"] =
      benchmark::Counter(static_cast<double>(notes), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_NotesOnAndOff)
    ->Args({8, 0})
    ->Args({32, 0})
    ->Args({128, 32})
    ->Unit(benchmark::kMicrosecond);

// Building the voices of a polyphonic part of 2 + 2 × chain modules per voice: marks, voice
// monitors, clones for every voice and their connections (BuildVoices), then, separately,
// opening the graph.
void build_voices(benchmark::State& state, bool open) {
  const int voices = static_cast<int>(state.range(0));
  const int chain = static_cast<int>(state.range(1));
  for (auto _ : state) {
    state.PauseTiming();
    auto p = std::make_unique<PolyPatch>(voices, 0, chain);
    if (open) p->bench.build();
    state.ResumeTiming();
    if (open) {
      p->bench.start();
    } else {
      p->bench.build();
    }
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
  state.counters["modules_per_voice"] = 2 + 2 * chain;
  state.counters["voices"] = voices;
}
void BM_BuildVoices(benchmark::State& state) { build_voices(state, false); }
void BM_OpenVoices(benchmark::State& state) { build_voices(state, true); }
BENCHMARK(BM_BuildVoices)->Args({32, 50})->Args({128, 50})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenVoices)->Args({32, 50})->Args({128, 50})->Unit(benchmark::kMillisecond);

}  // namespace
