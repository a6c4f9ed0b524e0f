// Voice monitor timing, the voice splitter, cloned containers, the drum-trigger voice layout,
// and the container's panel messages.
#include <gtest/gtest.h>

#include <memory>

#include "engine/dsp_patch_manager.h"
#include "engine/message_stream.h"
#include "engine/midi_helpers.h"
#include "engine/module_graph.h"
#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "engine/modules/ug_voice_monitor.h"
#include "engine/modules/ug_voice_splitter.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::RecordingVoiceSetter;
using tw_test::ug_test_copy;
using tw_test::ug_test_osc;
using tw_test::ug_test_vca;
using tw_test::VoiceMuteTypeScope;

// Advances to an absolute sample time, so the tests can use the same clock for events and checks.
// With the clock at 256, run_to(b, 2000) runs 1744 samples. The time must not lie behind the
// clock, or the cast difference turns negative.
void run_to(ModuleTestBench& b, uint32_t t) { b.run(static_cast<int32_t>(t - b.master().clock)); }

// Picks the times of the recorded 'a' calls with value 0 for one voice, in call order. The lower
// time bound keeps calls made during start-up out of the result.
std::vector<uint32_t> deactivations(const RecordingVoiceSetter& s, int voice, uint32_t from) {
  std::vector<uint32_t> out;
  for (const auto& c : s.calls) {
    if (c.voice == voice && c.time >= from && c.what == 'a' && c.value == 0.0f)
      out.push_back(c.time);
  }
  return out;
}

// A voice whose sound is the sine times the channel pressure: pressure moves the voice's output
// between streaming and static whatever the key does.
TEST(VoiceMonitor, DeactivatesAfterTheReleaseOnceQuietAndSuspendsASubBlockLater) {
  VoiceMuteTypeScope mutes;
  ModuleTestBench b(44100, 32);
  b.root().SetPolyphony(2);
  b.root().SetPolyphonyReserve(0);
  auto* mtc = b.add(new ug_midi_to_cv);
  auto* osc = b.add(new ug_test_osc);
  auto* vca = b.add(new ug_test_vca);
  b.connect(mtc, 4, osc, 0);
  b.connect(osc, 1, vca, 0);
  b.connect(mtc, 6, vca, 1);  // aftertouch
  b.capture(vca, 2);
  auto* setter = b.useVoiceSetter();
  b.sendMidi(0, mtc, 0, {0xFE});
  b.start();
  run_to(b, 256);
  // The setter has already been called during start-up, so later checks count from here.
  const size_t startCalls = setter->calls.size();

  b.noteOn(300, mtc, 60, 100);
  // Channel pressure at full, stamped with the note's own time, so the voice is audible from its
  // first samples and is not taken for a quiet one.
  b.sendMidi(300, mtc, 0, {0xD0, 127});  // the voice sounds
  run_to(b, 2000);
  const int v = b.root().FindVoiceOfKey(60);
  ASSERT_GE(v, 0);
  Voice* voice = b.root().voices[v];
  // Held: never deactivated, even when its output goes quiet.
  b.sendMidi(2000, mtc, 0, {0xD0, 0});
  // A thousand samples of silence with the key down: quiet alone must not end a voice, the key has
  // to be released too.
  run_to(b, 3000);
  EXPECT_EQ(voice->state, 1);
  EXPECT_EQ(setter->calls.size(), startCalls + 3);  // a1 k60 g1 only

  // Released while quiet: deactivated at the first sub-block end more than 3 samples later.
  b.noteOff(3010, mtc, 60);
  // Sound again before the suspension, due a sub-block later: the countdown stops.
  b.sendMidi(3050, mtc, 0, {0xD0, 127});
  run_to(b, 3400);
  // The release at 3010 plus 3 samples gives 3013, and the next multiple of 32 after that is 3040.
  // Suspension would follow at 3072, but the pressure sent at 3050 comes first.
  EXPECT_EQ(deactivations(*setter, v, 300), std::vector<uint32_t>({3040}));
  // Deactivated yet still sounding is a state of its own: the voice is neither held (1) nor
  // suspended (0), and its modules keep running.
  EXPECT_EQ(voice->state, 2);
  EXPECT_FALSE(ModuleTestBench::voiceModule(osc, v)->isSuspended());
  // Quiet again: suspended once the countdown has run out.
  b.sendMidi(3400, mtc, 0, {0xD0, 0});
  run_to(b, 3500);
  EXPECT_EQ(voice->state, 0);
  EXPECT_TRUE(ModuleTestBench::voiceModule(osc, v)->isSuspended());
}

