// A VST 2.x plug-in hosted inside a patch: the hosting test plug-in playing 16 notes, run by the
// "VST Plugin" module on the module test bench, against the same plug-in called directly (its
// events and its replacing process, as a host does). The difference is the module's overhead
// per block of 512 samples.
// Its parameters on the panel side: the 128 parameters of the wide test plug-in refreshed after a
// program change, each bound (value and display text) to a panel pin; a burst of 1000 changes the
// plug-in reports from its audio thread, alone and then taken by the panel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/gui_pin.h"
#include "core/module_registry.h"
#include "core/plug_types.h"
#include "hosting/ctl_vst_plugin.h"
#include "hosting/ug_vst_plugin.h"
#include "hosting/vst_hosted_plugin.h"
#include "patch/gui_patch_automator.h"
#include "platform/vst/vst_event_list.h"
#include "tests/support/module_test_bench.h"
#include "tests/tools/plugins/fake_hosted.h"

namespace {

constexpr int32_t kBlock = 512;

#ifdef TW_VST_PLUGINS_DIR
const std::string kPlugin = std::string(TW_VST_PLUGINS_DIR) + "/fake_hosted.so";
const std::string kWidePlugin = std::string(TW_VST_PLUGINS_DIR) + "/fake_hosted_wide.so";
#else
const std::string kPlugin;
const std::string kWidePlugin;
#endif

class QuietHost : public VST_HostApp {
 public:
  void startIdle() override {}
  void stopIdle() override {}
  void processEvents(const vst::VstEvents* events) override {
    if (module) module->onPluginMidiOut(events);
  }
  const vst::VstTimeInfo* getTimeInfo(int32_t) override { return &time; }
  int32_t getSampleRate() override { return 44100; }
  int32_t getBlockSize() override { return kBlock; }
  bool openFileSelector(bool, const CString&, CString&) override { return false; }
  ug_vst_plugin* module = nullptr;
  vst::VstTimeInfo time{};
};

void BM_HostedPluginInPatch(benchmark::State& state) {
  QuietHost host;
  VstHostedPlugin plugin(&host);
  if (kPlugin.empty() || !plugin.loadPlugin(kPlugin)) {
    state.SkipWithError("the hosting test plug-in is not built (tests are off)");
    return;
  }
  tw_test::ModuleTestBench bench(44100, kBlock);
  auto* module = bench.add(new ug_vst_plugin, false);
  module->setPlugin(&plugin);
  host.module = module;
  module->makePlugs(plugin.getNumInputs(), plugin.getNumOutputs());
  for (int32_t k = 0; k < 16; ++k) bench.noteOn(static_cast<uint32_t>(k), module, 48 + 2 * k, 100);
  bench.start();
  bench.run(kBlock);
  for (auto _ : state) bench.run(kBlock);
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_HostedPluginInPatch);

void BM_HostedPluginDirect(benchmark::State& state) {
  QuietHost host;
  VstHostedPlugin plugin(&host);
  if (kPlugin.empty() || !plugin.loadPlugin(kPlugin)) {
    state.SkipWithError("the hosting test plug-in is not built (tests are off)");
    return;
  }
  plugin.setSampleRate(44100);
  plugin.setBlockSize(kBlock);
  plugin.resume();
  std::vector<float> in(kBlock, 0.0f), out0(kBlock), out1(kBlock);
  float* ins[] = {in.data()};
  float* outs[] = {out0.data(), out1.data()};
  VstEventList events(16, 0, 0);
  for (int32_t k = 0; k < 16; ++k) {
    const uint8_t note[3] = {0x90, static_cast<uint8_t>(48 + 2 * k), 100};
    events.addMidi(k, note, 3);
  }
  vst::AEffect* e = plugin.effect();
  plugin.dispatch(vst::effProcessEvents, 0, 0, events.events());
  e->processReplacing(e, ins, outs, kBlock);
  for (auto _ : state) {
    e->processReplacing(e, ins, outs, kBlock);
    benchmark::DoNotOptimize(out0.data());
  }
  state.SetItemsProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_HostedPluginDirect);

// A "VST Plugin" document module with the wide test plug-in (128 parameters), or null.
std::unique_ptr<Ctl_VST_Plugin> wide_module() {
  std::unique_ptr<CDocOb> made(ModuleRegistry::instance().create_doc_ob(u"VST Plugin"));
  auto* module = dynamic_cast<Ctl_VST_Plugin*>(made.get());
  if (!module || kWidePlugin.empty() || !module->LoadPluginFile(kWidePlugin)) return nullptr;
  made.release();
  return std::unique_ptr<Ctl_VST_Plugin>(module);
}

// The panel side of every parameter: its value and its display text bound to pins, as the
// parameter table binds them.
struct BoundPanel {
  explicit BoundPanel(Ctl_VST_Plugin& module) : automator(&module) {
    const int32_t n = module.ParameterCount();
    values = std::make_unique<GuiPinIn<float>[]>(static_cast<size_t>(n));
    texts = std::make_unique<GuiPinIn<CString>[]>(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      automator.connectControl(i, FT_NORMALIZED, &values[static_cast<size_t>(i)], false);
      automator.connectControl(i, FT_VALUE, &texts[static_cast<size_t>(i)], false);
    }
  }
  std::unique_ptr<GuiPinIn<float>[]> values;
  std::unique_ptr<GuiPinIn<CString>[]> texts;
  GuiPatchAutomator automator;  // leaves its pins before they go
};

void BM_HostedParametersRefreshAfterProgramChange(benchmark::State& state) {
  auto module = wide_module();
  if (!module) {
    state.SkipWithError("the wide hosting test plug-in is not built (tests are off)");
    return;
  }
  BoundPanel panel(*module);
  int32_t program = 0;
  for (auto _ : state) {
    program = (program + 1) % module->GetProgramCount();
    module->SetCurrentProgram(program);
  }
  state.SetItemsProcessed(state.iterations() * module->ParameterCount());
}
BENCHMARK(BM_HostedParametersRefreshAfterProgramChange);

// The plug-in calls audioMasterAutomate 1000 times (on the audio thread), through its host
// callback; with `panel`, the panel's next idle then takes what was reported.
void automate_burst(benchmark::State& state, bool panel) {
  auto module = wide_module();
  if (!module) {
    state.SkipWithError("the wide hosting test plug-in is not built (tests are off)");
    return;
  }
  BoundPanel bound(*module);
  fake_hosted::AskHost ask{vst::audioMasterAutomate, 0, 0, nullptr, 0.0f, 0};
  VstHostedPlugin& plugin = module->Plugin();
  int32_t step = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < 1000; ++k, ++step) {
      ask.index = step % 128;
      ask.opt = static_cast<float>(step % 1000) / 1000.0f;
      plugin.vendorSpecific(fake_hosted::kAskHost, 0, &ask, 0);
    }
    if (panel) module->onIdle();
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_HostedAutomateBurst(benchmark::State& state) { automate_burst(state, false); }
BENCHMARK(BM_HostedAutomateBurst);

void BM_HostedAutomateBurstThenPanel(benchmark::State& state) { automate_burst(state, true); }
BENCHMARK(BM_HostedAutomateBurstThenPanel);

}  // namespace
