// Version-1 and version-2 modules in running patches: audio measured through both, values, text
// and MIDI passed from one to the other, what the host answers, how each version receives the
// events of a span, the host's checks of what a module hands it, and modules that fail.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/tw_audio_master.h"
#include "hosting/module_info_plugin.h"
#include "hosting/ug_plugin2.h"
#include "platform/user_message.h"
#include "tests/hosting/sdk2_fixture.h"
#include "tests/hosting/sdk3_fixture.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

using namespace sdk2test;
using tw_test::TestAudioApp;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 64;

// Oscillator -> V1 ("A", gain 0.25) -> V2 ("B") -> output 1; the oscillator also to output 0.
// A's "Value Out" (its gain * 2) sets B's gain, A's text and MIDI outputs feed B's inputs.
std::vector<uint8_t> chain_project() {
  registered();
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  CUG* a = synth.module(u"TW V1 Gain", u"A");
  CUG* bb = synth.module(u"TW V2 Gain", u"B");
  synth.connect(osc, u"Audio Out", a, u"In");
  synth.connect(a, u"Out", bb, u"In");
  synth.connect(a, u"Value Out", bb, u"Gain");
  synth.connect(a, u"Text Out", bb, u"Text In");
  synth.connect(a, u"MIDI Out", bb, u"MIDI In");
  synth.set(a, u"Gain", u"0.25");
  synth.set(a, u"Text In", u"hello");
  synth.input(a, u"MIDI In");
  synth.output(osc, u"Audio Out");
  synth.output(bb, u"Out");
  return b.bytes();
}

void reset(const char* library) {
  Report& r = report_of(library);
  std::memset(static_cast<void*>(&r), 0, sizeof(Report));
}

struct Rendered {
  std::vector<float> osc, out;
};

Rendered render(TestAudioApp& app, int32_t frames) {
  Rendered r;
  for (int32_t done = 0; done < frames; done += kBlock) {
    app.process(kBlock);
    r.osc.insert(r.osc.end(), app.output(0).begin(), app.output(0).begin() + kBlock);
    r.out.insert(r.out.end(), app.output(1).begin(), app.output(1).begin() + kBlock);
  }
  return r;
}

class Sdk2Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    registered();
    reset("tw_sdk1_test");
    reset("tw_sdk2_test");
  }
  Report& v1() { return report_of("tw_sdk1_test"); }
  Report& v2() { return report_of("tw_sdk2_test"); }
};

TEST_F(Sdk2Audio, BothVersionsProcessAudioAndPassValuesTextAndMidi) {
  TestAudioApp app(chain_project(), kRate, kBlock);
  app.resume();
  app.queueMidi(5, {0x90, 60, 100});
  const Rendered r = render(app, 8192);
  const std::span<const float> oscTail(r.osc.data() + 4096, 4096);
  const std::span<const float> outTail(r.out.data() + 4096, 4096);
  ASSERT_GT(tw_test::rms(oscTail), 0.1);
  // A's gain 0.25, B's gain A's value out (0.5): an eighth of the oscillator, at its pitch.
  EXPECT_NEAR(tw_test::rms(outTail) / tw_test::rms(oscTail), 0.125, 1e-3);
  EXPECT_NEAR(tw_test::estimate_frequency(outTail, kRate),
              tw_test::estimate_frequency(oscTail, kRate), 1.0);
  // The version-2 module got its gain (already in its variable when the event arrived).
  bool gainSeen = false;
  for (int32_t i = 0; i < v2().events; ++i)
    if (v2().event[i].type == 0 && v2().event[i].value3 == 2) gainSeen = v2().event[i].gain == 0.5f;
  EXPECT_TRUE(gainSeen);
  // Text: A read "hello" through its variable and sent "got:hello" on the pin it gave no
  // variable for; B read that through its variable.
  EXPECT_STREQ(v1().textIn, "hello");
  EXPECT_STREQ(v2().textIn, "got:hello");
  auto* a = dynamic_cast<ug_plugin*>(app.twin(u"A"));
  ASSERT_NE(a, nullptr);
  const SdkPendingText* own = a->pendingText(4);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->target, &own->text);
  EXPECT_STREQ(own->text, "got:hello");
  // MIDI: A got {time, 103, pin, size, bytes} and echoed it; B got {time, 2, bytes, 0, bytes}.
  const uint32_t noteOn = 0x90 | (60 << 8) | (100 << 16);
  bool v1Midi = false, v2Midi = false;
  for (int32_t i = 0; i < v1().events; ++i)
    v1Midi |= v1().event[i].type == 103 && static_cast<uint32_t>(v1().event[i].value3) == noteOn;
  for (int32_t i = 0; i < v2().events; ++i) {
    const EventLog& e = v2().event[i];
    v2Midi |= e.type == 2 && static_cast<uint32_t>(e.value1) == noteOn && e.value2 == 0;
  }
  EXPECT_TRUE(v1Midi);
  EXPECT_TRUE(v2Midi);
}

