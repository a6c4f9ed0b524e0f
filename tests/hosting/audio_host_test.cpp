// The audio side of version-3 modules in running patches: what the host answers, the buffers a
// module is given, events and their times, values, text and MIDI echoed through its outputs,
// voices (deactivation, messages to every clone), a polyphonic patch measured, and steady
// processing without allocation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "core/special_modules.h"
#include "engine/message_stream.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"
#include "hosting/ug_plugin3.h"
#include "platform/user_message.h"
#include "tests/hosting/sdk3_fixture.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

using namespace sdk3test;
using tw_test::TestAudioApp;

namespace {

class Sdk3Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder();
    reset_report();
  }
  Report& r() { return report(); }
};

// Two echo modules: A's value, text and MIDI outputs feed B; A's audio and MIDI leave the
// container.
std::vector<uint8_t> pair_project() {
  tw_test::ProjectBuilder b;
  b.describeXml(kLibrary, kEchoXml);
  auto& synth = b.container(u"Synth");
  CUG* a = synth.module(u"TW SDK3 Echo", u"A");
  CUG* bb = synth.module(u"TW SDK3 Echo", u"B");
  synth.set(a, u"Value In", u"0.25");
  synth.set(a, u"Text In", u"hello");
  synth.connect(a, u"Value Out", bb, u"Value In");
  synth.connect(a, u"Text Out", bb, u"Text In");
  synth.input(a, u"MIDI In");
  synth.output(a, u"MIDI Out");
  synth.output(a, u"Audio Out");
  return b.bytes();
}

// "Midi to CV" plays the echo module per voice; the voices meet in "Voice Combiner".
std::vector<uint8_t> poly_project(int32_t polyphony = 4) {
  tw_test::ProjectBuilder b;
  b.describeXml(kLibrary, kEchoXml);
  auto& synth = b.container(u"Synth");
  CUG* keys = synth.module(u"Midi to CV", u"Keys");
  synth.set(keys, u"Polyphony", text::wformat("%d", polyphony));
  synth.input(keys, u"MIDI In");
  CUG* echo = synth.module(u"TW SDK3 Echo", u"Echo");
  CUG* mix = synth.module(u"Voice Combiner", u"Mix");
  synth.connect(keys, u"Pitch", echo, u"Pitch");
  synth.connect(keys, u"Gate", echo, u"Gate");
  synth.connect(echo, u"Audio Out", mix, u"In");
  synth.output(mix, u"Out");
  return b.bytes();
}

std::vector<float> render(TestAudioApp& app, int32_t frames) {
  std::vector<float> out;
  for (int32_t done = 0; done < frames; done += 64) {
    app.process(64);
    out.insert(out.end(), app.output(0).begin(), app.output(0).begin() + 64);
  }
  return out;
}

// The pin events of one instance for one pin, in order.
std::vector<EventRecord> pin_events(const Report& r, int32_t instance, int32_t pin, int32_t type) {
  std::vector<EventRecord> out;
  for (int32_t i = 0; i < r.events; ++i)
    if (r.event[i].instance == instance && r.event[i].pinId == pin && r.event[i].type == type)
      out.push_back(r.event[i]);
  return out;
}

float as_float(const EventRecord& e) {
  float f = 0.0f;
  std::memcpy(&f, e.bytes, 4);
  return f;
}

// The instance number of an audio object (as the module recorded its host).
int32_t instance_of(const Report& r, ug_base* unit) {
  const void* host = static_cast<gmpi::IMpHost*>(dynamic_cast<ug_plugin3*>(unit));
  for (int32_t i = 0; i < r.audioInstances && i < 256; ++i)
    if (r.instanceHost[i] == host) return i;
  return -1;
}