TEST(VoiceSplitter, EachVoiceFeedsItsOwnOutputAndVoicesBeyondFeedNothing) {
  VoiceMuteTypeScope mutes;
  ModuleTestBench b(44100, 32);
  b.root().SetPolyphony(6);
  b.root().SetPolyphonyReserve(0);
  auto* mtc = b.add(new ug_midi_to_cv);
  auto* split = b.add(new ug_voice_splitter);
  // The output pins are made by hand and must exist before the connect and capture calls below.
  // Pin 0 is the input, so they become pins 1 to 4, two fewer than there are voices.
  for (int i = 0; i < 4; ++i) {
    auto* p = new UPlug(split, DR_OUT, DT_VOLTS);
    p->setupBuffer();
    split->addPlug(p);
  }
  b.connect(mtc, 4, split, 0);
  for (int i = 1; i <= 4; ++i) b.capture(split, i);
  b.sendMidi(0, mtc, 0, {0xFE});
  b.start();
  ASSERT_EQ(b.voiceCount(), 6);
  run_to(b, 256);
  // Six different keys, 40 to 65 in steps of 5 and one sample apart, so that a pitch on the wrong
  // output shows.
  for (int k = 0; k < 6; ++k) b.noteOn(300 + k, mtc, 40 + 5 * k, 100);
  run_to(b, 400);
  for (int v = 0; v < 6; ++v) {
    auto* copy = static_cast<ug_voice_splitter*>(ModuleTestBench::voiceModule(split, v));
    EXPECT_EQ(copy->clonePosition, v);
    // Voice 0 selects pin 1 and voice 3 selects pin 4. Voices 4 and 5 have no pin left and hold
    // -2.
    EXPECT_EQ(copy->selectedIndex, v < 4 ? v + 1 : -2);
  }
  for (int out = 1; out <= 4; ++out) {
    // The key is read back from the voice, so the check does not depend on which voice each note
    // was given.
    const int key = b.root().voices[out - 1]->key;
    // Sample 390 lies well after the last note at 305 and before the end of the run at 400.
    EXPECT_FLOAT_EQ(b.samples(split, out)[390], key_to_pitch(key)) << out;
  }
}

TEST(ContainerClone, TheClonesFirstVoiceCopiesTheOriginalsWithItsOwnLinks) {
  tw_test::TestEngineHost host;
  TwAudioMaster master(host);
  ug_container root;
  root.master = &master;
  auto* inner = new ug_container;
  inner->master = &master;
  root.addModule(inner);
  // The plugs must be created before their buffers are set up, and both before getPlug is used to
  // connect the modules.
  auto make = [&](ug_container& c) {
    auto* m = new ug_test_copy;
    m->master = &master;
    c.addModule(m);
    m->createPlugsFromPinList();
    m->setupPlugBuffers();
    return m;
  };
  ug_test_copy* a = make(*inner);
  ug_test_copy* b = make(*inner);
  connect_plugs(a->getPlug(1), b->getPlug(0));
  auto* copy = static_cast<ug_container*>(inner->clone());
  // The root already holds voice 0, so the pushed voice lands at index 1.
  root.voices.push_back(new Voice(1, &root));
  root.addModuleToVoice(root.voices[1], copy);
  CUGLookupList lookup;
  lookup.Add(inner, copy);
  // Links are copied in a separate step after the modules, with the lookup pairing the original
  // container with its copy.
  copy->cloneConnections(inner, lookup);
  ASSERT_EQ(copy->voices[0]->modules.size(), 2u);
  ug_base* ca = copy->voices[0]->modules[0];
  ug_base* cb = copy->voices[0]->modules[1];
  EXPECT_EQ(ca->getCloneOriginal(), a);
  EXPECT_EQ(ca->getParentContainer(), copy);
  ASSERT_EQ(cb->getPlug(0)->links.size(), 1u);
  EXPECT_EQ(cb->getPlug(0)->links[0]->from->owner, ca);  // its own copy, not the original
  // Cloning must leave the original's link as it was, neither redirected nor doubled.
  ASSERT_EQ(b->getPlug(0)->links.size(), 1u);
  EXPECT_EQ(b->getPlug(0)->links[0]->from->owner, a);
}

