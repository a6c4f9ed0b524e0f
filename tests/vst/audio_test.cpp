// Audio and MIDI through the plug-in object: resume builds the graph, blocks run with the
// host's buffers and events, the patch's MIDI comes back as host events, and resume and
// suspend never pull the graph away from a running block.

#include <atomic>
#include <cmath>
#include <new>
#include <thread>

#include "core/module_registry.h"
#include "core/plug.h"
#include "core/plug_io4.h"
#include "engine/audio_to_gui_queue.h"
#include "engine/module_factory.h"
#include "engine/modules/ug_vst_out.h"
#include "platform/files.h"
#include "platform/user_message.h"
#include "tests/vst/shell_fixture.h"

using namespace vsttest;
using tw_test::ContainerBuilder;
using tw_test::ProjectBuilder;

namespace {

// Two audio inputs wired straight through the container to two outputs.
void thru_patch(ProjectBuilder& b) {
  ContainerBuilder& c = b.container(u"Thru");
  CUG* vca = c.module(u"VCA");
  for (int i = 0; i < 2; ++i) {
    c.input(vca, u"Signal");
    // The IO module's pin that now feeds the VCA also feeds a new container output.
    IPlug* inside = vca->GetPlugByName(u"Signal")->getConnections().empty()
                        ? nullptr
                        : vca->GetPlugByName(u"Signal")->otherEnd(
                              vca->GetPlugByName(u"Signal")->getConnections().back());
    auto* io = dynamic_cast<CUG*>(c.self().FindIoModule());
    ASSERT_TRUE(inside && io);
    c.self().Connect(inside, io->GetLastSparePlug());
  }
  vca->SetDisabled(true);
}

// The host's MIDI through a "MIDI Filter" back to the host.
void midi_thru_patch(ProjectBuilder& b) {
  ContainerBuilder& c = b.container(u"MIDI Thru");
  CUG* filter = c.module(u"MIDI Filter");
  c.input(filter, u"MIDI In");
  c.output(filter, u"MIDI Out");
  CUG* vca = c.module(u"VCA");
  c.output(vca, u"Output");
}

using Buffers = std::vector<std::vector<float>>;

Buffers buffers(int channels, int32_t n, float fill = 0.0f) {
  return Buffers(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(n), fill));
}

std::vector<uint8_t> bytes3(uint8_t a, uint8_t b, uint8_t c) { return {a, b, c, 0}; }

}  // namespace

TEST_F(ShellTest, AudioPassesBitExactAndEachCallChoosesReplaceOrAdd) {
  Effect e = make(thru_patch);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->numInputs, 2);
  ASSERT_EQ(e->numOutputs, 2);
  e.resume(48000.0f, 100);
  constexpr int32_t n = 100;
  Buffers in = buffers(2, n), out = buffers(2, n, 7.0f);
  for (int32_t i = 0; i < n; ++i) {
    in[0][static_cast<size_t>(i)] =
        std::ldexp(static_cast<float>(i * 7919 % 1000) - 500.0f, -9) + 1e-39f * i;
    in[1][static_cast<size_t>(i)] = -0.0f + std::sin(static_cast<float>(i) * 0.1f);
  }
  in[1][3] = -0.0f;
  for (int block = 0; block < 5; ++block) {
    e.run(in, out, n);
    for (int c = 0; c < 2; ++c)
      EXPECT_EQ(std::memcmp(in[c].data(), out[c].data(), n * sizeof(float)), 0)
          << "block " << block;
  }
  // The accumulating call adds; the next replacing call replaces again.
  out = buffers(2, n, 1.0f);
  e.run(in, out, n, false);
  for (int32_t i = 0; i < n; ++i)
    EXPECT_EQ(out[0][static_cast<size_t>(i)], 1.0f + in[0][static_cast<size_t>(i)]);
  e.run(in, out, n);
  EXPECT_EQ(std::memcmp(in[0].data(), out[0].data(), n * sizeof(float)), 0);
  // Suspended, a replacing call writes silence.
  e.suspend();
  out = buffers(2, n, 3.0f);
  e.run(in, out, n);
  for (int c = 0; c < 2; ++c)
    for (float x : out[static_cast<size_t>(c)]) ASSERT_EQ(x, 0.0f);
}

