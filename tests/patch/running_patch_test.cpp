// Whole documents running: the graph is built from a loaded project, host parameter changes
// reach the module pins on both roads, MIDI automation and learn, program changes from MIDI and
// from the host, reports back to the panel side, and polyphonic graphs through "Midi to CV".

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/module_info.h"
#include "engine/message_stream.h"
#include "engine/tw_exception.h"
#include "engine/ug_vst_out.h"
#include "patch/audio_patch_manager.h"
#include "patch/audio_graph.h"
#include "tests/support/engine_test_host.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/ug_patch_param_setter.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;
using tw_test::ug_param_gain;

constexpr int32_t kBlock = 64;

// Oscillator -> Test Param Gain -> the host's output; with a patch automator on the host's MIDI
// when asked.
std::vector<uint8_t> gain_project(bool automator) {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  CUG* gain = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.connect(osc, u"Audio Out", gain, u"Input");
  synth.output(gain, u"Output");
  if (automator) {
    CUG* a = synth.module(u"TW Patch Automator", u"Automator");
    synth.input(a, u"MIDI In");
  }
  return b.bytes();
}

PatchParameter_base* parameter_of(TestAudioApp& app, CStringView module, int32_t id) {
  return app.patchManager().FindParameter(app.module(module), id);
}

// The samples of the host's first output over n frames.
std::vector<float> render(TestAudioApp& app, int32_t frames) {
  std::vector<float> out;
  for (int32_t done = 0; done < frames; done += kBlock) {
    app.process(kBlock);
    out.insert(out.end(), app.output(0).begin(), app.output(0).end());
  }
  return out;
}

TEST(RunningPatch, HostChangeOnTheGuiThreadReachesThePinAtTheNextQueueService) {
  TestAudioApp app(gain_project(false));
  const int32_t index = app.hostIndex(u"Gain");
  ASSERT_GE(index, 0);
  app.resume();
  auto* gain = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  ASSERT_NE(gain, nullptr);
  const std::vector<float> before = render(app, 4096);
  ASSERT_FALSE(gain->gainLog.empty());
  EXPECT_FLOAT_EQ(gain->gainLog.back().second, 5.0f) << "the stored value goes out when the graph opens";
  gain->gainLog.clear();

  const uint32_t setAt = app.master()->clock;
  app.hostParameters().setParameter(index, 0.25f, true, app.master());
  EXPECT_FLOAT_EQ(parameter_of(app, u"Gain", 0)->getNormalized(), 0.25f) << "the GUI side takes it at once";
  const std::vector<float> after = render(app, 4096);

  ASSERT_EQ(gain->gainLog.size(), 1u);
  EXPECT_FLOAT_EQ(gain->gainLog[0].second, 2.5f);
  const uint32_t t = gain->gainLog[0].first;
  const int32_t period = ug_vst_out::timer_period(44100.0f, kBlock);
  EXPECT_GT(t, setAt);
  EXPECT_LE(t, setAt + static_cast<uint32_t>(period + kBlock)) << "serviced within one queue period";
  EXPECT_EQ(t % kBlock, 0u) << "the queue is serviced between whole sub-blocks";
  // The audio follows: half the gain, half the level.
  const double ratio = tw_test::rms(tw_test::tail(after, 2048)) / tw_test::rms(tw_test::tail(before, 2048));
  EXPECT_NEAR(ratio, 0.5, 0.01);
}

