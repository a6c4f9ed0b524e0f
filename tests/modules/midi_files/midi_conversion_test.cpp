// "Controllers", "KeyBoard", "MIDI Monitor" and "Trigger to MIDI": MIDI to voltages and back,
// key presses to notes, and the monitor's lines, played through small graphs on the bench.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/audio_to_gui_queue.h"
#include "engine/message_stream.h"
#include "modules/midi_files/ug_cv_midi.h"
#include "modules/midi_files/ug_midi_controllers.h"
#include "modules/midi_files/ug_midi_keyboard.h"
#include "modules/midi_files/ug_midi_monitor.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Bytes = std::vector<uint8_t>;
using C = ug_midi_controllers;

// ---------------------------------------------------------------------------- Controllers

struct ControllerCase {
  const char* what;
  int16_t types[4];
  // Counted from 0, so 1 is channel 2; -1 takes every channel.
  int16_t channel;
  std::vector<Bytes> messages;  // 10 samples apart
  int32_t output;
  // Compared exactly, so the table writes fractions instead of rounded decimals.
  float expected;
};

const ControllerCase kControllerCases[] = {
    {"bend centre", {1, 2, 3, 4}, -1, {{0xE0, 0x7F, 0x7F}, {0xE0, 0x00, 0x40}}, C::PN_BENDER, 0.0f},
    {"bend top", {1, 2, 3, 4}, -1, {{0xE0, 0x7F, 0x7F}}, C::PN_BENDER, 8191.0f / 8192.0f},
    {"bend bottom", {1, 2, 3, 4}, -1, {{0xE0, 0x00, 0x00}}, C::PN_BENDER, -1.0f},
    {"pressure 127 is 10 V", {1, 2, 3, 4}, -1, {{0xD0, 127}}, C::PN_AFTERTOUCH, 1.0f},
    {"controller 1 at 127", {1, 2, 3, 4}, -1, {{0xB0, 1, 127}}, C::PN_CONTROLLER1, 1.0f},
    {"then its low bits",
     {1, 2, 3, 4},
     -1,
     {{0xB0, 1, 127}, {0xB0, 33, 127}},
     C::PN_CONTROLLER1,
     16383.0f / 16256.0f},
    {"volume takes 39 as low bits",
     {7, 2, 3, 4},
     -1,
     {{0xB0, 7, 100}, {0xB0, 39, 5}},
     C::PN_CONTROLLER1,
     (100 * 128 + 5) / 16256.0f},
    {"40 ignores 72",
     {40, 2, 3, 4},
     -1,
     {{0xB0, 40, 10}, {0xB0, 72, 127}},
     C::PN_CONTROLLER1,
     10 * 128 / 16256.0f},
    {"fourth pin follows its own",
     {1, 2, 3, 11},
     -1,
     {{0xB0, 11, 64}, {0xB0, 1, 127}},
     C::PN_CONTROLLER4,
     64 * 128 / 16256.0f},
    {"two pins on one controller",
     {5, 5, 3, 4},
     -1,
     {{0xB0, 5, 64}},
     C::PN_CONTROLLER2,
     64 * 128 / 16256.0f},
    {"<none> follows no controller",
     {-1, 2, 3, 4},
     -1,
     {{0xB0, 31, 127}, {0xB0, 127, 127}},
     C::PN_CONTROLLER1,
     0.0f},
    {"channel 2 ignores channel 1", {1, 2, 3, 4}, 1, {{0xB0, 1, 127}}, C::PN_CONTROLLER1, 0.0f},
    {"channel 2 takes channel 2", {1, 2, 3, 4}, 1, {{0xB1, 1, 127}}, C::PN_CONTROLLER1, 1.0f},
    {"short bend reads its missing byte as 0",
     {1, 2, 3, 4},
     -1,
     {{0xE0, 0x10}},
     C::PN_BENDER,
     -1.0f + 16.0f / 8192.0f},
};