TEST_F(ShellTest, HostMidiLandsAtItsFramesAndComesBack) {
  Effect e = make(midi_thru_patch);
  ASSERT_TRUE(e);
  host.clearCalls();
  e.resume(44100.0f, 256);
  EXPECT_EQ(host.count(vst::audioMasterWantMidi), 1);
  Buffers in = buffers(0, 256), out = buffers(1, 256);
  // The first block after resume: one all-notes-off at its start.
  e.run(in, out, 256);
  std::vector<SentEvent> sent = host.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].delta, 0);
  EXPECT_EQ(sent[0].bytes, bytes3(0xB0, 0x7B, 0x00));

  EventBlock block;
  block.addMidi(10, 0x90, 0x3C, 0x64);
  block.addMidi(-5, 0x80, 0x3C, 0x00);
  block.addMidi(200, 0xC0, 0x05, 0x00);
  block.addMidi(255, 0xF8, 0x00, 0x00);
  e.dispatch(vst::effProcessEvents, 0, 0, block.events());
  e.run(in, out, 256);
  EXPECT_EQ(block.midi(1).deltaFrames, 0);  // written back as it was used
  sent = host.takeSent();
  ASSERT_EQ(sent.size(), 4u);
  // In time order, each at its frame, short messages padded.
  EXPECT_EQ(sent[0].delta, 0);
  EXPECT_EQ(sent[0].bytes, bytes3(0x80, 0x3C, 0x00));
  EXPECT_EQ(sent[1].delta, 10);
  EXPECT_EQ(sent[1].bytes, bytes3(0x90, 0x3C, 0x64));
  EXPECT_EQ(sent[2].delta, 200);
  EXPECT_EQ(sent[2].bytes, (std::vector<uint8_t>{0xC0, 0x05, 0xFF, 0x00}));
  EXPECT_EQ(sent[3].delta, 255);
  EXPECT_EQ(sent[3].bytes, (std::vector<uint8_t>{0xF8, 0xFF, 0xFF, 0x00}));
  for (const SentEvent& s : sent) EXPECT_EQ(s.type, vst::kVstMidiType);

  // The next block brings no events of its own: nothing is sent again.
  e.run(in, out, 256);
  EXPECT_TRUE(host.takeSent().empty());

  // Every resume queues exactly one all-notes-off.
  e.suspend();
  e.resume(44100.0f, 256);
  e.run(in, out, 256);
  e.run(in, out, 256);
  sent = host.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, bytes3(0xB0, 0x7B, 0x00));
}

// Some hosts send several lists before one block (MIDI and system exclusive apart): all of them
// play, in time order across the lists; lists beyond the room are dropped, not kept for later.
TEST_F(ShellTest, SeveralEventListsForOneBlockAllPlay) {
  Effect e = make(midi_thru_patch);
  ASSERT_TRUE(e);
  e.resume(44100.0f, 256);
  Buffers in = buffers(0, 256), out = buffers(1, 256);
  e.run(in, out, 256);
  host.takeSent();  // the all-notes-off of the resume

  EventBlock first, second;
  first.addMidi(10, 0x90, 0x3C, 0x64);
  first.addMidi(100, 0x80, 0x3C, 0x00);
  second.addMidi(50, 0x90, 0x40, 0x64);
  e.dispatch(vst::effProcessEvents, 0, 0, first.events());
  e.dispatch(vst::effProcessEvents, 0, 0, second.events());
  e.run(in, out, 256);
  std::vector<SentEvent> sent = host.takeSent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].delta, 10);
  EXPECT_EQ(sent[1].delta, 50);
  EXPECT_EQ(sent[1].bytes, bytes3(0x90, 0x40, 0x64));
  EXPECT_EQ(sent[2].delta, 100);

  std::vector<EventBlock> many(40);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].addMidi(static_cast<int32_t>(i), 0x90, static_cast<uint8_t>(30 + i), 0x64);
    e.dispatch(vst::effProcessEvents, 0, 0, many[i].events());
  }
  e.run(in, out, 256);
  sent = host.takeSent();
  EXPECT_EQ(sent.size(), 16u);  // the room for lists in one block
  e.run(in, out, 256);
  EXPECT_TRUE(host.takeSent().empty());
}

