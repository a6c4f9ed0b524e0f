// The patch automator turning MIDI into automation, and the automation output turning parameter
// values into MIDI, measured on a small graph.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/tw_audio_master.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/ug_patch_automator.h"
#include "patch/ug_patch_automator_out.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

// An automator with an audio-side patch manager whose parameters (range 0..1, so the stored
// value is the normalised one) are filed under automation ids.
class AutomatorRig {
 public:
  // Joins the automator and the manager by hand on the bench's root container, so that parameters
  // created through the manager can be driven by MIDI without a document.
  AutomatorRig() {
    automator = bench.add(new ug_patch_automator);
    manager = new audio_patch_manager(&bench.root());
    bench.root().patchManager = manager;
    bench.root().patchAutomator = automator;
    bench.sendMidi(0, automator, 1, {0xFE});  // drives the MIDI input (active sensing is ignored)
    // Time 0 is taken by the active sensing message, so the messages of the tests start after it.
    time = 8;
  }
  // Slots start at -1, outside the 0..1 range, so a test can tell a slot that was never written
  // from one that received 0. Type 22 has to create a float parameter, because the cast is
  // unchecked. A polyphonic parameter gets 128 slots, one for each MIDI key.
  dsp_patch_parameter_float* parameter(int32_t id, bool polyphonic = false) {
    auto* p = static_cast<dsp_patch_parameter_float*>(manager->createParameterOfType(22));
    p->setPolyphonic(polyphonic, false);
    p->allocateStorage(1, polyphonic ? 128 : 1);
    p->setAllSlots(u"-1");
    p->metadata().minimum = 0.0f;
    p->metadata().maximum = 1.0f;
    p->setAutomationId(id);
    return p;
  }
  // Messages are spaced eight samples apart, so they arrive in the order written; sequences that
  // select a parameter number before its data entry depend on this.
  void midi(std::vector<uint8_t> bytes) {
    bench.sendMidi(time, automator, 1, std::move(bytes));
    time += 8;
  }
  void run() { bench.run(256); }

  ModuleTestBench bench;
  ug_patch_automator* automator;
  audio_patch_manager* manager;
  uint32_t time = 0;
};

// For a polyphonic parameter the slot is the key number; the others have slot 0 alone.
float value(dsp_patch_parameter_float* p, int32_t voice = 0) { return p->value(voice, 0); }

// The divisor 16256 is 127 × 128, so a controller at 127 gives exactly 1.0 although no low half
// was sent.
TEST(PatchAutomator, ControllersGiveTheirNormalisedValues) {
  AutomatorRig r;
  auto* volume = r.parameter(0x02000007);
  auto* cutoff = r.parameter(0x0200004A);
  auto* modLsb = r.parameter(0x02000001);
  r.bench.start();
  r.midi({0xB0, 7, 127});
  r.midi({0xB5, 74, 64});  // any channel is converted
  r.midi({0xB0, 1, 64});
  // Controller 33 is 1 + 32, so it refines the value already held for controller 1: (64 × 128 +
  // 64) / 16256 is about 0.508.
  r.midi({0xB0, 33, 64});  // the low half of controller 1
  r.run();
  EXPECT_FLOAT_EQ(value(volume), 1.0f);
  EXPECT_FLOAT_EQ(value(cutoff), 64.0f * 128.0f / 16256.0f);
  EXPECT_FLOAT_EQ(value(modLsb), (64.0f * 128.0f + 64.0f) / 16256.0f);
}

TEST(PatchAutomator, RegisteredAndNonRegisteredParametersDecodeDataEntry) {
  AutomatorRig r;
  auto* rpn0 = r.parameter(0x03000000);
  // The parameter number is the high part × 128 plus the low part: 1 from controller 99 and 2 from
  // controller 98 give 130.
  auto* nrpn = r.parameter(0x04000000 + 130);
  r.bench.start();
  // Controllers 101 and 100 select the number and controller 6 then carries its value, so the
  // selection must come first. The divisor here is 16383, the 14-bit maximum: 256 / 16383 is about
  // 0.0156.
  r.midi({0xB0, 101, 0});
  r.midi({0xB0, 100, 0});
  r.midi({0xB0, 6, 2});
  r.run();
  EXPECT_FLOAT_EQ(value(rpn0), 2.0f * 128.0f / 16383.0f);
  r.midi({0xB0, 99, 1});
  r.midi({0xB0, 98, 2});
  r.midi({0xB0, 6, 10});
  // Controller 38 adds the low half to the value from controller 6: 10 × 128 + 5 is 1285.
  r.midi({0xB0, 38, 5});
  r.run();
  EXPECT_FLOAT_EQ(value(nrpn), (10.0f * 128.0f + 5.0f) / 16383.0f);
}

