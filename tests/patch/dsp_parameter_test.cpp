// Audio-side parameters, the setter and the watcher on a small graph: values reaching pins,
// per-voice values and voice gates, reports to the panel side and their coalescing.

#include <gtest/gtest.h>

#include <cstring>

#include "core/doc_interfaces.h"
#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"
#include "engine/module_graph.h"
#include "engine/tw_audio_master.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/ug_patch_param_setter.h"
#include "patch/ug_patch_param_watcher.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/param_test_module.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::ug_param_gain;

struct Report {
  int32_t handle;
  int32_t id;
  std::vector<uint8_t> payload;
};

class Collector : public interThreadQueUser {
 public:
  void onQueMessage(int32_t handle, int32_t id, my_input_stream& s) override {
    std::vector<uint8_t> b(static_cast<size_t>(s.remaining()));
    if (!b.empty()) s.read(b.data(), static_cast<int32_t>(b.size()));
    reports.push_back({handle, id, std::move(b)});
  }
  std::vector<Report> reports;
};

int32_t int_at(const std::vector<uint8_t>& b, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

float float_at(const std::vector<uint8_t>& b, size_t at) {
  float v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// A gain module whose "Gain" input is fed by a float parameter through the setter.
class Rig {
 public:
  Rig() {
    bench.host().guiQueue = &toGui;
    target = bench.add(new ug_param_gain);
    bench.setStatic(0, target, 0, 0.0f);
    manager = new audio_patch_manager(&bench.root());
    bench.root().patchManager = manager;
  }
  dsp_patch_parameter_float* parameter(int32_t handle, int32_t ownerHandle, int32_t slots = 128) {
    auto* p = static_cast<dsp_patch_parameter_float*>(manager->createParameterOfType(22));
    p->setHandle(handle);
    p->setOwnerHandle(ownerHandle);
    p->allocateStorage(slots, 1);
    p->setAllSlots(u"5");
    return p;
  }
  std::vector<Report> service() {
    bench.master().serviceQueues();
    Collector c;
    toGui.pollMessages(c);
    return c.reports;
  }
  ModuleTestBench bench;
  interThreadQue toGui{10000};
  ug_param_gain* target;
  audio_patch_manager* manager;
};

TEST(DspParameter, ValuesReachTheBoundPinAndReportsCoalesce) {
  Rig r;
  auto* p = r.parameter(500, 7);
  p->bindThroughSetter({r.target->getPlug(2)});
  r.bench.start();
  r.bench.run(256);
  ASSERT_FALSE(r.target->gainLog.empty());
  EXPECT_FLOAT_EQ(r.target->gainLog.back().second, 5.0f) << "the first value goes out at open";
  r.service();

  // Three automation changes between two services: one report, the last value, once.
  const uint32_t t = r.bench.master().clock + 10;
  p->setFromAutomation(t, 0, 0.1f);
  p->setFromAutomation(t + 1, 0, 0.2f);
  p->setFromAutomation(t + 2, 0, 0.3f);
  r.bench.run(256);
  EXPECT_FLOAT_EQ(r.target->gainLog.back().second, 3.0f);
  std::vector<Report> reports = r.service();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].handle, 500);
  EXPECT_EQ(reports[0].id, msg_id::ppc);
  const std::vector<uint8_t>& b = reports[0].payload;
  ASSERT_EQ(b.size(), 1u + 8u + 12u + 4u);
  EXPECT_EQ(b[0], 0) << "changed on the audio side";
  EXPECT_EQ(int_at(b, 1), 0);  // host version (64 bits)
  EXPECT_EQ(int_at(b, 5), 0);
  EXPECT_EQ(int_at(b, 9), 0);   // voice
  EXPECT_EQ(int_at(b, 13), 0);  // program
  EXPECT_FLOAT_EQ(float_at(b, 17), 3.0f);
  EXPECT_EQ(int_at(b, 21), -1);

  // An equal value neither sends nor reports.
  const size_t changes = r.target->gainLog.size();
  p->setFromAutomation(r.bench.master().clock, 0, 0.3f);
  r.bench.run(256);
  EXPECT_EQ(r.target->gainLog.size(), changes);
  EXPECT_TRUE(r.service().empty());

  // A host change through the ring is reported as not from the audio side.
  p->setNormalized(0.9f);
  r.bench.run(256);
  EXPECT_FLOAT_EQ(r.target->gainLog.back().second, 9.0f);
  reports = r.service();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].payload[0], 1);
}