TEST_F(ShellTest, SystemExclusiveReturnsWholeAcrossTheRingsEnd) {
  Effect e = make(midi_thru_patch);
  ASSERT_TRUE(e);
  e.resume(44100.0f, 512);
  Buffers in = buffers(0, 512), out = buffers(1, 512);
  // The all-notes-off and 79 notes fill the 1024-byte ring to 960 bytes, so the next record
  // (12 + 100 bytes) wraps around its end.
  EventBlock notes;
  for (int i = 0; i < 79; ++i) notes.addMidi(i, 0x90, static_cast<uint8_t>(40 + i % 40), 100);
  e.dispatch(vst::effProcessEvents, 0, 0, notes.events());
  e.run(in, out, 512);
  EXPECT_EQ(host.takeSent().size(), 80u);
  std::vector<uint8_t> sysex(100);
  for (size_t i = 0; i < sysex.size(); ++i) sysex[i] = static_cast<uint8_t>(i);
  sysex.front() = 0xF0;
  sysex.back() = 0xF7;
  EventBlock dump;
  dump.addSysex(3, sysex);
  e.dispatch(vst::effProcessEvents, 0, 0, dump.events());
  e.run(in, out, 512);
  const std::vector<SentEvent> sent = host.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, vst::kVstSysExType);
  EXPECT_EQ(sent[0].delta, 3);
  EXPECT_EQ(sent[0].bytes, sysex);
}

TEST_F(ShellTest, HostEventsAreCheckedBeforeUse) {
  Effect e = make(midi_thru_patch);
  ASSERT_TRUE(e);
  e.resume(44100.0f, 64);
  Buffers in = buffers(0, 64), out = buffers(1, 64);
  e.run(in, out, 64);
  host.takeSent();
  // Null slots, empty and negative system exclusive sizes are passed over; a negative count
  // is nothing.
  EventBlock block;
  block.addMidi(1, 0x90, 60, 90);
  block.addSysex(2, {});
  vst::VstEvents* events = block.events();
  reinterpret_cast<vst::VstMidiSysexEvent*>(vst::vst_event_slots(events)[1])->dumpBytes = -4;
  e.dispatch(vst::effProcessEvents, 0, 0, events);
  e.run(in, out, 64);
  std::vector<SentEvent> sent = host.takeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, bytes3(0x90, 60, 90));
  events->numEvents = -3;
  e.dispatch(vst::effProcessEvents, 0, 0, events);
  e.run(in, out, 64);
  EXPECT_TRUE(host.takeSent().empty());
}

TEST_F(ShellTest, RateAndBlockChangesRebuildAtTheNextResume) {
  Effect e = make(midi_thru_patch);
  ASSERT_TRUE(e);
  TwVst& t = shell(e);
  e.resume(44100.0f, 512);
  const ug_container* first = t.app().Graph();
  ASSERT_NE(first, nullptr);
  e.suspend();
  e.resume(44100.0f, 512);  // equal values change nothing
  EXPECT_EQ(t.app().Graph(), first);
  EXPECT_EQ(t.app().Engine()->getSampleRate(), 44100.0f);
  e.suspend();
  e.resume(48000.0f, 512);
  EXPECT_NE(t.app().Graph(), nullptr);
  EXPECT_EQ(t.app().Engine()->getSampleRate(), 48000.0f);
  // A new engine's clock starts at 0 (it may be made at the old one's address).
  auto runBlock = [&e](int32_t n) {
    Buffers in = buffers(0, n), out = buffers(1, n);
    e.run(in, out, n);
  };
  runBlock(512);
  e.suspend();
  e.dispatch(vst::effSetBlockSize, 0, 64);
  e.dispatch(vst::effMainsChanged, 0, 1);
  EXPECT_EQ(t.app().Engine()->clock, 0u);
  EXPECT_LE(t.app().Engine()->getSubBlockSize(), 64);
  // Values a host must not send are ignored.
  runBlock(64);
  e.suspend();
  const TwAudioMaster* engine = t.app().Engine();
  e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 0.0f);
  e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, NAN);
  e.dispatch(vst::effSetBlockSize, 0, -1);
  e.dispatch(vst::effMainsChanged, 0, 1);
  EXPECT_EQ(t.app().Engine(), engine);
  EXPECT_EQ(t.app().Engine()->clock, 64u);
}