TEST_F(Sdk2Audio, TheHostAnswersAtOpen) {
  TestAudioApp app(chain_project(), kRate, kBlock);
  app.setUniqueIdText(u"A registered name longer than the fifty bytes a module gives for it");
  app.resume();
  const OpenAnswers& o = v1().open;
  EXPECT_EQ(v1().opens, 1);
  EXPECT_EQ(o.sampleRate, static_cast<float>(kRate));
  EXPECT_GT(o.blockSize, 0);
  EXPECT_EQ(o.version, 116000);
  EXPECT_EQ(o.registeredNameResult, 1);
  EXPECT_EQ(std::string(o.registeredName),
            std::string("A registered name longer than the fifty bytes a m"));  // 49 and a zero
  EXPECT_EQ(o.inputs, 4);
  EXPECT_EQ(o.outputs, 4);
  EXPECT_EQ(o.pins, 8);
  EXPECT_EQ(o.handle, app.module(u"A")->getHandle());
  // A shared table: filled by the first asker, found by the second; one for another rate is new.
  EXPECT_EQ(o.sharedFirst, 1);
  EXPECT_EQ(o.sharedSecond, 0);
  EXPECT_EQ(o.sharedOtherRate, 1);
  EXPECT_NE(o.sharedFirstTable, nullptr);
  EXPECT_EQ(o.sharedFirstTable, o.sharedSecondTable);
  EXPECT_EQ(std::string(o.resolvedPin), sdk3test::data_folder() + "hello");
  EXPECT_EQ(text::to_utf8(o.resolvedFile), sdk3test::data_folder() + "samples/kick.wav");
  EXPECT_EQ(o.hostTime, app.master()->getHostTime(0));
  EXPECT_EQ(o.original, o.self);  // voice 0: itself
  EXPECT_EQ(o.connectedIn, 1);
  EXPECT_EQ(o.connectedText, 0);
  EXPECT_NE(o.buffer, 0);
}

TEST_F(Sdk2Audio, AnOutputChangeBeforeNowDoesNothing) {
  TestAudioApp app(chain_project(), kRate, kBlock);
  app.resume();
  render(app, 1024);
  auto* a = dynamic_cast<ug_plugin*>(app.twin(u"A"));
  ASSERT_NE(a, nullptr);
  auto gainEvents = [&] {
    int32_t n = 0;
    for (int32_t i = 0; i < v2().events; ++i)
      n += v2().event[i].type == 0 && v2().event[i].value3 == 2;
    return n;
  };
  const int32_t before = gainEvents();
  const uint32_t now = a->samplePosition();
  auto at = [](uint32_t t) { return reinterpret_cast<void*>(static_cast<uintptr_t>(t)); };
  EXPECT_EQ(a->Sdk1HostCallback(sdk2::kHostOutputChanged, 7, 0, at(now - 1), 0.0f), 0);
  render(app, kBlock * 2);
  EXPECT_EQ(gainEvents(), before);
  a->Sdk1HostCallback(sdk2::kHostOutputChanged, 7, 0, at(a->samplePosition() + 3), 0.0f);
  render(app, kBlock * 2);
  EXPECT_EQ(gainEvents(), before + 1);
}