TEST(Controllers, ConvertsPressureBendAndChosenControllers) {
  for (const ControllerCase& c : kControllerCases) {
    ModuleTestBench bench(44100, 64);
    // Creating the module by its id also tests its registration; the cast gives null if the id
    // belongs to another type.
    auto* m = dynamic_cast<C*>(bench.addById(u"Controllers"));
    ASSERT_NE(m, nullptr);
    // Relies on the four type pins having consecutive numbers, as the loop over the outputs below
    // does for theirs.
    for (int32_t i = 0; i < 4; ++i) bench.setEnum(0, m, C::PN_TYPE1 + i, c.types[i]);
    bench.setEnum(0, m, C::PN_CHANNEL, c.channel);
    for (int32_t o = C::PN_AFTERTOUCH; o <= C::PN_CONTROLLER4; ++o) bench.capture(m, o);
    uint32_t t = 5;
    // The time goes up before each message is sent: the first is at 15, the second at 25, while
    // the ramp of the first still runs.
    for (const Bytes& b : c.messages) bench.sendMidi(t += 10, m, C::PN_MIDI_IN, b);
    bench.run(4096);
    // The ramp takes 735 samples, so the last of 4096 is long settled. The exact comparison
    // demands that the ramp ends on its target and not on a sum of rounded steps.
    EXPECT_EQ(bench.samples(m, c.output).back(), c.expected) << c.what;
    EXPECT_TRUE(bench.isSleeping(m)) << c.what;
  }
}

TEST(Controllers, RampsOverASixtiethOfASecondThenSleeps) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new C);
  bench.capture(m, C::PN_CONTROLLER1);
  bench.capture(m, C::PN_AFTERTOUCH);
  bench.sendMidi(100, m, C::PN_MIDI_IN, {0xB0, 1, 127});
  bench.run(1000);
  const std::vector<float>& s = bench.samples(m, C::PN_CONTROLLER1);
  EXPECT_EQ(s[99], 0.0f);
  // The step is 1 / 735, as 44100 / 60 = 735, and it is already added at the message's own sample:
  // sample i holds (i - 99) / 735, so 466 holds 367 / 735 and 834 holds 735 / 735.
  EXPECT_NEAR(s[100], 1.0f / 735.0f, 1e-6f);    // the first step at the message
  EXPECT_NEAR(s[466], 367.0f / 735.0f, 1e-4f);  // half-way
  EXPECT_LT(s[833], 1.0f);
  EXPECT_EQ(s[834], 1.0f);  // 735 samples after the message
  // Each sample must be higher than the one before, arrival included: a plateau or a jump back
  // would fail here even if the points checked above were right.
  for (size_t i = 101; i < 835; ++i) ASSERT_GT(s[i], s[i - 1]) << i;
  const auto states = bench.states(m, C::PN_CONTROLLER1);
  ASSERT_FALSE(states.empty());
  // The output is reported static at the very sample that reaches the target; modules behind it
  // depend on this to know that the value no longer changes.
  EXPECT_EQ(states.back(), std::make_pair(834u, static_cast<int32_t>(ST_STATIC)));
  // One ST_RUN at the message: the start of the ramp is reported once, not again for every block.
  EXPECT_EQ(
      std::count(states.begin(), states.end(), std::make_pair(100u, static_cast<int32_t>(ST_RUN))),
      1);
  bench.run(128);
  EXPECT_TRUE(bench.isSleeping(m));  // a sub-block after the arrival
  // A second message while ramping starts a new ramp from where the output is.
  bench.sendMidi(1300, m, C::PN_MIDI_IN, {0xD0, 127});
  // The first ramp has made 100 of its 735 steps by now, so the way back starts from 100 / 735 and
  // not from 1.
  bench.sendMidi(1400, m, C::PN_MIDI_IN, {0xD0, 0});
  bench.run(2000);
  const std::vector<float>& a = bench.samples(m, C::PN_AFTERTOUCH);
  EXPECT_NEAR(a[1399], 100.0f / 735.0f, 1e-4f);
  EXPECT_LT(a[1401], a[1400]);
  // The new ramp again takes the full 735 samples, although its way is shorter: it starts at 1400
  // and reaches 0 at 2134.
  EXPECT_GT(a[1400 + 733], 0.0f);
  EXPECT_EQ(a[1400 + 734], 0.0f);
  EXPECT_TRUE(bench.isSleeping(m));
}

