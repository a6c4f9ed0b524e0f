// "Drum Trigger": which note plays which drum, the trigger's timing, the hi-hat decay, and the
// voices its connected drums get from the real voice list.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "modules/midi_files/ug_drum_trigger.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using D = ug_drum_trigger;
using tw_test::ModuleTestBench;
using tw_test::ug_test_copy;
using tw_test::VoiceMuteTypeScope;

constexpr int32_t kTriggers[D::kSlots] = {
    D::PN_KICK_TRIG, D::PN_SNARE_TRIG, D::PN_HIHAT_TRIG, D::PN_COWBELL_TRIG, D::PN_TOM1_TRIG,
    D::PN_TOM2_TRIG, D::PN_TOM3_TRIG,  D::PN_CLAP_TRIG,  D::PN_CRASH_TRIG,   D::PN_TAMB_TRIG,
    D::PN_RIDE_TRIG, D::PN_USER1_TRIG, D::PN_USER2_TRIG, D::PN_USER3_TRIG,   D::PN_USER4_TRIG,
};

// A drum trigger whose chosen drums each feed a module of their own (the drum's voice), with
// its outputs captured after the voices are built (so the probe is not one of them).
struct DrumRig {
  explicit DrumRig(std::vector<int32_t> slots, std::vector<int16_t> userNotes = {}) {
    drum = dynamic_cast<D*>(bench.addById(u"Drum Trigger"));
    for (size_t i = 0; i < userNotes.size(); ++i)
      bench.setEnum(0, drum, D::PN_USER1_NOTE + static_cast<int32_t>(i), userNotes[i]);
    for (int32_t s : slots) {
      voiceModules[s] = bench.add(new ug_test_copy);
      bench.connect(drum, kTriggers[s], voiceModules[s], ug_test_copy::PN_IN);
      bench.captureVoices(voiceModules[s], ug_test_copy::PN_OUT);
    }
    for (int32_t p : kTriggers) bench.captureVoices(drum, p);
    bench.captureVoices(drum, D::PN_KICK_VEL);
    bench.captureVoices(drum, D::PN_HIHAT_DECAY);
    bench.sendMidi(0, drum, D::PN_MIDI_IN, {0xFE});  // MIDI In is driven from the start
    bench.start();
  }
  const std::vector<float>& out(int32_t plug) { return bench.voiceSamples(drum, plug, 0); }
  const std::vector<float>& trigger(int32_t slot) { return out(kTriggers[slot]); }
  // The slots whose trigger is high at sample t.
  std::vector<int32_t> highAt(size_t t) {
    std::vector<int32_t> high;
    for (int32_t s = 0; s < D::kSlots; ++s) {
      if (trigger(s)[t] != 0.0f) high.push_back(s);
    }
    return high;
  }

  VoiceMuteTypeScope mutes;
  ModuleTestBench bench{44100, 32};
  D* drum = nullptr;
  ug_base* voiceModules[D::kSlots] = {};
};

std::vector<int32_t> allSlots() {
  std::vector<int32_t> s(D::kSlots);
  for (int32_t i = 0; i < D::kSlots; ++i) s[static_cast<size_t>(i)] = i;
  return s;
}

struct NoteCase {
  const char* what;
  std::vector<int16_t> userNotes;
  int32_t note;
  int32_t slot;  // -1: none
  float decay;   // "Hi Hat Decay" afterwards
};

const NoteCase kNoteCases[] = {
    {"35 kick", {}, 35, 0, 0.0f},
    {"36 kick", {}, 36, 0, 0.0f},
    {"38 snare", {}, 38, 1, 0.0f},
    {"40 snare", {}, 40, 1, 0.0f},
    {"42 closed hi-hat", {}, 42, 2, 0.25f},
    {"44 pedal hi-hat", {}, 44, 2, 0.35f},
    {"46 open hi-hat", {}, 46, 2, 0.5f},
    {"56 cow bell", {}, 56, 3, 0.0f},
    {"41 tom 1", {}, 41, 4, 0.0f},
    {"43 tom 1", {}, 43, 4, 0.0f},
    {"45 tom 1", {}, 45, 4, 0.0f},
    {"48 tom 2", {}, 48, 5, 0.0f},
    {"50 tom 3", {}, 50, 6, 0.0f},
    {"39 clap", {}, 39, 7, 0.0f},
    {"57 crash", {}, 57, 8, 0.0f},
    {"54 tambourine", {}, 54, 9, 0.0f},
    {"51 ride", {}, 51, 10, 0.0f},
    {"user 1 default 62", {}, 62, 11, 0.0f},
    {"user 2 default 64", {}, 64, 12, 0.0f},
    {"user 3 default 70", {}, 70, 13, 0.0f},
    {"user 4 default 37", {}, 37, 14, 0.0f},
    {"58 is no drum", {}, 58, -1, 0.0f},
    {"100 is no drum", {}, 100, -1, 0.0f},
    {"note 2 reaches the third user drum", {}, 2, 13, 0.0f},
    {"a user note takes 38 from the snare", {38}, 38, 11, 0.0f},
    {"40 still plays the snare", {38}, 40, 1, 0.0f},
    {"user notes are tried in order", {90, 91, 90}, 90, 11, 0.0f},
};