TEST_F(Sdk2Audio, VersionOneGetsTheSpansEventsBeforeItsOneProcessCall) {
  TestAudioApp app(chain_project(), kRate, kBlock);
  app.resume();
  render(app, kBlock);
  const int32_t firstEvent = v1().events;
  const int32_t firstProcess = v1().processCalls;
  app.queueMidi(3, {0x90, 60, 100});
  app.queueMidi(40, {0x80, 60, 0});
  app.process(kBlock);
  // Every event of the span, with its own absolute time, then one process call over the span.
  std::vector<EventLog> midi;
  for (int32_t i = firstEvent; i < v1().events; ++i)
    if (v1().event[i].type == 103) midi.push_back(v1().event[i]);
  ASSERT_EQ(midi.size(), 2u);
  EXPECT_EQ(midi[1].time - midi[0].time, 37);
  for (const EventLog& e : midi) EXPECT_EQ(e.processCallsBefore, firstProcess);
  const int32_t calls = v1().processCalls - firstProcess;
  ASSERT_GE(calls, 1);
  const ProcessLog& p = v1().process[firstProcess];
  EXPECT_LE(static_cast<uint32_t>(midi[0].time - p.now), static_cast<uint32_t>(p.count));
}

TEST_F(Sdk2Audio, VersionTwoCutsTheSpanAtEveryEvent) {
  TestAudioApp app(chain_project(), kRate, kBlock);
  app.resume();
  render(app, kBlock * 4);
  // A span without events: one process call.
  const int32_t quietFrom = v2().processCalls;
  const int32_t quietEvents = v2().events;
  app.process(kBlock);
  EXPECT_EQ(v2().events, quietEvents);
  const int32_t quietCalls = v2().processCalls - quietFrom;
  const int32_t spans = v1().processCalls > 0 ? 1 : 0;  // one span per internal block
  EXPECT_GE(quietCalls, spans);
  // Events at the span's first sample (A echoes MIDI at its own time, delta 0 of the block) come
  // before any process call of that span; an event inside the span splits it there.
  const int32_t from = v2().processCalls;
  const int32_t eventsFrom = v2().events;
  app.queueMidi(0, {0x90, 61, 100});
  app.queueMidi(21, {0x80, 61, 0});
  app.process(kBlock);
  std::vector<EventLog> midi;
  for (int32_t i = eventsFrom; i < v2().events; ++i)
    if (v2().event[i].type == 2) midi.push_back(v2().event[i]);
  ASSERT_EQ(midi.size(), 2u);
  EXPECT_EQ(midi[0].processCallsBefore, from);
  EXPECT_EQ(midi[1].time - midi[0].time, 21);
  // The call before the second event ends at it; the one after starts there.
  bool split = false;
  for (int32_t i = from; i < v2().processCalls; ++i) {
    const ProcessLog& p = v2().process[i];
    if (p.now + p.count == midi[1].time) split = true;
  }
  EXPECT_TRUE(split);
  EXPECT_EQ(quietCalls, v2().processCalls - from - 1);
}

TEST_F(Sdk2Audio, ScheduledEventsAndASwappedProcessFunction) {
  v2().scheduleAfter = 100;
  v2().swapProcess = true;
  TestAudioApp app(chain_project(), kRate, kBlock);
  app.resume();
  const Rendered r = render(app, 4096);
  bool scheduled = false;
  for (int32_t i = 0; i < v2().events; ++i) {
    const EventLog& e = v2().event[i];
    if (e.type == 1000) scheduled = e.value1 == 7 && e.value2 == 8 && e.value3 == 9;
  }
  EXPECT_TRUE(scheduled);
  // After the swap the module doubles: a quarter of the oscillator.
  const std::span<const float> oscTail(r.osc.data() + 2048, 2048);
  const std::span<const float> outTail(r.out.data() + 2048, 2048);
  EXPECT_NEAR(tw_test::rms(outTail) / tw_test::rms(oscTail), 0.25, 1e-3);
}