TEST(PatchAutomator, NotesGiveGatePitchAndVelocitiesPerKey) {
  AutomatorRig r;
  auto* gate = r.parameter(0x14000000, true);
  auto* pitch = r.parameter(0x07000000, true);
  auto* velocityOn = r.parameter(0x15000000, true);
  auto* velocityOff = r.parameter(0x16000000, true);
  r.bench.start();
  r.midi({0x90, 60, 100});
  r.run();
  EXPECT_FLOAT_EQ(value(gate, 60), 1.0f);
  // Pitch follows 1 V per octave with key 69 at 5 V. Key 60 is nine semitones lower, 9 / 12 = 0.75
  // V, and the resulting 4.25 V is stored as 0.425.
  EXPECT_FLOAT_EQ(value(pitch, 60), (5.0f - 0.75f) * 0.1f);
  EXPECT_FLOAT_EQ(value(velocityOn, 60), 100.0f / 127.0f);
  EXPECT_FLOAT_EQ(value(gate, 61), -1.0f) << "other keys keep their slots";
  r.midi({0x90, 60, 0});  // a note-on of velocity 0 ends the note
  r.run();
  EXPECT_FLOAT_EQ(value(gate, 60), 0.0f);
  // The release velocity is the note-on's own 0, not a middle default, and differs from the -1 of
  // an untouched slot.
  EXPECT_FLOAT_EQ(value(velocityOff, 60), 0.0f);
  r.midi({0x90, 64, 90});
  r.midi({0xB0, 123, 0});  // all notes off releases every key and goes on as a controller
  // This parameter is created after its message was queued but before run() delivers it, so it
  // still receives the value. 0x7B is 123.
  auto* allOff = r.parameter(0x0200007B);
  r.run();
  EXPECT_FLOAT_EQ(value(gate, 64), 0.0f);
  // Key 127 was never pressed, yet it gets a release velocity of 0.5, so the release is not
  // limited to sounding keys.
  EXPECT_FLOAT_EQ(value(velocityOff, 127), 0.5f);
  EXPECT_FLOAT_EQ(value(allOff), 0.0f);
}

TEST(PatchAutomator, BenderAndSystemExclusiveValues) {
  AutomatorRig r;
  auto* bender = r.parameter(0x06000000);
  auto* sysex = r.parameter(0x05000000);
  r.bench.start();
  // The low seven bits come first: 0 + 64 × 128 is 8192, the bender's centre, which lands just
  // above 0.5.
  r.midi({0xE0, 0, 64});
  r.midi({0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x66, 0x0C, 0xF7});
  r.run();
  EXPECT_FLOAT_EQ(value(bender), 8192.0f / 16383.0f);
  EXPECT_FLOAT_EQ(value(sysex), 0x66 / 255.0f) << "the third-last byte";
  // Messages too short for the fields they would be read from change nothing.
  r.midi({0xF0});
  // The third-last byte of this message is the 0xF0 itself, which would give 240 / 255 if it were
  // taken as the value.
  r.midi({0xF0, 0x41, 0xF7});
  r.midi({0xF0, 0x00});
  r.midi({0xF0, 0x7F, 0x7F, 0x0A});
  r.run();
  EXPECT_FLOAT_EQ(value(sysex), 0x66 / 255.0f);
}

TEST(PatchAutomator, MidiLearnFilesTheArmedParameterUnderTheFirstController) {
  AutomatorRig r;
  auto* learned = r.parameter(-1);
  auto* other = r.parameter(0x02000005);
  // The id -2 arms learning instead of naming a controller; the first controller that arrives then
  // supplies the real id and disarms it.
  r.manager->assignController(learned, -2);
  r.bench.start();
  r.midi({0xB0, 7, 127});
  r.run();
  EXPECT_EQ(learned->automationId(), 0x02000007);
  EXPECT_EQ(r.manager->learnArmed(), nullptr);
  EXPECT_FLOAT_EQ(value(learned), 1.0f) << "the learned parameter follows the same message";
  r.midi({0xB0, 7, 64});
  r.run();
  EXPECT_FLOAT_EQ(value(learned), 64.0f * 128.0f / 16256.0f);
  EXPECT_FLOAT_EQ(value(other), -1.0f);
  // A new assignment replaces the old one.
  r.manager->assignController(learned, 0x02000005);
  r.midi({0xB0, 7, 0});
  r.midi({0xB0, 5, 127});
  r.run();
  EXPECT_FLOAT_EQ(value(learned), 1.0f);
}

