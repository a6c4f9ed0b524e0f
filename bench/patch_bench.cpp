// Patch memory on the audio side: host parameter changes through the ring, MIDI controller
// automation into a learned parameter, and building the audio graph of a document.
#include <benchmark/benchmark.h>

#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::TestAudioApp;

constexpr int32_t kBlock = 64;

// `gains` parameter-bound gain modules in a chain, with a patch automator on the host's MIDI.
std::vector<uint8_t> chain_project(int gains) {
  tw_test::ensure_param_test_module();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  CUG* last = osc;
  for (int i = 0; i < gains; ++i) {
    CUG* g = synth.module(tw_test::kParamModuleId, text::wformat("G%d", i));
    synth.connect(last, last == osc ? u"Audio Out" : u"Output", g, u"Input");
    last = g;
  }
  synth.output(last, u"Output");
  CUG* a = synth.module(u"TW Patch Automator", u"Automator");
  synth.input(a, u"MIDI In");
  return b.bytes();
}

// Every host parameter changed from another thread's road once per block.
void BM_HostRingChangesPerBlock(benchmark::State& state) {
  TestAudioApp app(chain_project(static_cast<int>(state.range(0))), 44100.0, kBlock);
  app.resume();
  const int32_t n = app.hostParameters().count();
  float v = 0.0f;
  for (auto _ : state) {
    v = v > 0.9f ? 0.0f : v + 0.01f;
    for (int32_t i = 0; i < n; ++i) app.hostParameters().setParameter(i, v, false, app.master());
    app.process(kBlock);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_HostRingChangesPerBlock)->Arg(1)->Arg(16);

// A controller sweep into a learned parameter: eight messages per block.
void BM_MidiAutomationPerBlock(benchmark::State& state) {
  TestAudioApp app(chain_project(1), 44100.0, kBlock);
  PatchParameter_base* p = app.patchManager().FindParameter(app.module(u"G0"), 0);
  const int32_t cc7 = 0x02000007;
  p->setField(FT_AUTOMATION, &cc7, 4, 0, -1);
  app.resume();
  app.run(1024);
  uint8_t value = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < 8; ++k)
      app.queueMidi(k * 8, {0xB0, 7, static_cast<uint8_t>(value++ & 0x7F)});
    app.process(kBlock);
  }
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_MidiAutomationPerBlock);

// Building, preparing and deleting the graph of a document of `range` parameter-bound modules.
void BM_BuildAudioGraph(benchmark::State& state) {
  TestAudioApp app(chain_project(static_cast<int>(state.range(0))), 44100.0, kBlock);
  for (auto _ : state) {
    app.resume();
    app.stop();
  }
}
BENCHMARK(BM_BuildAudioGraph)->Arg(4)->Arg(64);

}  // namespace