// Module calls with pins outside the list, null pointers and oversized sizes are answered 0 and
// do nothing (the hostile module makes the same calls from its open).
TEST_F(Sdk2Audio, BadHostCallsAreRefused) {
  TestAudioApp app(chain_project(), kRate, kBlock);
  app.resume();
  render(app, kBlock);
  auto* a = dynamic_cast<ug_plugin*>(app.twin(u"A"));
  ASSERT_NE(a, nullptr);
  char small[4] = {'k', 'e', 'e', 'p'};
  struct Case {
    int32_t opcode;
    intptr_t index;
    intptr_t value;
    void* pointer;
  };
  const Case cases[] = {
      {sdk2::kHostIsConnected, 8, 0, nullptr},
      {sdk2::kHostIsConnected, -1, 0, nullptr},
      {sdk2::kHostPinBuffer, intptr_t(1) << 40, 0, nullptr},
      {sdk2::kHostOutputChanged, 99, 1, nullptr},
      {sdk2::kHostSetText, 2, reinterpret_cast<intptr_t>("not a text pin"), nullptr},
      {sdk2::kHostSetText, 3, 0, nullptr},
      {sdk2::kHostSendMidi, 1, 0x90, nullptr},
      {sdk2::kHostRegisteredName, 0, 0, nullptr},
      {sdk2::kHostOriginal, 0, 0, nullptr},
      {sdk2::kHostCallPluginHost, 0, 0, nullptr},
      {sdk2::kHostResolvePinFile, 2, 4, small},
      {sdk2::kHostSendToGui, intptr_t(1) << 31, 1, small},
      {sdk2::kHostSendToGui, -1, 1, small},
      {sdk2::kHostSendToGui, 100, 1, nullptr},
      {sdk2::kHostScheduleEvent, 0, 0, nullptr},
      {sdk2::kHostSharedTable, 0, 10, const_cast<char*>("t")},
      {sdk2::kHostSharedTable, reinterpret_cast<intptr_t>(small), intptr_t(1) << 40,
       const_cast<char*>("t")},
      {sdk2::kHostSetTextAndSend, 3, 0, const_cast<char*>("an input")},
      {sdk2::kHostResolveFile, 0, 100, small},
      {sdk2::kHostResolveFile, reinterpret_cast<intptr_t>(u"a"), 0, small},
      {1000, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode);
    EXPECT_EQ(a->Sdk1HostCallback(c.opcode, c.index, c.value, c.pointer, 44100.0f), 0);
  }
  EXPECT_EQ(std::string(small, 4), "keep");
  EXPECT_STREQ(v1().textIn, "hello");
  EXPECT_EQ(a->Sdk1HostCallback(sdk2::kHostVersion, 0, 0, nullptr, 0.0f), 116000);
  render(app, kBlock);
}

// Modules that misbehave, side by side in one patch with one that works: the patch runs on.
TEST_F(Sdk2Audio, ThePatchSurvivesHostileModules) {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* osc = synth.module(u"Oscillator", u"Osc");
  CUG* a = synth.module(u"TW V1 Gain", u"A");
  synth.connect(osc, u"Audio Out", a, u"In");
  synth.output(osc, u"Audio Out");
  synth.output(a, u"Out");
  for (const char16_t* id : {u"TW Bad Calls", u"TW Throwing Process", u"TW No Entry",
                             u"TW Wrong Magic", u"TW No Properties"})
    synth.module(id, id);
  CUG* throwing = synth.module(u"TW Throwing Process", u"Thrower");
  synth.output(throwing, u"Out");
  TestAudioApp app(b.bytes(), kRate, kBlock);
  user_message::Capture capture;
  app.resume();
  std::vector<float> thrower;
  Rendered r;
  for (int32_t done = 0; done < 4096; done += kBlock) {
    app.process(kBlock);
    r.osc.insert(r.osc.end(), app.output(0).begin(), app.output(0).begin() + kBlock);
    r.out.insert(r.out.end(), app.output(1).begin(), app.output(1).begin() + kBlock);
    thrower.insert(thrower.end(), app.output(2).begin(), app.output(2).begin() + kBlock);
  }
  app.idle();
  const HostileResults& h = report_of("tw_sdk2_bad_calls").hostile;
  EXPECT_TRUE(h.ran);
  ASSERT_EQ(h.count, 20);
  for (int32_t i = 0; i < h.count; ++i) EXPECT_EQ(h.results[i], 0) << "call " << i;
  // The working module goes on (gain 1); the thrower went silent after its failing call.
  const std::span<const float> tail(r.out.data() + 2048, 2048);
  EXPECT_NEAR(tw_test::rms(tail) / tw_test::rms(std::span<const float>(r.osc.data() + 2048, 2048)),
              1.0, 1e-3);
  EXPECT_EQ(tw_test::peak(std::span<const float>(thrower.data() + 1024, 3072)), 0.0);
  bool reported = false;
  for (const CString& t : capture.texts())
    reported |= t.find(u"TW Throwing Process") != CString::npos &&
                t.find(u"failed in its process function") != CString::npos;
  EXPECT_TRUE(reported);
}

}  // namespace