TEST(PatchAutomator, PolyphonicParameterLearnedFromANoteAnswersEveryKey) {
  AutomatorRig r;
  auto* velocity = r.parameter(-1, true);
  r.manager->assignController(velocity, -2);
  r.bench.start();
  r.midi({0xA0, 60, 127});  // polyphonic aftertouch of key 60
  r.run();
  // The learned id holds the kind 0x17 and the key 0x3C, which is 60. Even so, the polyphonic
  // parameter also follows key 62, into slot 62.
  EXPECT_EQ(velocity->automationId(), 0x1700003C);
  r.midi({0xA0, 62, 127});
  r.run();
  EXPECT_FLOAT_EQ(value(velocity, 60), 1.0f);
  EXPECT_FLOAT_EQ(value(velocity, 62), 1.0f);
}

// ---- the automation output ----

class OutputRig {
 public:
  // The output and its automator are joined before the start, and a first block runs, so the tests
  // send from modules that are already open.
  OutputRig() {
    output = bench.add(new ug_patch_automator_out);
    automator = bench.add(new ug_patch_automator);
    output->automator = automator;
    bench.capture(output, 2);
    bench.start();
    bench.run(64);
  }
  // Tests send between runs; another 64 samples carry those messages to the captured plug before
  // its events are read.
  std::vector<std::vector<uint8_t>> sent() {
    bench.run(64);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& e : bench.events(output, 2)) out.push_back(e.bytes);
    return out;
  }
  ModuleTestBench bench;
  ug_patch_automator_out* output;
  ug_patch_automator* automator;
};

using Bytes = std::vector<std::vector<uint8_t>>;

TEST(AutomationOutput, ControllersRegisteredParametersBenderAndAftertouch) {
  OutputRig r;
  r.output->setMidiChannel(3);
  // 1.0 gives 16256, split into 127 and 0 for controllers 7 and 39. For controller 74 below, 0.5
  // gives 8128 and 8128 >> 7 is 63, with no second message.
  r.output->sendAutomation(1.0f, 0x02000007, {}, false);
  r.output->sendAutomation(0.5f, 0x0200004A, {}, false);
  // The number is selected first, through 101 and 100. The value 0.5 × 16383 = 8191.5 goes out as
  // 8192, which is 64 and 0.
  r.output->sendAutomation(0.5f, 0x03000005, {}, false);
  r.output->sendAutomation(1.0f, 0x06000000, {}, false);
  r.output->sendAutomation(1.0f, 0x1700003C, {}, false);
  EXPECT_EQ(r.sent(), (Bytes{{0xB3, 7, 127},
                             {0xB3, 39, 0},
                             {0xB3, 74, 63},
                             {0xB3, 101, 0},
                             {0xB3, 100, 5},
                             {0xB3, 6, 64},
                             {0xB3, 38, 0},
                             {0xE3, 0x7F, 0x7F},
                             {0xA3, 60, 127}}));
}

TEST(AutomationOutput, SystemExclusiveTemplateAndChannelMask) {
  OutputRig r;
  r.output->setMidiChannel(19);  // out of range: masked to the low four bits
  // In the template "vv" becomes the value, 0.5 × 255 = 127.5 sent as 0x80, and "m" becomes the
  // channel, 19 & 15 = 3.
  r.output->sendAutomation(0.5f, 0x05000000, u"F0 41 vv 0m F7", false);
  r.output->sendAutomation(1.0f, 0x02000007, {}, false);
  EXPECT_EQ(r.sent(), (Bytes{{0xF0, 0x41, 0x80, 0x03, 0xF7}, {0xB3, 7, 127}, {0xB3, 39, 0}}));
}

TEST(AutomationOutput, ResendsOnlyWithSendAllAndProgramChangesOnChannelOne) {
  OutputRig r;
  // A channel other than the first is set so that the expected 0xC0 shows the program change
  // ignoring it.
  r.output->setMidiChannel(5);
  // The last argument marks a resend. The rig does not turn "Send All" on, so nothing goes out for
  // it.
  r.output->sendAutomation(1.0f, 0x02000007, {}, true);
  r.output->sendAutomation(1.0f, 0x01000007, {}, false);  // not a MIDI kind
  r.output->sendProgramChange(9);
  EXPECT_EQ(r.sent(), (Bytes{{0xC0, 9}}));
}

}  // namespace