// A drum trigger: a polyphonic source that is not cloned and numbers the voices of its outputs.
class TestDrumTrigger : public ug_notesource {
 public:
  ug_base* create() override { return new TestDrumTrigger; }
  // Numbering continues after the inherited pins, which puts the two gates at pins 2 and 3, as the
  // test below connects them.
  enum Pin : int32_t { PN_GATE1 = ug_notesource::PN_COUNT, PN_GATE2, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  // The number advances per output, not per link: everything fed by gate 1 joins voice 1, and
  // everything fed by gate 2 joins voice 2.
  void assignVoiceNumbers() override {
    int32_t voice = 1;
    for (int32_t p : {PN_GATE1, PN_GATE2}) {
      for (plug_link* l : getPlug(p)->links) ModuleGraph::setVoiceIdDown(l->to->owner, voice);
      ++voice;
    }
  }
  float* out1 = nullptr;
  float* out2 = nullptr;
};
constexpr PinTable<TestDrumTrigger::PN_COUNT> TestDrumTrigger::pinTable() {
  return pin_table<TestDrumTrigger::PN_COUNT>(
      ug_notesource::pinTable(), {
                                     pin<&TestDrumTrigger::out1>(PN_GATE1, u"Gate 1", DR_OUT),
                                     pin<&TestDrumTrigger::out2>(PN_GATE2, u"Gate 2", DR_OUT),
                                 });
}
PinList TestDrumTrigger::pinList() const { return pin_list<&TestDrumTrigger::pinTable>(); }

TEST(DrumVoices, ATriggerThatIsNotClonedGetsOneVoicePerOutputGroup) {
  VoiceMuteTypeScope mutes;
  ModuleTestBench b(44100, 32);
  auto* drum = b.add(new TestDrumTrigger);
  auto* v1 = b.add(new ug_test_copy);
  auto* v2 = b.add(new ug_test_copy);
  b.connect(drum, 2, v1, 0);
  b.connect(drum, 3, v2, 0);
  b.capture(v1, 1);
  b.capture(v2, 1);
  b.start();
  // Voice 0, where the trigger itself stays, plus one voice for each gate.
  ASSERT_EQ(b.voiceCount(), 3);
  EXPECT_EQ(b.root().voices[1]->head, drum);
  EXPECT_EQ(b.root().voices[2]->head, drum);
  auto in = [&](int voice, ug_base* m) {
    const auto& ms = b.root().voices[static_cast<size_t>(voice)]->modules;
    return std::find(ms.begin(), ms.end(), m) != ms.end();
  };
  EXPECT_TRUE(in(1, v1));
  EXPECT_TRUE(in(2, v2));
  EXPECT_TRUE(v1->flags & UG_FLAG_POLYPHONIC);
  EXPECT_EQ(drum->getVoiceId(), 0);
  // The test adds no monitor itself, so one found in voice 1 was put there when the graph was
  // prepared.
  bool monitored = false;
  for (ug_base* m : b.root().voices[1]->modules) {
    monitored = monitored || dynamic_cast<ug_voice_monitor*>(m) != nullptr;
  }
  EXPECT_TRUE(monitored);
}

// Records each message's id with the integer that follows it, and reports channel 7, a value the
// test can recognise when it arrives at the automators.
class PatchManagerLog : public dsp_patch_manager {
 public:
  void onContainerMessage(int32_t id, my_input_stream& s) override {
    ids.push_back(id);
    values.push_back(s.readInt());
  }
  int32_t getMidiChannel() const override { return 7; }
  void initialUpdate() override { ++updates; }
  std::vector<int32_t> ids, values;
  int updates = 0;
};

class Automator : public ug_base, public MidiChannelFollower {
 public:
  ug_base* create() override { return new Automator; }
  void setMidiChannel(int32_t c) override { channels.push_back(c); }
  std::vector<int32_t> channels;
};

TEST(ContainerMessages, ChannelAndProgramMessagesReachTheAutomatorsAndThePatchManager) {
  ModuleTestBench b(44100, 32);
  auto* automator = b.add(new Automator);
  auto* output = b.add(new Automator);
  PatchManagerLog pm;
  // These pointers are set before the start because opening already passes on the manager's
  // channel and runs its initial update.
  b.root().patchManager = &pm;
  b.root().patchAutomator = automator;
  b.root().automatorOutput = output;
  b.root().setPatchContainer(&b.root());
  b.start();
  EXPECT_EQ(automator->channels, std::vector<int32_t>({7}));  // the manager's, at open
  EXPECT_EQ(pm.updates, 1);
  GuiToDspQueue& q = b.master().guiQueue();
  const int32_t h = b.root().handle;
  // Of the three channels only 3 may arrive; 16 and -2 must leave no entry in either list.
  for (int32_t c : {3, 16, -2}) queue_message(q, h, msg_id::setc, &c, 4);  // bad ones ignored
  const int32_t program = 5;
  queue_message(q, h, msg_id::setp, &program, 4);
  queue_message(q, h, msg_id::mono, &program, 4);
  // The messages wait in the queue until the engine runs; one block of 32 samples is enough to
  // deliver them all.
  b.run(32);
  EXPECT_EQ(automator->channels, std::vector<int32_t>({7, 3}));
  EXPECT_EQ(output->channels, std::vector<int32_t>({7, 3}));
  // Channel messages do not show up here: they go to the automators, while these two go to the
  // manager in the order sent.
  EXPECT_EQ(pm.ids, std::vector<int32_t>({msg_id::setp, msg_id::mono}));
  EXPECT_EQ(pm.values, std::vector<int32_t>({5, 5}));
  // The manager is declared after the bench and so destroyed before it; without this the container
  // would keep a dangling pointer during its own teardown.
  b.root().patchManager = nullptr;
}

}  // namespace