TEST_F(Sdk3Audio, TheHostAnswersEveryQueryAtOpen) {
  TestAudioApp app(pair_project(), 48000.0, 64);
  app.setUniqueIdText(u"Echo");
  app.resume();
  ASSERT_EQ(r().opens, 2);
  const HostAnswers& a = r().answers;
  EXPECT_EQ(a.queryUnknown, 0);
  EXPECT_TRUE(a.unknownIsHost);
  EXPECT_EQ(a.queryHost, 0);
  EXPECT_EQ(a.queryOther, gmpi::MP_NOSUPPORT);
  EXPECT_EQ(CString(a.hostId), u"Tonweaver");
  EXPECT_EQ(a.hostVersion, 116000);
  EXPECT_EQ(a.blockSize, 64);
  EXPECT_EQ(a.sampleRate, 48000.0f);
  EXPECT_EQ(CString(a.registeredName), u"Echo");
  EXPECT_EQ(a.flag13, 0);
  EXPECT_EQ(a.flag15, 0);
  EXPECT_EQ(a.moduleFlag2, 0);  // not polyphonic here
  const int32_t firstHandle = a.handle;
  EXPECT_TRUE(firstHandle == app.module(u"A")->getHandle() ||
              firstHandle == app.module(u"B")->getHandle());
  // A shared table: the first asker fills it, the second finds it filled, at one address.
  EXPECT_EQ(a.sharedFirstNeedsFilling, 1);
  EXPECT_EQ(a.sharedSecondNeedsFilling, 0);
  EXPECT_NE(a.sharedFirst, nullptr);
  EXPECT_EQ(a.sharedFirst, a.sharedSecond);
  EXPECT_EQ(text::to_utf8(a.resolved), data_folder() + "samples/kick.wav");

  // The description's pins, checked as a module declares them: a mismatch is reported later,
  // once.
  auto* unit = dynamic_cast<ug_plugin3*>(app.twin(u"A"));
  ASSERT_NE(unit, nullptr);
  user_message::Capture capture;
  EXPECT_EQ(unit->checkPins(2, DR_OUT, DT_VOLTS), 0);
  EXPECT_EQ(unit->checkPins(5, DR_IN, DT_STRING), 0);
  EXPECT_EQ(unit->checkPins(2, DR_IN, DT_VOLTS), -1);
  EXPECT_EQ(unit->checkPins(5, DR_IN, DT_FLOAT), -1);
  EXPECT_EQ(unit->checkPins(40, DR_IN, DT_FLOAT), -1);
  EXPECT_TRUE(capture.texts().empty());
  app.idle();
  EXPECT_EQ(capture.texts(), (std::vector<CString>{u"SDK3 Module 'TW SDK3 Echo'. pin 2 : XML file "
                                                   u"don't match InitPin()"}));
}

TEST_F(Sdk3Audio, ANewStartOffsetGivesEveryAudioPinANewBuffer) {
  TestAudioApp app(pair_project(), 44100.0, 64);
  app.resume();
  const int32_t a = instance_of(r(), app.twin(u"A"));
  ASSERT_GE(a, 0);
  auto buffersOf = [&](int32_t from) {
    std::vector<BufferCall> out;
    for (int32_t i = from; i < r().bufferCalls; ++i)
      if (r().buffers[i].instance == a) out.push_back(r().buffers[i]);
    return out;
  };
  const std::vector<BufferCall> atOpen = buffersOf(0);
  ASSERT_EQ(atOpen.size(), 3u);  // Pitch, Gate, Audio Out before any process call
  std::set<int32_t> pins;
  for (const BufferCall& c : atOpen) {
    pins.insert(c.pinId);
    EXPECT_EQ(c.processCalls, 0);
  }
  EXPECT_EQ(pins, (std::set<int32_t>{0, 1, 2}));

  // Whole sub-blocks: every span starts at offset 0 again, no new buffers.
  int32_t seen = r().bufferCalls;
  app.process(64);
  app.process(64);
  EXPECT_TRUE(buffersOf(seen).empty());

  // Host blocks of 40 in sub-blocks of 64: spans at 0, 40 and 0 again.
  app.process(40);
  EXPECT_TRUE(buffersOf(seen).empty());  // [0, 40): offset 0 as before
  seen = r().bufferCalls;
  const int32_t callsBefore = [&] {
    int32_t n = 0;
    for (int32_t i = 0; i < r().processCalls; ++i) n += r().process[i].instance == a;
    return n;
  }();
  app.process(40);  // [40, 64) then [0, 16)
  const std::vector<BufferCall> moved = buffersOf(seen);
  ASSERT_EQ(moved.size(), 6u);
  for (int32_t k = 0; k < 3; ++k) {
    const BufferCall& c = moved[static_cast<size_t>(k)];
    const BufferCall& open = *std::find_if(atOpen.begin(), atOpen.end(),
                                           [&](const BufferCall& o) { return o.pinId == c.pinId; });
    EXPECT_EQ(c.pointer - open.pointer, 40) << "pin " << c.pinId;
    EXPECT_EQ(c.processCalls, callsBefore) << "given before the span's process call";
    const BufferCall& back = moved[static_cast<size_t>(k + 3)];
    EXPECT_EQ(back.pointer, open.pointer);
    EXPECT_EQ(back.processCalls, callsBefore + 1);
  }
}