TEST(DrumTrigger, NotesPlayTheirDrums) {
  for (const NoteCase& c : kNoteCases) {
    DrumRig rig(allSlots(), c.userNotes);
    rig.bench.noteOn(64, rig.drum, c.note, 100);
    rig.bench.run(256);
    const std::vector<int32_t> expected =
        c.slot < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.slot};
    EXPECT_EQ(rig.highAt(64 + 3), expected) << c.what;
    EXPECT_TRUE(rig.highAt(64 + 2).empty()) << c.what;
    EXPECT_EQ(rig.out(D::PN_HIHAT_DECAY).back(), c.decay) << c.what;
    if (c.slot >= 0) {
      // The drum's own voice module follows its trigger; the other voices stay silent.
      for (int32_t s = 0; s < D::kSlots; ++s) {
        const auto& v = rig.bench.voiceSamples(rig.voiceModules[s], ug_test_copy::PN_OUT, 0);
        EXPECT_EQ(v.back(), s == c.slot ? 1.0f : 0.0f) << c.what << " slot " << s;
      }
    }
  }
}

TEST(DrumTrigger, ConnectedDrumsSoundInVoicesOfTheirOwn) {
  DrumRig rig({0, 2});  // kick and hi-hat only
  EXPECT_EQ(rig.drum->slotVoice(0), 1);
  EXPECT_EQ(rig.drum->slotVoice(1), -1);  // not connected
  EXPECT_EQ(rig.drum->slotVoice(2), 2);
  ASSERT_EQ(rig.bench.voiceCount(), 3);
  auto in = [&](int32_t voice, ug_base* m) {
    const auto& ms = rig.bench.root().voices[static_cast<size_t>(voice)]->modules;
    return std::find(ms.begin(), ms.end(), m) != ms.end();
  };
  EXPECT_TRUE(in(1, rig.voiceModules[0]));
  EXPECT_TRUE(in(2, rig.voiceModules[2]));
  EXPECT_EQ(rig.bench.root().voices[1]->head, rig.drum);
  // The kick rings on in its voice while the hi-hat is struck in the other.
  rig.bench.noteOn(10, rig.drum, 36, 127);
  rig.bench.noteOn(200, rig.drum, 42, 127);
  // A drum that is not connected does nothing, and leaves the hi-hat decay alone.
  rig.bench.noteOn(300, rig.drum, 38, 127);
  rig.bench.run(512);
  EXPECT_EQ(rig.bench.root().voices[1]->key, 35);
  EXPECT_EQ(rig.bench.root().voices[2]->key, 42);
  EXPECT_EQ(rig.highAt(400), std::vector<int32_t>({0, 2}));
  EXPECT_EQ(rig.out(D::PN_HIHAT_DECAY)[400], 0.25f);
  EXPECT_EQ(rig.bench.voiceSamples(rig.voiceModules[0], ug_test_copy::PN_OUT, 0)[400], 1.0f);
  EXPECT_EQ(rig.bench.voiceSamples(rig.voiceModules[2], ug_test_copy::PN_OUT, 0)[400], 1.0f);
}

// The stretches where the kick's trigger is high, as [first, end) pairs.
std::vector<std::pair<size_t, size_t>> highStretches(const std::vector<float>& s) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 0.0f) continue;
    EXPECT_EQ(s[i], 1.0f) << i;
    size_t j = i;
    while (j < s.size() && s[j] != 0.0f) ++j;
    out.emplace_back(i, j);
    i = j;
  }
  return out;
}

TEST(DrumTrigger, TriggersRiseThreeSamplesAfterTheNoteAndLastAtLeast20ms) {
  const size_t gap = 882;  // 20 ms at 44100 Hz
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, bool>> notes;  // time, on (else off)
    std::vector<std::pair<size_t, size_t>> high;
  };
  const Case cases[] = {
      {"an off 1 ms after the on holds until 20 ms after the on",
       {{100, true}, {144, false}},
       {{103, 100 + gap}}},
      {"an off after 20 ms falls 3 samples after it", {{100, true}, {2000, false}}, {{103, 2003}}},
      {"two strokes 5 ms apart: two rises, one fall 20 ms after the second",
       {{100, true}, {144, false}, {320, true}, {364, false}},
       {{103, 320}, {323, 320 + gap}}},
      {"struck again while high: it drops at the note and rises again",
       {{100, true}, {1000, true}, {1100, false}},
       {{103, 1000}, {1003, 1000 + gap}}},
  };
  for (const Case& c : cases) {
    DrumRig rig({0});
    for (auto [t, on] : c.notes) {
      if (on) {
        rig.bench.noteOn(t, rig.drum, 35, 100);
      } else {
        rig.bench.noteOff(t, rig.drum, 35);
      }
    }
    rig.bench.run(4096);
    EXPECT_EQ(highStretches(rig.trigger(0)), c.high) << c.what;
    const auto& vel = rig.out(D::PN_KICK_VEL);
    EXPECT_EQ(vel[99], 0.0f) << c.what;
    EXPECT_EQ(vel[103], 100.0f / 127.0f) << c.what;  // a ramp of 4 samples from the note
    EXPECT_TRUE(rig.bench.isSleeping(rig.drum)) << c.what;
  }
}

TEST(DrumTrigger, SleepsOnceStillAndIgnoresBendAndPressure) {
  DrumRig rig({0, 2});
  rig.bench.noteOn(10, rig.drum, 44, 64);
  rig.bench.noteOff(20, rig.drum, 44);
  rig.bench.pitchBend(40, rig.drum, 8000);
  rig.bench.sendMidi(50, rig.drum, D::PN_MIDI_IN, {0xD0, 100});
  rig.bench.run(2048);
  EXPECT_TRUE(rig.bench.isSleeping(rig.drum));
  EXPECT_EQ(rig.out(D::PN_HIHAT_DECAY).back(), 0.35f);
  EXPECT_EQ(rig.trigger(2).back(), 0.0f);
  EXPECT_EQ(rig.out(D::PN_KICK_VEL).back(), 0.0f);
}

}  // namespace