TEST(Controllers, RampLengthFollowsTheSampleRate) {
  ModuleTestBench bench(96000, 64);
  auto* m = bench.add(new C);
  bench.capture(m, C::PN_BENDER);
  // The bend goes from 0 to -1, so this also covers a ramp that falls. At 96 kHz it takes 96000 /
  // 60 = 1600 samples, 0 to 1599.
  bench.sendMidi(0, m, C::PN_MIDI_IN, {0xE0, 0, 0});
  bench.run(2000);
  const auto& s = bench.samples(m, C::PN_BENDER);
  EXPECT_GT(s[1598], -1.0f);
  EXPECT_EQ(s[1599], -1.0f);  // 1600 samples
}

// ---------------------------------------------------------------------------- KeyBoard

void notify(ModuleTestBench& bench, ug_base* m, uint32_t time, int32_t code, int32_t value) {
  // Puts the event straight on the module with a time of its choice, past the panel's queue, so a
  // test can place several keys at exact samples of one sub-block.
  m->addEvent(bench.master().eventPool().allocate(time, UET_UI_NOTIFY, code, value), true);
}

TEST(KeyBoard, KeysFromThePanelBecomeNotesOnTheChannel) {
  ModuleTestBench bench(44100, 64);
  auto* kb = dynamic_cast<ug_midi_keyboard*>(bench.addById(u"KeyBoard"));
  ASSERT_NE(kb, nullptr);
  bench.capture(kb, ug_midi_keyboard::PN_MIDI_OUT);
  // Lets the module fall asleep first, so the key that follows also has to wake it.
  bench.run(64);
  EXPECT_TRUE(bench.isSleeping(kb));
  // The panel's road: a "noti" message through the panel-to-audio queue.
  kb->queueUiNotify(UN_KEY_DOWN, 60);
  bench.run(64);
  kb->queueUiNotify(UN_KEY_UP, 60);
  bench.run(64);
  const auto& got = bench.events(kb, ug_midi_keyboard::PN_MIDI_OUT);
  ASSERT_EQ(got.size(), 2u);
  // The panel sends only a key number; the velocities, 90 for a note-on and 64 for a note-off,
  // come from the module.
  EXPECT_EQ(got[0].bytes, Bytes({0x90, 60, 90}));
  EXPECT_EQ(got[1].bytes, Bytes({0x80, 60, 64}));
  EXPECT_TRUE(bench.isSleeping(kb));
}

TEST(KeyBoard, ChannelKeyRangeAndOrderWithinOneSubBlock) {
  ModuleTestBench bench(44100, 64);
  auto* kb = bench.add(new ug_midi_keyboard);
  bench.capture(kb, ug_midi_keyboard::PN_MIDI_OUT);
  // Channels count from 0, so 15 gives the status bytes 0x9F and 0x8F below.
  bench.setEnum(0, kb, ug_midi_keyboard::PN_CHANNEL, 15);  // "16"
  // Ends the first sub-block, so all the events from 70 to 101 fall into the second, samples 64 to
  // 127.
  bench.run(64);
  notify(bench, kb, 70, UN_KEY_DOWN, 200);  // cut to 200 & 0x7F = 72
  // At the same time as the key before it: the two must leave in the order they came.
  notify(bench, kb, 70, UN_KEY_DOWN, 61);
  notify(bench, kb, 90, UN_KEY_UP, -5);  // ignored
  notify(bench, kb, 100, UN_KEY_UP, 61);
  notify(bench, kb, 101, 99, 61);  // not a key code
  bench.run(64);
  const auto& got = bench.events(kb, ug_midi_keyboard::PN_MIDI_OUT);
  // Of the five events two send nothing: the negative key and the unknown code.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].time, 70u);
  EXPECT_EQ(got[0].bytes, Bytes({0x9F, 72, 90}));
  EXPECT_EQ(got[1].time, 70u);
  EXPECT_EQ(got[1].bytes, Bytes({0x9F, 61, 90}));
  EXPECT_EQ(got[2].time, 100u);
  EXPECT_EQ(got[2].bytes, Bytes({0x8F, 61, 64}));
}

// ---------------------------------------------------------------------------- MIDI Monitor

// Collects the "prnt" texts the audio side sends.
class PrintLog : public interThreadQueUser {
 public:
  void onQueMessage(int32_t handle, int32_t id, my_input_stream& s) override {
    // The queue carries other messages as well; only texts are read.
    if (id != msg_id::prnt) return;
    CString text;
    s.readString(text);
    std::string narrow;
    // Cuts each character to one byte, which is enough because the monitor's expected lines are
    // plain ASCII.
    for (char16_t c : text) narrow += static_cast<char>(c);
    lines.push_back(narrow);
  }
  std::vector<std::string> lines;
};