// A module with a double input (a value pin that takes volts, say).
class ug_double_in : public ug_base {
 public:
  enum Pin : int32_t { PN_VALUE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  ug_base* create() override { return new ug_double_in; }
  void open() override {
    ug_base::open();
    setProcess<&ug_base::processSleep>();
  }
  double value = -1.0;
};
constexpr PinTable<ug_double_in::PN_COUNT> ug_double_in::pinTable() {
  return pin_table<ug_double_in::PN_COUNT>({
      pin<&ug_double_in::value>(PN_VALUE, u"Value", DR_IN, u"0"),
  });
}
PinList ug_double_in::pinList() const { return pin_list<&ug_double_in::pinTable>(); }

// Patch memory keeps a double pin's value as a float; it reaches the pin as the double it is
// (a pin event of another size than a double's used to be dropped).
TEST(DspParameter, AParameterValueReachesADoublePin) {
  Rig r;
  auto* target = r.bench.add(new ug_double_in);
  auto* p = r.parameter(502, 7);
  p->bindThroughSetter({target->getPlug(ug_double_in::PN_VALUE)});
  r.bench.start();
  r.bench.run(256);
  EXPECT_EQ(target->value, 5.0);
  p->setFromAutomation(r.bench.master().clock, 0, 0.25f);
  r.bench.run(256);
  EXPECT_EQ(target->value, 2.5);
}

TEST(DspParameter, ChangedSlotsReportHighestProgramFirst) {
  Rig r;
  auto* p = r.parameter(501, 7);
  p->registerWith(&r.bench.master());
  r.bench.start();
  r.manager->setState(3, -1, 0);
  p->setFromAutomation(0, 0, 0.3f);
  r.manager->setState(9, -1, 0);
  p->setFromAutomation(0, 0, 0.9f);
  const std::vector<Report> reports = r.service();
  ASSERT_EQ(reports.size(), 1u);
  const std::vector<uint8_t>& b = reports[0].payload;
  ASSERT_EQ(b.size(), 1u + 8u + 2 * 12u + 4u);
  EXPECT_EQ(int_at(b, 13), 9);
  EXPECT_EQ(int_at(b, 25), 3);
}

TEST(DspParameter, AParameterWithoutAPanelTwinNeverReports) {
  Rig r;
  auto* p = r.parameter(-30, -1);
  p->registerWith(&r.bench.master());
  r.bench.start();
  p->setFromAutomation(0, 0, 0.7f);
  EXPECT_TRUE(r.service().empty());
}

TEST(DspParameter, PanelValueForAnotherProgramWaitsForItsProgramChange) {
  Rig r;
  auto* p = r.parameter(502, 7);
  p->bindThroughSetter({r.target->getPlug(2)});
  r.bench.start();
  r.bench.run(256);
  const size_t changes = r.target->gainLog.size();
  // "ppc": resend 0, host version 0 (64 bits), program 7, the value.
  std::vector<uint8_t> payload{0, 0, 0, 0, 0, 0, 0, 0, 0};
  const int32_t program = 7;
  const float value = 2.0f;
  payload.insert(payload.end(), reinterpret_cast<const uint8_t*>(&program),
                 reinterpret_cast<const uint8_t*>(&program) + 4);
  payload.insert(payload.end(), reinterpret_cast<const uint8_t*>(&value),
                 reinterpret_cast<const uint8_t*>(&value) + 4);
  byte_buffer_input_stream s(payload.data(), static_cast<int32_t>(payload.size()));
  p->receiveMessage(msg_id::ppc, s);
  r.bench.run(256);
  EXPECT_EQ(r.target->gainLog.size(), changes) << "stored silently";
  r.manager->setProgram(7);
  r.bench.run(256);
  EXPECT_FLOAT_EQ(r.target->gainLog.back().second, 2.0f);
  bool pat2 = false;
  for (const Report& rep : r.service()) pat2 = pat2 || rep.id == msg_id::pat2;
  EXPECT_TRUE(pat2);
}

// "ppc" as the panel side sends it: resend 0, the host version it knew, the program, the value.
void receive_ppc(dsp_patch_parameter_base& p, HostVersion version, int32_t program, float value) {
  std::vector<uint8_t> payload{0};
  const auto append = [&payload](const void* bytes, size_t n) {
    payload.insert(payload.end(), static_cast<const uint8_t*>(bytes),
                   static_cast<const uint8_t*>(bytes) + n);
  };
  append(&version, 8);
  append(&program, 4);
  append(&value, 4);
  byte_buffer_input_stream s(payload.data(), static_cast<int32_t>(payload.size()));
  p.receiveMessage(msg_id::ppc, s);
}

// The host's value reaches the audio side through the ring while the panel side's message of
// an older value is still on its way through the queue: that message arrives later but no
// longer replaces the host's value in its program. A message sent once the panel side knew of
// the host's value does, and so does one for another program.
TEST(DspParameter, APanelValueSentBeforeANewerHostValueDoesNotReplaceIt) {
  Rig r;
  auto* p = r.parameter(503, 7);
  p->bindThroughSetter({r.target->getPlug(2)});
  r.bench.start();
  r.bench.run(256);
  p->takeHostVersionIn(0, 12);
  p->setNormalizedIn(0, 0.75f);
  receive_ppc(*p, 11, 0, 2.0f);
  r.bench.run(256);
  EXPECT_FLOAT_EQ(p->getNormalized(), 0.75f) << "the older value was taken";
  receive_ppc(*p, 11, 3, 4.0f);
  receive_ppc(*p, 12, 0, 6.0f);
  r.bench.run(256);
  EXPECT_FLOAT_EQ(r.target->gainLog.back().second, 6.0f);
  r.manager->setProgram(3);
  r.bench.run(256);
  EXPECT_FLOAT_EQ(r.target->gainLog.back().second, 4.0f);
}

TEST(DspParameter, VirtualVoiceIdGivesEachKeyItsNumber) {
  Rig r;
  ModuleParameterInfo d;
  d.automation = kAutomationVirtualVoiceId;
  d.flags = 0x2;
  d.datatype = DT_INT;
  auto* p = r.manager->createParameterOfType(24);
  p->initFromDescription(d, true, false);
  ASSERT_EQ(p->voiceCount(), 128);
  for (int32_t key : {0, 60, 127}) {
    int32_t v = -1;
    std::memcpy(&v, p->valueData(key, 0), 4);
    EXPECT_EQ(v, key);
  }
}

TEST(DspParameter, VoiceGateStartsAndEndsTheKeysNote) {
  Rig r;
  auto* gate = static_cast<dsp_patch_parameter_float*>(r.manager->createParameterOfType(22));
  gate->setHandle(503);
  gate->setPolyphonic(true, true);
  gate->allocateStorage(1, 128);
  gate->setAllSlots(u"0");
  gate->setAutomationId(kAutomationVoiceGate);
  gate->bindThroughSetter({r.target->getPlug(2)});
  r.bench.start();
  r.bench.root().GetVoice(0)->state = 0;  // a free voice (no voice monitor frees it here)
  r.manager->onAutomation(r.bench.master().clock, kAutomationVoiceGate + 60, 1.0f);
  EXPECT_TRUE(r.bench.root().isHeld(60));
  EXPECT_EQ(r.bench.root().GetVoice(0)->key, 60);
  r.manager->onAutomation(r.bench.master().clock, kAutomationVoiceGate + 60, 0.0f);
  EXPECT_FALSE(r.bench.root().isHeld(60));
}

TEST(ParameterSetter, VoiceValuesGoOnlyToTheirVoicesCopyAndRepeatsAreDropped) {
  Rig r;
  ug_patch_param_setter* setter = patch_parameter_setter(&r.bench.root());
  ASSERT_NE(setter, nullptr);
  EXPECT_EQ(patch_parameter_setter(&r.bench.root()), setter) << "one per container";
  auto* a = r.bench.add(new ug_param_gain);
  auto* b = r.bench.add(new ug_param_gain);
  connect_plugs(setter->getPlug(ug_patch_param_setter::PN_VOICE_ACTIVE), a->getPlug(2));
  connect_plugs(setter->getPlug(ug_patch_param_setter::PN_VOICE_ACTIVE), b->getPlug(2));
  r.bench.start();
  r.bench.run(128);
  a->gainLog.clear();
  b->gainLog.clear();
  ModuleGraph::setVoiceId(a, 1);  // a stands for the copy in another voice
  const uint32_t t = r.bench.master().clock;
  setter->setVoiceActive(t, 0, 1.0f);
  setter->setVoiceActive(t + 5, 0, 1.0f);
  r.bench.run(128);
  EXPECT_TRUE(a->gainLog.empty());
  ASSERT_EQ(b->gainLog.size(), 1u);
  EXPECT_FLOAT_EQ(b->gainLog[0].second, 1.0f);
}

TEST(ParameterWatcher, WatchedOutputsWriteIntoTheirVoicesKeySlot) {
  Rig r;
  auto* p = static_cast<dsp_patch_parameter_float*>(r.manager->createParameterOfType(22));
  p->setHandle(504);
  p->setOwnerHandle(9);
  p->setPolyphonic(true, false);
  p->allocateStorage(1, 128);
  p->setAllSlots(u"0");
  p->registerWith(&r.bench.master());
  ug_patch_param_watcher* watcher = patch_parameter_watcher(&r.bench.root());
  ASSERT_NE(watcher, nullptr);
  watcher->addParameter(p, r.target->getPlug(3));  // "Level" follows Gain × 0.5
  r.target->flags |= UG_FLAG_POLYPHONIC;           // as a module in a voice
  r.bench.setFloat(0, r.target, 2, 1.0f);
  r.bench.start();
  r.bench.run(64);
  auto* setter = patch_parameter_setter(&r.bench.root());
  setter->setVoiceId(r.bench.master().clock, 0, 60);  // voice 0 plays key 60
  r.bench.setFloat(r.bench.master().clock + 10, r.target, 2, 4.0f);
  r.bench.run(256);
  float slot60 = 0.0f;
  std::memcpy(&slot60, p->valueData(60, 0), 4);
  EXPECT_FLOAT_EQ(slot60, 2.0f);
  bool reported = false;
  for (const Report& rep : r.service())
    reported = reported || (rep.handle == 504 && rep.payload[0] == 0);
  EXPECT_TRUE(reported) << "a watched value is an audio-side change";
}

}  // namespace