TEST_F(Sdk3Audio, AnOutputSetAtTimeZeroArrivesAtTheFirstSampleOfTheSpan) {
  r().setValueEveryCall = true;
  TestAudioApp app(pair_project(), 44100.0, 64);
  app.resume();
  const int32_t b = instance_of(r(), app.twin(u"B"));
  app.process(40);  // A's calls: [0, 40)
  app.process(40);  // [40, 64), [64, 80)
  std::vector<std::pair<int64_t, float>> arrived;
  for (const EventRecord& e : pin_events(r(), b, 3, gmpi::MP_EVENT_PIN_SET))
    arrived.emplace_back(e.time, as_float(e));
  // A's first call also echoes its initial "Value In" at time 0; the call counts follow it.
  ASSERT_GE(arrived.size(), 3u);
  const std::vector<std::pair<int64_t, float>> last(arrived.end() - 3, arrived.end());
  EXPECT_EQ(last, (std::vector<std::pair<int64_t, float>>{{0, 1.0f}, {40, 2.0f}, {64, 3.0f}}));
  EXPECT_EQ(r().setPinResults, 0);
}

// An audio output changes every sample for the modules it feeds only once the module says so
// (setPinStreaming): until then they take it as holding still, and a VCA after it holds one
// sample of the echo's sine.
TEST_F(Sdk3Audio, AnAudioOutputStreamsToTheModulesItFeedsOnlyOnceAnnounced) {
  for (const bool announced : {true, false}) {
    SCOPED_TRACE(announced ? "announced" : "never announced");
    reset_report();
    r().neverStream = !announced;
    tw_test::ProjectBuilder b;
    b.describeXml(kLibrary, kEchoXml);
    auto& synth = b.container(u"Synth");
    CUG* echo = synth.module(u"TW SDK3 Echo", u"Echo");
    synth.set(echo, u"Gate", u"5");  // open: the echo plays its 440 Hz sine at 0.5
    CUG* vca = synth.module(u"VCA", u"VCA");
    synth.connect(echo, u"Audio Out", vca, u"Signal");
    synth.output(vca, u"Output");
    TestAudioApp app(b.bytes(), 44100.0, 64);
    app.resume();
    const std::vector<float> out = render(app, 4416);
    const auto [low, high] = std::minmax_element(out.begin() + 2048, out.end());
    if (announced) {
      EXPECT_GT(*high - *low, 0.5f);
    } else {
      EXPECT_EQ(*high, *low);
    }
  }
}

TEST_F(Sdk3Audio, InputsArriveAsEventsAndTheModuleEchoesThemThroughItsOutputs) {
  TestAudioApp app(pair_project(), 44100.0, 64);
  app.resume();
  const int32_t a = instance_of(r(), app.twin(u"A"));
  const int32_t b = instance_of(r(), app.twin(u"B"));
  app.queueMidi(10, {0x90, 60, 100});
  app.process(64);
  app.process(64);
  // A's initial values arrive as events of its first call.
  const auto value = pin_events(r(), a, 3, gmpi::MP_EVENT_PIN_SET);
  ASSERT_FALSE(value.empty());
  EXPECT_EQ(value.front().time, 0);
  EXPECT_EQ(as_float(value.front()), 0.25f);
  const auto text = pin_events(r(), a, 5, gmpi::MP_EVENT_PIN_SET);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front().size, 10);
  // B hears them through A's outputs.
  const auto echoedValue = pin_events(r(), b, 3, gmpi::MP_EVENT_PIN_SET);
  ASSERT_FALSE(echoedValue.empty());
  EXPECT_EQ(as_float(echoedValue.back()), 0.25f);
  const auto echoedText = pin_events(r(), b, 5, gmpi::MP_EVENT_PIN_SET);
  ASSERT_FALSE(echoedText.empty());
  EXPECT_EQ(echoedText.back().size, 10);
  EXPECT_EQ(std::memcmp(echoedText.back().bytes, u"hell", 8), 0);
  // The host's note reaches A at its frame and comes back out to the host.
  const auto midi = pin_events(r(), a, 7, gmpi::MP_EVENT_MIDI);
  ASSERT_EQ(midi.size(), 1u);
  EXPECT_EQ(midi[0].time, 10);
  EXPECT_EQ(midi[0].size, 3);
  EXPECT_EQ(midi[0].bytes[1], 60);
  bool heard = false;
  for (const auto& [time, bytes] : app.hostMidi)
    heard = heard || (bytes.size() == 3 && bytes[0] == 0x90 && bytes[1] == 60 && bytes[2] == 100);
  EXPECT_TRUE(heard);
  EXPECT_EQ(r().setPinResults, 0);
}