struct MonitorCase {
  const char* what;
  // In samples; the test also starts the bench's clock near it.
  uint32_t time;
  Bytes message;
  const char* line;
};

// The time is minutes, seconds and left-over samples: 66150 = 44100 + 22050 shows 0:01+22050, and
// 3661 s shows 61:01. Channels count from 1, so 0xEF is C16. A message that starts with a data
// byte still takes its channel from the low four bits: 0x05 shows C 6. In the row with the cut
// name, the 20 characters include the dash and the space before it. The padding and the line end
// are compared too.
const MonitorCase kMonitorCases[] = {
    {"note-on", 66150, {0x90, 60, 100}, "0:01+22050 C 1 Note On  ( 60,100)\n"},
    {"velocity 0 is a note-off", 0, {0x90, 60, 0}, "0:00+00000 C 1 Note Off ( 60,  0)\n"},
    {"note-off", 10, {0x85, 1, 64}, "0:00+00010 C 6 Note Off (  1, 64)\n"},
    {"bend centre on 16", 0, {0xEF, 0x00, 0x40}, "0:00+00000 C16 Bender (000) 0.000\n"},
    {"bend bottom", 0, {0xE0, 0x00, 0x00}, "0:00+00000 C 1 Bender (-8192) -1.000\n"},
    {"program 0 shows 1", 0, {0xC0, 0}, "0:00+00000 C 1 Prg change (  1)\n"},
    {"pressure", 0, {0xD2, 7}, "0:00+00000 C 3 Channel Pressure (  7)\n"},
    {"poly pressure", 0, {0xA0, 60, 7}, "0:00+00000 C 1 Poly After-touch (60, 7)\n"},
    {"named controller", 0, {0xB0, 1, 64}, "0:00+00000 C 1 CC1 64 - Mod Wheel\n"},
    {"long name cut to 20", 0, {0xB0, 16, 3}, "0:00+00000 C 1 CC16 3 - General Purpose Sl\n"},
    {"unnamed controller", 0, {0xB0, 3, 5}, "0:00+00000 C 1 CC3 5 3\n"},
    {"sysex of 12 bytes",
     0,
     {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7},
     "0:00+00000 SYSEX F0 01 02 03 04 05 06 07 08 09...\n"},
    {"short sysex", 0, {0xF0, 0x7E, 0xF7}, "0:00+00000 SYSEX F0 7E F7\n"},
    {"clock", 0, {0xF8}, "0:00+00000 CLOCK\n"},
    {"start", 0, {0xFA}, "0:00+00000 CLOCK - Start\n"},
    {"continue", 0, {0xFB}, "0:00+00000 CLOCK - Continue\n"},
    {"stop", 0, {0xFC}, "0:00+00000 CLOCK - Stop\n"},
    {"other system", 0, {0xFE}, "0:00+00000 SYSTEM (fe)\n"},
    {"data byte first", 0, {0x05, 1, 2}, "0:00+00000 C 6 Zeros bytes!\n"},
    {"short note-on reads missing bytes as 0", 0, {0x90}, "0:00+00000 C 1 Note Off (  0,  0)\n"},
    {"minutes go past 59", 44100u * 3661u + 5u, {0xF8}, "61:01+00005 CLOCK\n"},
};

TEST(MidiMonitor, OneLinePerMessage) {
  for (const MonitorCase& c : kMonitorCases) {
    // Declared before the bench and so destroyed after it, because the bench's host keeps a
    // pointer to this queue.
    AudioToGuiQueue gui;
    ModuleTestBench bench(44100, 64);
    bench.host().guiQueue = &gui.queue();
    // Starts at the last multiple of 64 not above the message's time: 66150 gives 66112. Without
    // it the case at 61 minutes would have to render some 161 million samples first.
    bench.startClock = c.time - c.time % 64;
    auto* m = dynamic_cast<ug_midi_monitor*>(bench.addById(u"MIDI Monitor"));
    ASSERT_NE(m, nullptr);
    bench.sendMidi(c.time, m, ug_midi_monitor::PN_MIDI_IN, c.message);
    // Two sub-blocks: the message falls into the first, which leaves the second for the module to
    // fall asleep.
    bench.run(128);
    PrintLog log;
    gui.poll(log);
    // The module sends "Sound ON" before the first message's line, so each case gives two texts.
    ASSERT_EQ(log.lines.size(), 2u) << c.what;
    EXPECT_EQ(log.lines[0], "Sound ON");
    EXPECT_EQ(log.lines[1], c.line) << c.what;
    EXPECT_TRUE(bench.isSleeping(m)) << c.what;
  }
}

