// A VST 2.x plug-in hosted inside a patch: the hosting test plug-in playing 16 notes, run by the
// "VST Plugin" module on the module test bench, against the same plug-in called directly (its
// events and its replacing process, as a host does). The difference is the module's overhead
// per block of 512 samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hosting/ug_vst_plugin.h"
#include "hosting/vst_hosted_plugin.h"
#include "platform/vst/vst_event_list.h"
#include "tests/support/module_test_bench.h"

namespace {

constexpr int32_t kBlock = 512;

#ifdef TW_VST_PLUGINS_DIR
const std::string kPlugin = std::string(TW_VST_PLUGINS_DIR) + "/fake_hosted.so";
#else
const std::string kPlugin;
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

}  // namespace