TEST_F(Sdk3Audio, MoreEventsThanOneCallTakesArriveInFurtherCallsAtTheirTimes) {
  TestAudioApp app(pair_project(), 44100.0, 64);
  app.resume();
  app.process(64);
  ug_base* a = app.twin(u"A");
  const int32_t instance = instance_of(r(), a);
  UPlug* midiIn = a->findPlugById(7);
  ASSERT_NE(midiIn, nullptr);
  // 300 notes in the first 50 samples of the next span (more than one call takes).
  const uint32_t start = app.master()->clock;
  constexpr int32_t kCount = ug_plugin3::kMaxEventsPerCall + 44;
  for (int32_t i = 0; i < kCount; ++i) {
    const uint8_t note[3] = {0x90, static_cast<uint8_t>(i % 128), 1};
    a->queuePinEvent(start + static_cast<uint32_t>(i % 50), midiIn->index, DT_MIDI, note, 3);
  }
  const int32_t eventsBefore = r().events;
  app.process(64);
  std::vector<int64_t> times;
  for (int32_t i = eventsBefore; i < r().events; ++i)
    if (r().event[i].instance == instance && r().event[i].type == gmpi::MP_EVENT_MIDI)
      times.push_back(r().event[i].time);
  ASSERT_EQ(times.size(), static_cast<size_t>(kCount));
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
  EXPECT_EQ(times.front(), 64);
  EXPECT_EQ(times.back(), 64 + 49);
  // No sample was processed twice or left out.
  int64_t processed = 0;
  for (int32_t i = 0; i < r().processCalls; ++i)
    if (r().process[i].instance == instance) processed += r().process[i].count;
  EXPECT_EQ(processed, 128);
}

TEST_F(Sdk3Audio, APolyphonicPatchPlaysTheModuleAtTheNotesPitch) {
  TestAudioApp app(poly_project());
  app.resume();
  app.queueMidi(0, {0x90, 69, 100});
  const std::vector<float> a = render(app, 8192);
  const auto last = tw_test::tail(a, 4096);
  EXPECT_NEAR(tw_test::estimate_frequency(last, 44100.0), 440.0, 0.5);
  EXPECT_NEAR(tw_test::peak(last), 0.5, 0.01);
  app.queueMidi(0, {0x90, 81, 100});  // the octave above, in a second voice
  const std::vector<float> both = render(app, 8192);
  const auto chord = tw_test::tail(both, 4096);
  EXPECT_NEAR(tw_test::dft_magnitude(chord, 44100.0, 440.0), 0.5, 0.05);
  EXPECT_NEAR(tw_test::dft_magnitude(chord, 44100.0, 880.0), 0.5, 0.05);
  app.queueMidi(0, {0x80, 69, 0});
  app.queueMidi(0, {0x80, 81, 0});
  const std::vector<float> released = render(app, 4096);
  EXPECT_LT(tw_test::peak(tw_test::tail(released, 1024)), 1e-6);
  EXPECT_GT(r().audioInstances, 2) << "one module per voice";
}