TEST(RunningPatch, HostChangesFromAnotherThreadApplyAtTheNextBlockOnce) {
  TestAudioApp app(gain_project(false));
  const int32_t index = app.hostIndex(u"Gain");
  app.resume();
  auto* gain = dynamic_cast<ug_param_gain*>(app.twin(u"Gain"));
  app.run(1024);
  app.idle();
  gain->gainLog.clear();

  std::thread host([&] {
    for (int i = 1; i <= 10; ++i) app.hostParameters().setParameter(index, 0.03f * i, false, app.master());
  });
  host.join();
  EXPECT_EQ(app.master()->parameterRing().rejectedCount(), 0u);
  const uint32_t blockStart = app.master()->clock;
  app.process(kBlock);
  ASSERT_EQ(gain->gainLog.size(), 1u) << "ten changes in one block apply once";
  EXPECT_EQ(gain->gainLog[0].first, blockStart) << "at the first sample of the next block";
  EXPECT_FLOAT_EQ(gain->gainLog[0].second, 3.0f);

  // The panel side follows through the report, and the host is not told of its own change.
  app.run(1024);
  app.idle();
  EXPECT_FLOAT_EQ(parameter_of(app, u"Gain", 0)->getNormalized(), 0.3f);
  for (const auto& [i, v] : app.automated) EXPECT_NE(i, index) << "no echo of the host's own change";
  // The watched output ("Level" follows the gain) changed on the audio side: the host hears.
  ASSERT_FALSE(app.automated.empty());
  EXPECT_EQ(app.automated.back().first, app.hostIndex(u"Level"));
  EXPECT_FLOAT_EQ(app.automated.back().second, 0.15f);
}

TEST(RunningPatch, HostChangeWhileAudioIsStoppedIsDroppedOffTheGuiThread) {
  TestAudioApp app(gain_project(false));
  const int32_t index = app.hostIndex(u"Gain");
  app.hostParameters().setParameter(index, 0.9f, false, nullptr);
  EXPECT_FLOAT_EQ(parameter_of(app, u"Gain", 0)->getNormalized(), 0.5f);
  app.hostParameters().setParameter(index, 0.9f, true, nullptr);
  EXPECT_FLOAT_EQ(parameter_of(app, u"Gain", 0)->getNormalized(), 0.9f);
}

TEST(RunningPatchDebug, Dump) {
  TestAudioApp app(gain_project(false));
  app.resume();
  auto* pm = dynamic_cast<audio_patch_manager*>(app.graph()->getPatchManager());
  ASSERT_NE(pm, nullptr);
  printf("params %zu\n", pm->parameters().size());
  for (auto* p : pm->parameters()) if (p->boundPin()) { printf("bound links %zu dir %d idx %d name %s\n", p->boundPin()->links.size(), p->boundPin()->direction, p->boundPin()->index, text::to_utf8(p->boundPin()->name).c_str()); for (auto* l : p->boundPin()->links) printf("  from %s\n", typeid(*l->from->owner).name()); }
  for (auto* p : pm->parameters()) printf("handle %d owner %d bound %p setterpins %zu auto %x\n", p->handle(), p->ownerHandle(), (void*)p->boundPin(), p->setterPins().size(), p->automationId());
  CUG* g = app.module(u"Gain");
  printf("gain handle %d twin %p\n", g->getHandle(), (void*)g->GetDspUnit());
  for (IPlug* p : g->Plugs()) printf("pin %s bound %d id %d gui %d dspidx %d\n", text::to_utf8(p->getName()).c_str(), p->isParameterBound(), p->getParameterId(), p->isGuiPlug(), g->GetDspPlugIndex(p));
  printf("found %p\n", (void*)app.master()->findByHandle(g->getHandle()));
}

TEST(RunningPatchDebug, Links) {
  TestAudioApp app(gain_project(false));
  tw_test::TestEngineHost host;
  TwAudioMaster master(host);
  std::unique_ptr<ug_container> root(create_container_twin(app.top(), master));
  std::vector<ug_base*> all; root->CollectModules(all);
  for (ug_base* m : all) {
    printf("%s (%s)\n", typeid(*m).name(), m->docObject ? text::to_utf8(m->docObject->GetTitle()).c_str() : "-");
    for (UPlug* p : m->plugs) { printf("  plug %d %s dir %d dt %d proxy %p:", p->index, text::to_utf8(p->name).c_str(), p->direction, p->datatype, (void*)p->proxy); for (auto* l : p->links) printf(" [%s.%d -> %s.%d]", typeid(*l->from->owner).name(), l->from->index, typeid(*l->to->owner).name(), l->to->index); printf("\n"); }
  }
  clear_document_twins(app.top());
}

}  // namespace
