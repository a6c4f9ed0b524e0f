// The drawn editors' hand-over to the audio side: an envelope text parsed into a segment table,
// published and taken by 16 held voices (the panel side's edit, then one audio block in which
// every voice takes the new table), and a drum bar built from a full pattern (32 steps with
// every one of the 17 rows, accents included) as the sequencer asks for it at a bar boundary.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/module_registry.h"
#include "engine/inter_thread_queue.h"
#include "engine/midi_bar.h"
#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "gui_modules/ctl_env_edit.h"
#include "gui_modules/drum_seq.h"
#include "modules/tone/ug_envelope_ms.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

void BM_EnvTextToSixteenVoices(benchmark::State& state) {
  std::unique_ptr<CDocOb> made(ModuleRegistry::instance().create_doc_ob(u"Multistage Env"));
  auto* doc = dynamic_cast<Ctl_Env_Edit*>(made.get());
  if (!doc) {
    state.SkipWithError("no envelope document");
    return;
  }
  constexpr int32_t kVoices = 16;
  ModuleTestBench bench(44100, 32);
  bench.root().SetPolyphony(kVoices);
  auto* keys = bench.add(new ug_midi_to_cv);
  auto* env = bench.add(new ug_envelope_ms);
  auto* mix = bench.add(new ug_voice_combiner);
  env->setDocument(doc);
  doc->SetDspUnitForTest(env);
  bench.connect(keys, keys->findPlugByName(u"Gate")->index, env, ug_envelope_ms::PN_GATE);
  bench.connect(env, ug_envelope_ms::PN_OUT, mix, 1);
  bench.sendMidi(0, keys, 0, {0xFE});
  bench.start();
  bench.run(32);
  for (int k = 0; k < kVoices; ++k) bench.noteOn(40 + static_cast<uint32_t>(k), keys, 48 + k, 100);
  bench.run(2048);
  // Two texts of eight points in turn, so every edit changes the shape.
  const CString texts[2] = {
      u"(0.01,1.0)(0.05,0.7)(0.1,0.9)(0.2,0.6)S(0.3,0.5)(0.5,0.3)(0.8,0.1)(1.0,0.0)",
      u"(0.02,0.9)(0.06,0.6)(0.1,0.8)(0.2,0.5)S(0.3,0.4)(0.5,0.2)(0.8,0.1)(1.2,0.0)"};
  int n = 0;
  for (auto _ : state) {
    doc->SetText(texts[n++ & 1]);
    bench.run(32);
  }
  state.counters["held"] = kVoices;
  doc->SetDspUnitForTest(nullptr);
}
BENCHMARK(BM_EnvTextToSixteenVoices)->Unit(benchmark::kMicrosecond);

void BM_BuildMidiBarFullDrumPattern(benchmark::State& state) {
  std::unique_ptr<CDocOb> made(ModuleRegistry::instance().create_doc_ob(u"Drum Sequencer"));
  auto* drums = dynamic_cast<CDrumSeq*>(made.get());
  if (!drums) {
    state.SkipWithError("no drum sequencer document");
    return;
  }
  drums->setPatternLength(CPattSeq::kSteps);
  const int32_t pattern = drums->currentPattern();
  for (int32_t step = 0; step < CPattSeq::kSteps; ++step)
    drums->setStepMask(pattern, step, (1u << CDrumSeq::kRows) - 1);
  MidiBar bar;
  bar.reserve();
  for (auto _ : state) {
    bar.clear();
    drums->fillBar(pattern, bar);
    benchmark::DoNotOptimize(bar[0]);
  }
  state.counters["events"] = bar.size();
  state.SetItemsProcessed(state.iterations() * bar.size());
}
BENCHMARK(BM_BuildMidiBarFullDrumPattern)->Unit(benchmark::kMicrosecond);

}  // namespace