TEST_F(ShellTest, ResumeAndSuspendWaitForARunningBlock) {
  Effect e = make(midi_thru_patch);
  ASSERT_TRUE(e);
  TwVst& t = shell(e);
  e.resume(44100.0f, 128);
  user_message::Capture capture;
  // The audio thread sends the patch's MIDI to the host, which keeps it there.
  host.holdAudio = true;
  std::thread audio([&] {
    Buffers in = buffers(0, 128), out = buffers(1, 128);
    e.run(in, out, 128);
  });
  host.waitUntilHeld();
  ASSERT_TRUE(t.blockRunning());
  // A new rate while audio runs restarts the engine at it, but not while the block runs in it:
  // a block that outlasts the wait's bound is reported, and the resume waits for its end.
  const ug_container* graph = t.app().Graph();
  e.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
  EXPECT_EQ(capture.texts(), std::vector<CString>{u"Timeout during resume()"});
  EXPECT_TRUE(t.resumePending());
  EXPECT_EQ(t.app().Graph(), graph);
  EXPECT_FALSE(t.running());
  // GUI-side calls leave it alone while the block still runs.
  e.text(vst::effGetEffectName);
  EXPECT_TRUE(t.resumePending());
  host.release();
  audio.join();
  // The next GUI-side call finishes the resume: new graph at the new rate, running.
  e.text(vst::effGetEffectName);
  EXPECT_FALSE(t.resumePending());
  EXPECT_TRUE(t.running());
  EXPECT_EQ(t.app().Engine()->getSampleRate(), 96000.0f);

  // Suspend with a block stuck past the bound: the message; the graph stays.
  capture.clear();
  host.holdAudio = true;
  std::thread audio2([&] {
    Buffers in = buffers(0, 128), out = buffers(1, 128);
    EventBlock block;
    block.addMidi(0, 0x90, 60, 100);
    e.dispatch(vst::effProcessEvents, 0, 0, block.events());
    e.run(in, out, 128);
  });
  host.waitUntilHeld();
  e.suspend();
  EXPECT_EQ(capture.texts(), std::vector<CString>{u"Timeout during suspend()"});
  EXPECT_FALSE(t.running());
  host.release();
  audio2.join();
  EXPECT_NE(t.app().Graph(), nullptr);
  e.resume(96000.0f, 128);
  EXPECT_TRUE(t.running());
}

