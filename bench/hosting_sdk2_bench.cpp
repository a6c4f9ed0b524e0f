// External modules of interface version 2: a module's process calls through ug_plugin2 when its
// span is cut by an event at every 16th sample (MIDI in, which the module echoes), against the
// same module without events (one process call per span).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/module_registry.h"
#include "core/plugin_folders.h"
#include "platform/user_message.h"
#include "tests/support/project_builder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_audio_app.h"

namespace {

// The version-2 test library registered from a data folder of the benchmark's own (once).
bool sdk2_library_registered() {
#ifdef TW_SDK2_MODULES_DIR
  static const bool done = [] {
    if (!std::getenv("XDG_DATA_HOME")) {
      static tw_test::TempFolder home("tw_bench_sdk2");
      ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
    }
    const std::filesystem::path folder = plugin_data_folder();
    std::filesystem::create_directories(folder);
    const std::filesystem::path library = folder / "tw_sdk2_test.twm";
    std::filesystem::copy_file(std::string(TW_SDK2_MODULES_DIR) + "/tw_sdk2_test.twm", library,
                               std::filesystem::copy_options::overwrite_existing);
    ModuleRegistry::instance().scan_module_file(u"", u"tw_sdk2_test.twm",
                                                text::from_utf8(library.string()));
    return ModuleRegistry::instance().find(u"TW V2 Gain") != nullptr;
  }();
  return done;
#else
  return false;
#endif
}

// Oscillator -> "TW V2 Gain" -> out, with the module's MIDI input on the host's MIDI.
std::vector<uint8_t> gain_project() {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  CUG* gain = synth.module(u"TW V2 Gain", u"Gain");
  synth.connect(osc, u"Audio Out", gain, u"In");
  synth.input(gain, u"MIDI In");
  synth.output(gain, u"Out");
  return b.bytes();
}

// One host block of 512 samples per iteration; with events, a MIDI message at every 16th.
void BM_Sdk2ProcessWithEvents(benchmark::State& state) {
  const bool events = state.range(0) != 0;
  if (!sdk2_library_registered()) {
    state.SkipWithError("the version-2 test library is not built (tests are off)");
    return;
  }
  tw_test::TestAudioApp app(gain_project(), 44100.0, 512);
  app.resume();
  app.run(4096);
  for (auto _ : state) {
    if (events)
      for (int32_t k = 0; k < 512; k += 16)
        app.queueMidi(k, {0xB0, 1, static_cast<uint8_t>(k / 16)});
    app.process(512);
  }
  state.SetLabel(events ? "an event at every 16th sample" : "no events");
  state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(BM_Sdk2ProcessWithEvents)->Arg(0)->Arg(1);

}  // namespace
