// A hosted plug-in's parameters shared by the panel thread and the audio thread: the audio
// thread runs the "VST Plugin" module with controllers assigned to a parameter and the plug-in
// reporting changes of another from its process call, while the panel thread moves the
// assignment and takes what changed at its idle time. Runs in the ThreadSanitizer build too
// (tests_module_threads).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "core/module_registry.h"
#include "core/plug_types.h"
#include "hosting/ctl_vst_plugin.h"
#include "hosting/ug_vst_plugin.h"
#include "tests/hosting/vst_hosted_fixture.h"
#include "tests/support/module_test_bench.h"

namespace {

// The last value the panel heard of each of two parameters, and whether it was told off the
// panel thread.
class PanelListener : public IPluginGui {
 public:
  void onParameterUpdate(int32_t handle, int32_t field, int32_t, const void* data,
                         int32_t size) override {
    if (std::this_thread::get_id() != panel) ++offThread;
    if (field != FT_NORMALIZED || size != 4 || (handle != 0 && handle != 3)) return;
    std::memcpy(handle == 0 ? &reported : &automated, data, 4);
  }
  std::thread::id panel;
  int offThread = 0;
  float reported = -1.0f;
  float automated = -1.0f;
};

TEST(VstParametersThreads, ThePanelMovesAssignmentsAndTakesChangesWhileTheAudioRuns) {
  tw_test::DataFolder data;
  std::unique_ptr<CDocOb> made(ModuleRegistry::instance().create_doc_ob(u"VST Plugin"));
  auto* doc = dynamic_cast<Ctl_VST_Plugin*>(made.get());
  ASSERT_NE(doc, nullptr);
  doc->SetDllPath(u"fake_hosted.so");
  ASSERT_TRUE(doc->Plugin().isLoaded());
  IGuiHostParameter* target = nullptr;
  doc->getParameter(3, &target);
  ASSERT_TRUE(target);

  tw_test::ModuleTestBench bench(44100, 64);
  auto* module = bench.add(new ug_vst_plugin, false);
  module->setPlugin(&doc->Plugin());
  module->setControllerAssignments(doc->Assignment(0), doc->AssignmentCount());
  module->makePlugs(doc->Plugin().getNumInputs(), doc->Plugin().getNumOutputs());
  // "MIDI Automation": the plugs end with it and "Controls On Panel".
  bench.setBool(0, module, module->plugCount() - 2, true);
  const int32_t cc7 = 0x02000007;
  target->setField(FT_AUTOMATION, 0, &cc7, 4);
  bench.controller(0, module, 7, 0);  // "MIDI In" is driven from the start
  bench.start();
  bench.run(64);

  PanelListener listener;
  std::atomic<bool> running{true};
  std::thread panel([&] {
    listener.panel = std::this_thread::get_id();
    doc->addClient(&listener);
    for (int i = 0; i < 300; ++i) {
      // Controller 7, then 8, then 7 again...: the audio object hears of each change.
      const int32_t id = i % 2 == 0 ? 0x02000008 : cc7;
      target->setField(FT_AUTOMATION, 0, &id, 4);
      doc->onIdle();
      std::this_thread::yield();
    }
    target->setField(FT_AUTOMATION, 0, &cc7, 4);
    running = false;
  });
  uint32_t time = 64;
  int blocks = 0;
  while (running.load() || blocks < 50) {
    // The assignment notification, as the engine delivers it on the audio thread.
    module->onUiNotify(UN_ASSIGNMENTS_CHANGED, 0);
    const int32_t v = blocks % 128;
    bench.controller(time, module, 7, v);
    bench.controller(time + 1, module, 8, 127 - v);
    bench.controller(time + 2, module, 20, v);  // reported by the plug-in as parameter 0
    bench.run(64);
    time += 64;
    ++blocks;
  }
  panel.join();

  // The last changes, taken on this thread (now the panel's): controller 7 and a report.
  listener.panel = std::this_thread::get_id();
  module->onUiNotify(UN_ASSIGNMENTS_CHANGED, 0);
  bench.controller(time, module, 7, 100);
  bench.controller(time + 1, module, 20, 50);
  bench.run(64);
  doc->onIdle();
  doc->refreshChangedParameters();
  EXPECT_EQ(listener.offThread, 0) << "listeners are told on the panel thread only";
  EXPECT_EQ(doc->Plugin().parameter(3), 100.0f * 128.0f / 16256.0f);
  EXPECT_EQ(listener.automated, doc->Plugin().parameter(3));
  EXPECT_EQ(listener.reported, 50 / 127.0f);
  doc->removeClient(&listener);
}

}  // namespace