// A resume, a new rate while audio runs, or a suspend that meets a block in progress waits for
// it to end, however long the host's block takes (up to the bound of a block that never ends):
// no timeout message, nothing left pending, and the state is the one asked for when the call
// returns.
TEST_F(ShellTest, AStateChangeWaitsForALongBlockWithoutAnError) {
  Effect e = make(midi_thru_patch);
  ASSERT_TRUE(e);
  TwVst& t = shell(e);
  e.resume(44100.0f, 128);
  user_message::Capture capture;
  struct Case {
    const char* what;
    int32_t opcode;
    intptr_t value;
    float opt;
    bool running;
    float rate;
  };
  const Case cases[] = {
      {"resume", vst::effMainsChanged, 1, 0.0f, true, 44100.0f},
      {"a new rate", vst::effSetSampleRate, 0, 96000.0f, true, 96000.0f},
      {"suspend", vst::effMainsChanged, 0, 0.0f, false, 96000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A block that sends MIDI to the host, which keeps it inside the call until told.
    host.holdAudio = true;
    std::thread audio([&] {
      Buffers in = buffers(0, 128), out = buffers(1, 128);
      EventBlock note;
      note.addMidi(0, 0x90, 60, 100);
      e.dispatch(vst::effProcessEvents, 0, 0, note.events());
      e.run(in, out, 128);
    });
    host.waitUntilHeld();
    std::atomic<bool> returned{false};
    std::thread caller([&] {
      e.dispatch(c.opcode, 0, c.value, nullptr, c.opt);
      returned = true;
    });
    // The call has closed the gate and waits for the block (the GUI-side lock let go of).
    while (t.running()) std::this_thread::yield();
    // A block as long as a heavy patch's on a loaded machine: far longer than any number of
    // yields takes on an idle one.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned.load()) << "the call gave up on the block";
    host.release();
    caller.join();
    audio.join();
    EXPECT_TRUE(capture.texts().empty());
    EXPECT_FALSE(t.resumePending());
    EXPECT_EQ(t.running(), c.running);
    ASSERT_NE(t.app().Engine(), nullptr);
    EXPECT_EQ(t.app().Engine()->getSampleRate(), c.rate);
    // A resume left pending runs no block that a next case could hold.
    if (HasFailure()) return;
  }
}

namespace {

// Throws from its process routine while armed, as a failed allocation would.
class ug_test_thrower : public ug_base {
 public:
  static inline std::atomic<bool> armed{false};
  ug_base* create() override { return new ug_test_thrower; }
  enum Pin : int32_t { PN_OUTPUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override {
    ug_base::open();
    setProcess<&ug_test_thrower::run>();
  }

 private:
  void run(int32_t, int32_t) {
    if (armed.load()) throw std::bad_alloc();
  }
  float* out_ = nullptr;
};
constexpr PinTable<ug_test_thrower::PN_COUNT> ug_test_thrower::pinTable() {
  return pin_table<ug_test_thrower::PN_COUNT>({
      pin<&ug_test_thrower::out_>(PN_OUTPUT, u"Output", DR_OUT, u"0"),
  });
}
PinList ug_test_thrower::pinList() const { return pin_list<&ug_test_thrower::pinTable>(); }
TW_REGISTER_AUDIO_MODULE(u"Test Thrower", ug_test_thrower);

}  // namespace

TEST_F(ShellTest, ABlockThatThrowsStillEndsForTheGuiSide) {
  Effect e = make([](ProjectBuilder& b) {
    ContainerBuilder& c = b.container(u"Thrower");
    c.output(c.module(u"Test Thrower"), u"Output");
  });
  ASSERT_TRUE(e);
  TwVst& t = shell(e);
  e.resume(44100.0f, 64);
  Buffers in = buffers(0, 64), out = buffers(1, 64);
  ug_test_thrower::armed = true;
  e.run(in, out, 64);  // the host interface takes the exception
  ug_test_thrower::armed = false;
  EXPECT_FALSE(t.blockRunning());
  // Suspending does not wait for the block (nor would closing).
  user_message::Capture capture;
  e.suspend();
  EXPECT_TRUE(capture.texts().empty());
}

TEST_F(ShellTest, AFeedbackLoopIsReportedAtEveryResumeAndNoEngineRuns) {
  Effect e = make([](ProjectBuilder& b) {
    ContainerBuilder& c = b.container(u"Loop");
    CUG* first = c.module(u"VCA", u"First");
    CUG* second = c.module(u"VCA", u"Second");
    c.connect(first, u"Output", second, u"Signal");
    c.connect(second, u"Output", first, u"Signal");
    c.output(second, u"Output");
  });
  ASSERT_TRUE(e);
  user_message::Capture capture;
  e.resume();
  e.suspend();
  e.resume();
  const auto texts = capture.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_TRUE(texts[0] ==
                  u"This patch contains a FEEDBACK path (highlighed in red), Please remove.\n "
                  u"Loop.First -> Loop.Second" ||
              texts[0] ==
                  u"This patch contains a FEEDBACK path (highlighed in red), Please remove.\n "
                  u"Loop.Second -> Loop.First")
      << text::to_utf8(texts[0]);
  EXPECT_EQ(shell(e).app().Engine(), nullptr);
  Buffers in = buffers(0, 64), out = buffers(1, 64, 5.0f);
  e.run(in, out, 64);
  for (float x : out[0]) ASSERT_EQ(x, 0.0f);
}

TEST_F(ShellTest, RefreshForTheApplicationStopsAnEngineThatNoLongerRuns) {
  Effect e = make(midi_thru_patch);
  ASSERT_TRUE(e);
  TwVst& t = shell(e);
  e.resume();
  interThreadQue& queue = t.app().audioToGui().queue();
  // While the engine runs, "refr" leaves it alone.
  ASSERT_TRUE(AudioToGuiQueue::sendRefresh(queue, kDriverHandle));
  e.dispatch(vst::effEditIdle);
  EXPECT_NE(t.app().Engine(), nullptr);
  e.suspend();
  ASSERT_TRUE(AudioToGuiQueue::sendRefresh(queue, kDriverHandle));
  e.dispatch(vst::effEditIdle);
  EXPECT_EQ(t.app().Engine(), nullptr);
  EXPECT_EQ(t.app().Graph(), nullptr);
  // The next resume builds it again.
  e.resume();
  Buffers in = buffers(0, 64), out = buffers(1, 64);
  e.run(in, out, 64);
  EXPECT_EQ(host.takeSent().size(), 1u);
}

TEST_F(ShellTest, OtherRefusedGraphsSayThatTheAudioCannotStart) {
  // A polyphonic part in a container of its own feeding a shared module needs a voice mute,
  // which this build does not have.
  Effect e = make([](ProjectBuilder& b) {
    ContainerBuilder& root = b.container(u"Root");
    ContainerBuilder& voice = root.container(u"Voice");
    CUG* notes = voice.module(u"Midi to CV");
    CUG* osc = voice.module(u"Oscillator");
    voice.connect(notes, u"Pitch", osc, u"Pitch");
    IPlug* out = voice.output(osc, u"Audio Out");
    CUG* vca = root.module(u"VCA");
    root.connect(&voice.self(), out->getName(), vca, u"Signal");
    root.output(vca, u"Output");
  });
  ASSERT_TRUE(e);
  user_message::Capture capture;
  e.resume();
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].type, user_message::Type::error);
  EXPECT_EQ(capture.texts()[0].rfind(u"The audio of this patch cannot be started (", 0), 0u);
  EXPECT_EQ(shell(e).app().Engine(), nullptr);
}