TEST_F(Sdk3Audio, ADeactivatedVoiceIsEndedByTheEngineAndTheModuleHearsOfIt) {
  TestAudioApp app(poly_project());
  app.resume();
  app.queueMidi(0, {0x90, 69, 100});
  render(app, 1024);
  app.queueMidi(0, {0x80, 69, 0});
  render(app, 1024);
  ug_base* original = app.twin(u"Echo");
  auto* voices = original->getParentContainer();
  ASSERT_NE(voices, nullptr);
  const int32_t v = voices->FindVoiceOfKey(69);
  Voice* voice = voices->GetVoice(v);
  ASSERT_NE(voice, nullptr);
  ASSERT_TRUE(voice->isReleased());
  // The echo streams without end, so its monitor never ends the voice: the event is ours.
  ASSERT_NE(voice->state, 2);
  ug_base* clone = nullptr;
  for (ug_base* m : voice->modules)
    for (ug_base* c = original; c; c = c->getNextClone())
      if (c == m) clone = m;
  ASSERT_NE(clone, nullptr);
  TwAudioMaster& master = *app.master();
  clone->addEvent(
      master.eventPool().allocate(master.clock, UET_DEACTIVATE_VOICE, 0, 0, 0, 0, voice));
  const int32_t instance = instance_of(r(), clone);
  render(app, 64);
  EXPECT_EQ(voice->state, 2) << "the engine deactivated the voice";
  EXPECT_EQ(pin_events(r(), instance, 0, gmpi::MP_EVENT_DEACTIVATE_VOICE).size(), 1u);
}

TEST_F(Sdk3Audio, AMessageFromThePanelReachesEveryCloneEachWokenFirst) {
  r().sleepAlways = true;
  TestAudioApp app(poly_project(4));
  app.resume();
  app.queueMidi(0, {0x90, 60, 100});
  app.queueMidi(0, {0x90, 64, 100});
  render(app, 4096);
  ug_base* original = app.twin(u"Echo");
  int32_t clones = 0, awake = 0;
  for (ug_base* c = original; c; c = c->getNextClone()) {
    ++clones;
    awake += !c->isSuspended();
    EXPECT_TRUE(c->isSuspended() || c->sleeping) << "every module sleeps between events";
  }
  ASSERT_GE(awake, 2);  // the two playing voices at least

  CUG* echo = app.module(u"Echo");
  IDspMessageSink* sink = echo->GetDocument()->GetDspMessageSink();
  ASSERT_NE(sink, nullptr);
  const uint8_t payload[12] = {5, 0, 0, 0, 4, 0, 0, 0, 'p', 'i', 'n', 'g'};
  ASSERT_TRUE(sink->sendToDsp(echo->getHandle(), msg_id::sdk, payload, 12));
  render(app, 1024);  // the queue is read about every 10 ms of audio

  ASSERT_EQ(r().guiMessages, clones);
  std::set<int32_t> reached;
  for (int32_t i = 0; i < r().guiMessages; ++i) {
    const MessageRecord& m = r().guiMessage[i];
    reached.insert(m.instance);
    EXPECT_EQ(m.id, 5);
    EXPECT_EQ(m.size, 4);
    EXPECT_EQ(std::memcmp(m.bytes, "ping", 4), 0);
  }
  EXPECT_EQ(reached.size(), static_cast<size_t>(clones));
  // Each clone that was not suspended was woken: it ran again right after the message.
  for (ug_base* c = original; c; c = c->getNextClone()) {
    if (c->isSuspended()) continue;
    const int32_t instance = instance_of(r(), c);
    int64_t at = -1;
    for (int32_t i = 0; i < r().guiMessages; ++i)
      if (r().guiMessage[i].instance == instance) at = r().guiMessage[i].samplesAtReceipt;
    bool ranAfter = false;
    for (int32_t i = 0; i < r().processCalls; ++i)
      ranAfter = ranAfter || (r().process[i].instance == instance && r().process[i].start == at);
    EXPECT_TRUE(ranAfter) << "instance " << instance;
  }
  // Every clone answered its panel.
  app.idle();
  int32_t replies = 0;
  for (const auto& [handle, id] : app.delivered)
    replies += handle == echo->getHandle() && id == msg_id::sdk;
  EXPECT_EQ(replies, clones);
}

TEST_F(Sdk3Audio, SteadyProcessingAllocatesNothing) {
  if (!tw_test::allocation_counting_available()) GTEST_SKIP() << "no allocation counting here";
  r().setValueEveryCall = true;
  TestAudioApp app(poly_project(8));
  app.resume();
  app.queueMidi(0, {0x90, 60, 100});
  app.queueMidi(0, {0x90, 67, 100});
  render(app, 8192);
  tw_test::AllocationCount count;
  for (int32_t i = 0; i < 200; ++i) app.process(64);
  EXPECT_EQ(count.stop(), 0);
}

}  // namespace
