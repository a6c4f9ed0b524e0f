// The host parameter bridge: the order of the host's list, changes from the host on each road,
// automation reports and their echo suppression.

#include <gtest/gtest.h>

#include <thread>

#include "core/module_info.h"
#include "engine/tw_audio_master.h"
#include "patch/host_parameters.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "tests/support/param_test_module.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ProjectBuilder;
using tw_test::TestAudioApp;

std::vector<uint8_t> project() {
  tw_test::ensure_param_test_module();
  ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* g = synth.module(tw_test::kParamModuleId, u"Gain");
  synth.output(g, u"Output");
  return b.bytes();
}

PatchParameter_base* add_parameter(TestAudioApp& app, int32_t id, CString name, uint32_t flags) {
  ModuleParameterInfo d;
  d.id = id;
  d.datatype = DT_FLOAT;
  d.name = std::move(name);
  d.flags = flags;
  return app.patchManager().GetOrCreateParameter(app.module(u"Gain"), d);
}

TEST(HostParameters, PersistentFirstThenByNameWithPrefixesFirstAndTiesInOrder) {
  TestAudioApp app(project());
  constexpr uint32_t kPersistent = 0x1000000;
  add_parameter(app, 10, u"Cutoff", kPersistent);
  add_parameter(app, 11, u"Meter", 0);  // not persistent
  add_parameter(app, 12, u"Cut", kPersistent);
  add_parameter(app, 13, u"Alpha", 0);
  PatchParameter_base* first = add_parameter(app, 14, u"Cut", kPersistent);  // same name as 12
  add_parameter(app, 15, u"Hidden", kPersistent | 0x20000);  // private: never listed
  app.hostParameters().build(app.patchManager(), app);

  std::vector<CString> names;
  for (int32_t i = 0; i < app.hostParameters().count(); ++i)
    names.push_back(app.hostParameters().at(i)->getName());
  EXPECT_EQ(names, (std::vector<CString>{u"Cut", u"Cut", u"Cutoff", u"Gain", u"Level", u"Alpha",
                                         u"Meter"}));
  EXPECT_EQ(app.hostParameters().at(1)->parameter(), first)
      << "equal names keep the manager's order";
  for (int32_t i = 0; i < app.hostParameters().count(); ++i) {
    EXPECT_EQ(app.hostParameters().at(i)->parameter()->getHostParameterIndex(), i);
  }
  EXPECT_EQ(app.hostParameters().at(app.hostParameters().count()), nullptr);
  EXPECT_EQ(app.hostParameters().at(-1), nullptr);
  EXPECT_EQ(app.hostParameters().at(0)->getDisplay(),
            app.hostParameters().at(0)->parameter()->getValueText());
  EXPECT_TRUE(app.hostParameters().at(0)->getLabel().empty());
}

TEST(HostParameters, PanelChangesAreReportedOnceAndHostChangesAreNotEchoed) {
  TestAudioApp app(project());
  const int32_t index = app.hostIndex(u"Gain");
  PatchParameter_base* gain = app.hostParameters().at(index)->parameter();
  // The panel sets a value: the host is told once.
  const float seven = 7.0f;
  gain->setField(FT_VALUE, &seven, 4, 0, -1);
  gain->setField(FT_VALUE, &seven, 4, 0, -1);
  ASSERT_EQ(app.automated.size(), 1u);
  EXPECT_EQ(app.automated[0], std::make_pair(index, 0.7f));
  // The host sets a value on the GUI thread: stored, not reported back; the same value again
  // does nothing.
  app.hostParameters().setParameter(index, 0.2f, true, nullptr);
  EXPECT_FLOAT_EQ(gain->getNormalized(), 0.2f);
  app.hostParameters().setParameter(index, 0.2f, true, nullptr);
  EXPECT_EQ(app.automated.size(), 1u);
  // Out-of-range indices are ignored.
  app.hostParameters().setParameter(-1, 0.5f, true, nullptr);
  app.hostParameters().setParameter(app.hostParameters().count(), 0.5f, true, nullptr);
  app.hostParameters().automateParameter(99, 0.5f);
  EXPECT_EQ(app.automated.size(), 1u);
}