TEST(MidiMonitor, ChannelFiltersChannelMessagesOnly) {
  AudioToGuiQueue gui;
  ModuleTestBench bench(44100, 64);
  bench.host().guiQueue = &gui.queue();
  auto* m = bench.add(new ug_midi_monitor);
  bench.setEnum(0, m, ug_midi_monitor::PN_CHANNEL, 1);  // "2"
  bench.sendMidi(1, m, ug_midi_monitor::PN_MIDI_IN, {0x90, 60, 100});
  bench.sendMidi(2, m, ug_midi_monitor::PN_MIDI_IN, {0x91, 61, 100});
  bench.sendMidi(3, m, ug_midi_monitor::PN_MIDI_IN, {0xF8});
  bench.run(64);
  PrintLog log;
  gui.poll(log);
  // The note on channel 1 is missing; the clock has no channel and passes any filter.
  EXPECT_EQ(log.lines, std::vector<std::string>({"Sound ON", "0:00+00002 C 2 Note On  ( 61,100)\n",
                                                 "0:00+00003 CLOCK\n"}));
}

// ---------------------------------------------------------------------------- Trigger to MIDI

struct CvCase {
  const char* what;
  // In the engine's scale, where 1.0 is 10 V.
  float pitch, velocity;
  // Scale 0 is 1 V/oct. Channels count from 0, and -1 is "All".
  int16_t scale, channel;
  Bytes on;
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();

// At 1 V/oct, 0.5 is 5 V and note 69, with 12 notes a volt: 0.55 gives 75. The result is rounded,
// so 69.4 gives 69. At 1 V/kHz the fraction is cut instead: 430 Hz lies at about 68.6 and gives
// 68. Velocity is cut as well, 0.5 * 127 = 63.5 to 63, and is at least 1, because a note-on with
// velocity 0 means note-off. Notes are held to 0 to 127.
const CvCase kCvCases[] = {
    {"defaults", 0.5f, 0.5f, 0, 0, {0x90, 69, 63}},
    {"velocity 0 V gives 1", 0.5f, 0.0f, 0, 0, {0x90, 69, 1}},
    {"velocity 10 V gives 127", 0.5f, 1.0f, 0, 0, {0x90, 69, 127}},
    {"velocity above 10 V gives 127", 0.5f, 3.0f, 0, 0, {0x90, 69, 127}},
    {"velocity no number gives 1", 0.5f, kNaN, 0, 0, {0x90, 69, 1}},
    {"5.5 V is note 75", 0.55f, 0.5f, 0, 0, {0x90, 75, 63}},
    {"rounded to the nearest note", 0.5f + 0.4f / 120.0f, 0.5f, 0, 0, {0x90, 69, 63}},
    {"above note 127", 1.5f, 0.5f, 0, 0, {0x90, 127, 63}},
    {"below note 0", -1.0f, 0.5f, 0, 0, {0x90, 0, 63}},
    {"450 Hz is 69 at 1 V/kHz", 0.045f, 0.5f, 1, 0, {0x90, 69, 63}},
    {"430 Hz is 68, not the nearer 69", 0.043f, 0.5f, 1, 0, {0x90, 68, 63}},
    {"0 V at 1 V/kHz is note 0", 0.0f, 0.5f, 1, 0, {0x90, 0, 63}},
    {"negative at 1 V/kHz is note 0", -0.2f, 0.5f, 1, 0, {0x90, 0, 63}},
    {"no number at 1 V/kHz is note 0", kNaN, 0.5f, 1, 0, {0x90, 0, 63}},
    {"no number at 1 V/oct is note 0", kNaN, 0.5f, 0, 0, {0x90, 0, 63}},
    {"any scale but 0 is 1 V/kHz", 0.045f, 0.5f, 7, 0, {0x90, 69, 63}},
    {"channel 16", 0.5f, 0.5f, 0, 15, {0x9F, 69, 63}},
    {"All sends on channel 1", 0.5f, 0.5f, 0, -1, {0x90, 69, 63}},
};

TEST(TriggerToMidi, GateEdgesSendTheNoteAndItsNoteOff) {
  for (const CvCase& c : kCvCases) {
    ModuleTestBench bench(44100, 64);
    auto* m = dynamic_cast<ug_cv_midi*>(bench.addById(u"Trigger to MIDI"));
    ASSERT_NE(m, nullptr);
    bench.capture(m, ug_cv_midi::PN_MIDI_OUT);
    bench.setStatic(0, m, ug_cv_midi::PN_PITCH, c.pitch);
    bench.setStatic(0, m, ug_cv_midi::PN_VELOCITY, c.velocity);
    bench.setEnum(0, m, ug_cv_midi::PN_FREQ_SCALE, c.scale);
    bench.setEnum(0, m, ug_cv_midi::PN_CHANNEL, c.channel);
    // Starts the gate low, so that the level at 10 is a rising edge.
    bench.setStatic(0, m, ug_cv_midi::PN_GATE, 0.0f);
    bench.setStatic(10, m, ug_cv_midi::PN_GATE, 0.5f);
    bench.setStatic(30, m, ug_cv_midi::PN_PITCH, 0.7f);  // sends nothing while the gate is high
    bench.setStatic(50, m, ug_cv_midi::PN_GATE, 0.0f);
    bench.run(256);
    const auto& got = bench.events(m, ug_cv_midi::PN_MIDI_OUT);
    ASSERT_EQ(got.size(), 2u) << c.what;
    EXPECT_EQ(got[0].time, 10u);
    EXPECT_EQ(got[0].bytes, c.on) << c.what;
    EXPECT_EQ(got[1].time, 50u);
    // Taking 0x10 from the status turns a note-on into a note-off on the same channel. The key is
    // that of the note-on, although the pitch has meanwhile moved to 0.7, which would be note 93:
    // a note-off for another key would leave the first note sounding.
    const Bytes off = {static_cast<uint8_t>(c.on[0] - 0x10), c.on[1], 64};
    EXPECT_EQ(got[1].bytes, off) << c.what;
    EXPECT_TRUE(bench.isSleeping(m)) << c.what;
  }
}

TEST(TriggerToMidi, AStreamingGateSendsAtTheCrossingSamples) {
  ModuleTestBench bench(44100, 64);
  auto* m = bench.add(new ug_cv_midi);
  bench.capture(m, ug_cv_midi::PN_MIDI_OUT);
  // Crossings at 20 (up) and 41 (down) in one block, then 0 V exactly and no number: low.
  bench.setStream(0, m, ug_cv_midi::PN_GATE, [](uint32_t t) {
    // Falls from 0.3 to 0.1 without reaching 0, so the gate stays high through sample 40; a
    // changing level alone must not send a second note.
    if (t >= 20 && t <= 40) return 0.3f - 0.01f * static_cast<float>(t - 20);  // 0.1 at 40
    if (t >= 100 && t < 110) return 0.0f;
    // Every ordered comparison with NaN is false, so a test for a level above 0 takes it as low.
    if (t >= 110 && t < 120) return std::numeric_limits<float>::quiet_NaN();
    // High for a single sample: the note-on at 130 and the note-off at 131 must both be sent.
    if (t == 130) return 1e-30f;
    return -0.2f;
  });
  bench.run(192);
  const auto& got = bench.events(m, ug_cv_midi::PN_MIDI_OUT);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].time, 20u);
  EXPECT_EQ(got[0].bytes, Bytes({0x90, 69, 63}));
  EXPECT_EQ(got[1].time, 41u);
  EXPECT_EQ(got[1].bytes, Bytes({0x80, 69, 64}));
  EXPECT_EQ(got[2].time, 130u);  // the smallest level above 0 is high
  EXPECT_EQ(got[3].time, 131u);
  // The gate is low but still streams, so the module has to stay awake to see the next crossing.
  EXPECT_FALSE(bench.isSleeping(m));
  // The gate stops streaming at 0 V: low, nothing sent, asleep.
  bench.setStatic(200, m, ug_cv_midi::PN_GATE, 0.0f);
  bench.run(256);
  EXPECT_EQ(got.size(), 4u);
  EXPECT_TRUE(bench.isSleeping(m));
}

}  // namespace