TEST_F(ShellTest, AProjectWhoseConnectionJoinsTwoOutputsSaysSoAndRunsSilent) {
  // Found by fuzzing: building its graph used to put adders in front of an output without end.
  Effect e = make(files::read_file(TW_SOURCE_DIR "/tests/fuzz/corpus/project_graph/"
                                                 "regression-output-fed-like-an-input"));
  ASSERT_TRUE(e);
  user_message::Capture capture;
  e.resume();
  ASSERT_EQ(capture.messages().size(), 1u);
  EXPECT_EQ(capture.messages()[0].type, user_message::Type::error);
  EXPECT_EQ(capture.texts()[0],
            u"The audio of this patch cannot be started (a connection of the module \"Mix\" does "
            u"not lead from an output to an input).");
  EXPECT_EQ(shell(e).app().Engine(), nullptr);
  Buffers in = buffers(e.get()->numInputs, 64), out = buffers(e.get()->numOutputs, 64, 1.0f);
  e.run(in, out, 64);
  for (const auto& channel : out)
    for (float x : channel) EXPECT_EQ(x, 0.0f);
}

TEST_F(ShellTest, AModuleThisBuildCannotRunIsNamed) {
  // Any built-in type whose audio class is not in this build.
  CString missing;
  for (const auto& [id, type] : ModuleRegistry::instance().types())
    if (type->GetAudioSide() == Module_Info::AudioSide::notBuilt &&
        type->GetDocFactory() == &create_CUG) {
      missing = type->GetUniqueId();
      break;
    }
  if (missing.empty()) GTEST_SKIP() << "every built-in module type runs in this build";
  Effect e = make([&](ProjectBuilder& b) {
    ContainerBuilder& c = b.container(u"Fx");
    CUG* vca = c.module(u"VCA");
    c.output(vca, u"Output");
    c.module(missing);
  });
  ASSERT_TRUE(e);
  user_message::Capture capture;
  e.resume();
  EXPECT_EQ(capture.texts(), std::vector<CString>{u"This patch uses the module \"" + missing +
                                                  u"\", which this version cannot run."});
  EXPECT_EQ(shell(e).app().Engine(), nullptr);
}

TEST_F(ShellTest, AModulesMessageReachesTheUserAfterItsTitle) {
  // Two note sources in one container share its voices: the second one built says so.
  Effect e = make([](ProjectBuilder& b) {
    ContainerBuilder& c = b.container(u"Keys");
    CUG* first = c.module(u"Midi to CV", u"Upper");
    CUG* second = c.module(u"Midi to CV", u"Lower");
    c.input(first, u"MIDI In");
    c.input(second, u"MIDI In");
    CUG* mix = c.module(u"Voice Combiner");
    c.connect(first, u"Gate", mix, u"In");
    c.connect(second, u"Gate", mix, u"In");
    c.output(mix, u"Out");
  });
  ASSERT_TRUE(e);
  user_message::Capture capture;
  e.resume();
  Buffers in = buffers(0, 512), out = buffers(1, 512);
  e.run(in, out, 512);
  e.dispatch(vst::effEditIdle);
  const auto texts = capture.texts();
  // Each voice built with both says it (every clone of the second source does), each time after
  // the module's path in the patch.
  ASSERT_FALSE(texts.empty());
  const CString said =
      u" : You have several 'MIDI to CV', 'Soundfont Player', or 'Drum Trigger' modules together. "
      u"Put each in it's own container.";
  for (const CString& t : texts)
    EXPECT_TRUE(t == u"/Keys/Upper" + said || t == u"/Keys/Lower" + said) << text::to_utf8(t);
  // The patch runs with the first source as the head of each voice.
  EventBlock block;
  block.addMidi(0, 0x90, 69, 100);
  e.dispatch(vst::effProcessEvents, 0, 0, block.events());
  e.run(in, out, 512);
  EXPECT_EQ(out[0].back(), 1.0f);
}