TEST(HostParameters, AValueWrittenWhileTheEntryIsAppliedIsNotLost) {
  TestAudioApp app(project());
  const int32_t index = app.hostIndex(u"Gain");
  app.resume();
  param_info_new* p = app.hostParameters().at(index);
  ASSERT_TRUE(p->queueFromHost(0.1f, app.master()));
  EXPECT_TRUE(p->isPending());
  EXPECT_TRUE(p->queueFromHost(0.2f, app.master())) << "already pending: only the value moves";
  app.master()->applyPendingParameters();
  EXPECT_FALSE(p->isPending());
  // A value arriving after the entry was taken queues it again.
  ASSERT_TRUE(p->queueFromHost(0.3f, app.master()));
  EXPECT_TRUE(p->isPending());
  app.process(64);
  EXPECT_FALSE(p->isPending());
  app.run(2048);
  app.idle();
  EXPECT_FLOAT_EQ(p->parameter()->getNormalized(), 0.3f);
}

// The host sets a value, changes the program, and sets the value again, all before the next
// block: the parameter's entry, queued with the first value, carries the last one. That value
// belongs to the new program and must not be applied before the program change (which would
// overwrite it with the program's stored value), also when the host asks for the program once
// more after it.
TEST(HostParameters, AValueSetAfterAProgramChangeAppliesAfterIt) {
  TestAudioApp app(project());
  const int32_t index = app.hostIndex(u"Gain");
  PatchParameter_base* gain = app.hostParameters().at(index)->parameter();
  const float nine = 9.0f;
  gain->setField(FT_VALUE, &nine, 4, 0, 1);  // program 1 holds 0.9
  app.resume();
  param_info_new* p = app.hostParameters().at(index);
  param_info_patch& program = app.hostParameters().programParameter();
  ASSERT_TRUE(p->queueFromHost(0.3f, app.master()));
  ASSERT_TRUE(program.queueFromHost(1, app.master()));
  ASSERT_TRUE(p->queueFromHost(0.6f, app.master()));
  ASSERT_TRUE(program.queueFromHost(1, app.master()));
  app.run(2048);
  app.idle();
  EXPECT_EQ(app.patchManager().GetProgram(), 1);
  EXPECT_FLOAT_EQ(gain->getNormalized(), 0.6f);
  EXPECT_FALSE(p->isPending());
  // A value set before a program change goes to the program it was set in.
  ASSERT_TRUE(p->queueFromHost(0.2f, app.master()));
  ASSERT_TRUE(program.queueFromHost(0, app.master()));
  app.run(2048);
  app.idle();
  EXPECT_EQ(app.patchManager().GetProgram(), 0);
  EXPECT_FLOAT_EQ(gain->getNormalized(), 0.5f);
  app.patchManager().SetProgram(1);
  EXPECT_FLOAT_EQ(gain->getNormalized(), 0.2f);
}

TEST(HostParameters, ManyHostThreadsAtOnceLoseNoEntryAndApplyTheLastValue) {
  TestAudioApp app(project());
  const int32_t gainIndex = app.hostIndex(u"Gain");
  const int32_t levelIndex = app.hostIndex(u"Level");
  app.resume();
  std::vector<std::thread> hosts;
  for (int t = 0; t < 4; ++t) {
    hosts.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        app.hostParameters().setParameter(t % 2 ? gainIndex : levelIndex, (i % 10) * 0.1f, false,
                                          app.master());
      }
    });
  }
  for (auto& h : hosts) h.join();
  EXPECT_EQ(app.master()->parameterRing().rejectedCount(), 0u);
  app.hostParameters().setParameter(gainIndex, 0.65f, false, app.master());
  app.run(4096);
  app.idle();
  EXPECT_FALSE(app.hostParameters().at(gainIndex)->isPending());
  EXPECT_FLOAT_EQ(app.hostParameters().at(gainIndex)->parameter()->getNormalized(), 0.65f);
}

}  // namespace
