// The note source and "Midi to CV": channel filter, controllers, pitch, gate timing, glide,
// bend, velocity and pressure, measured on each voice's outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/midi_helpers.h"
#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

constexpr uint32_t kSettled = 256;

// "Midi to CV" with a few recorders of what its base class passes on.
class RecordingMidiToCv : public ug_midi_to_cv {
 public:
  ug_base* create() override { return new RecordingMidiToCv; }
  void selectBankProgram(int32_t channel, int32_t bank) override {
    banks.push_back({channel, bank});
  }
  void onSampleDataChanged(int32_t channel, int32_t program) override {
    programs.push_back({getVoiceId(), program});
  }
  void onMidiChannelChange() override { ++channelChanges; }
  std::vector<std::pair<int32_t, int32_t>> banks;
  std::vector<std::pair<int32_t, int32_t>> programs;
  int channelChanges = 0;
};

struct RigOptions {
  int poly = 4;
  bool mono = false;
  bool retrigger = true;
  float portamento = 0.0f;  // 1.0 = 10 V
  int16_t channel = -1;
  int16_t mode = VA_HARD_STEAL;
};

// One note source whose gates leave through a Voice Combiner, so voices are watched and freed.
struct Rig {
  explicit Rig(const RigOptions& o = RigOptions()) {
    bench.root().SetPolyphony(o.poly);
    bench.root().SetPolyphonyReserve(0);
    mtc = bench.add(new RecordingMidiToCv);
    auto* combiner = bench.add(new ug_voice_combiner);
    bench.connect(mtc, 3, combiner, 1);
    for (int32_t p = 3; p <= 6; ++p) bench.captureVoices(mtc, p);
    bench.setEnum(0, mtc, 1, o.channel);
    bench.setEnum(0, mtc, 7, o.mono ? 1 : 0);
    bench.setEnum(0, mtc, 8, o.retrigger ? 1 : 0);
    bench.setEnum(0, mtc, 13, o.mode);
    bench.setStatic(0, mtc, 9, o.portamento);
    bench.sendMidi(0, mtc, 0, {0xFE});
    bench.start();
    bench.run(kSettled);
  }
  void runTo(uint32_t t) { bench.run(static_cast<int32_t>(t - bench.master().clock)); }
  const std::vector<float>& out(int voice, int pin) { return bench.voiceSamples(mtc, pin, voice); }
  int voiceOf(int key) { return bench.root().FindVoiceOfKey(key); }

  ModuleTestBench bench{44100, 32};
  RecordingMidiToCv* mtc = nullptr;
};

TEST(MidiToCv, KeysGiveOneVoltPerOctaveWithKey69AtFiveVolts) {
  Rig r;
  r.bench.noteOn(300, r.mtc, 69, 100);
  r.bench.noteOn(300, r.mtc, 81, 100);
  r.bench.noteOn(300, r.mtc, 57, 100);
  r.runTo(400);
  EXPECT_EQ(r.out(r.voiceOf(69), 4)[350], 0.5f);
  EXPECT_FLOAT_EQ(r.out(r.voiceOf(81), 4)[350], 0.6f);
  EXPECT_FLOAT_EQ(r.out(r.voiceOf(57), 4)[350], 0.4f);
  // The pitch jumps at the note-on (poly mode) and is announced as one change.
  const auto states = r.bench.voiceStates(r.mtc, 4, r.voiceOf(81));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), std::make_pair(300u, static_cast<int32_t>(ST_STATIC)));
}

TEST(MidiToCv, GateRisesThreeSamplesAfterTheNoteAndFallsThreeAfterItsRelease) {
  Rig r;
  r.bench.noteOn(300, r.mtc, 60, 100);
  r.bench.noteOff(350, r.mtc, 60);
  r.bench.noteOn(400, r.mtc, 62, 100);
  r.bench.noteOff(400, r.mtc, 62);  // on and off at one sample
  r.runTo(500);
  const auto& g = r.out(r.voiceOf(60), 3);
  EXPECT_EQ(g[302], 0.0f);
  EXPECT_EQ(g[303], 1.0f);
  EXPECT_EQ(g[352], 1.0f);
  EXPECT_EQ(g[353], 0.0f);
  const auto& h = r.out(r.voiceOf(62), 3);
  EXPECT_EQ(h[402], 0.0f);
  EXPECT_EQ(h[403], 1.0f);
  EXPECT_EQ(h[404], 0.0f);
}

TEST(MidiToCv, VelocityZeroReleasesAndVelocityIsScaled) {
  Rig r;
  r.bench.noteOn(300, r.mtc, 60, 127);
  r.bench.noteOn(340, r.mtc, 60, 0);
  r.runTo(400);
  const int v = r.voiceOf(60);
  EXPECT_EQ(r.out(v, 5)[320], 1.0f);  // the first note jumps to its velocity
  EXPECT_EQ(r.out(v, 3)[343], 0.0f);
  EXPECT_TRUE(r.bench.root().voices[v]->isReleased());
}

TEST(MidiToCv, MonoLegatoGlidesAtThePortamentoTimeAndPolyJumps) {
  // 5 V of portamento: 2^(5 - 8.6667) s, about 79 ms.
  const double seconds = std::exp2(5.0 - 8.0 - 2.0 / 3.0);
  EXPECT_NEAR(ug_midi_to_cv::glideSeconds(0.5f), seconds, 1e-9);
  EXPECT_NEAR(ug_midi_to_cv::glideSeconds(0.1f), 0.0049, 0.0001);
  EXPECT_NEAR(ug_midi_to_cv::glideSeconds(1.0f), 2.52, 0.01);
  Rig r({.poly = 1, .mono = true, .retrigger = false, .portamento = 0.5f});
  r.bench.noteOn(300, r.mtc, 60, 100);
  r.bench.noteOn(1000, r.mtc, 72, 100);  // legato: glides an octave up
  r.runTo(6000);
  const auto& p = r.out(0, 4);
  EXPECT_FLOAT_EQ(p[900], key_to_pitch(60));  // the first note of a phrase jumps
  const uint32_t expected = 1000 + static_cast<uint32_t>(std::lround(seconds * 44100.0));
  uint32_t arrived = 0;
  for (uint32_t t = 1000; t < 6000 && !arrived; ++t) {
    if (std::fabs(p[t] - key_to_pitch(72)) < 1e-6f) arrived = t;
  }
  EXPECT_NEAR(static_cast<double>(arrived), static_cast<double>(expected), 3.0);
  // Half way in time, half way in pitch.
  EXPECT_NEAR(p[(1000 + expected) / 2], (key_to_pitch(60) + key_to_pitch(72)) / 2, 1e-4f);
  for (uint32_t t = 1003; t < 1400; ++t) ASSERT_EQ(r.out(0, 3)[t], 1.0f);  // legato gate

  Rig poly({.portamento = 0.5f});
  poly.bench.noteOn(300, poly.mtc, 60, 100);
  poly.bench.noteOn(400, poly.mtc, 72, 100);
  poly.runTo(500);
  EXPECT_FLOAT_EQ(poly.out(poly.voiceOf(72), 4)[401], key_to_pitch(72));
}

TEST(MidiToCv, PitchBendMovesToItsTargetInASixtiethOfASecond) {
  Rig r;
  // "Bend Range" keeps its default of 12 semitones.
  r.bench.noteOn(300, r.mtc, 69, 100);
  r.bench.pitchBend(1000, r.mtc, 8191);
  r.runTo(2500);
  const auto& p = r.out(r.voiceOf(69), 4);
  const float target = 0.5f + 12.0f * 8191.0f / 8192.0f / 120.0f;
  EXPECT_EQ(p[999], 0.5f);
  EXPECT_NEAR(p[1000 + 367], (0.5f + target) / 2, 2e-4f);
  EXPECT_NEAR(p[1000 + 735 + 2], target, 1e-5f);
  EXPECT_NEAR(p[2400], target, 1e-5f);
  // A note started while the wheel is up starts bent.
  r.bench.noteOn(2500, r.mtc, 57, 100);
  r.runTo(2600);
  EXPECT_NEAR(r.out(r.voiceOf(57), 4)[2550], target - 0.1f, 1e-5f);
}

TEST(MidiToCv, LaterMonoNotesSmoothTheirVelocity) {
  Rig r({.poly = 1, .mono = true});
  r.bench.noteOn(300, r.mtc, 60, 127);
  r.bench.noteOn(500, r.mtc, 62, 0x40);  // while the voice still sounds
  r.runTo(800);
  const auto& v = r.out(0, 5);
  EXPECT_EQ(v[300], 1.0f);  // the first note after resume: a jump
  // |Δv| × 60 + 60 samples: about 90 for 1.0 -> 0.504.
  const int32_t n = static_cast<int32_t>(std::fabs(64 / 127.0f - 1.0f) * 60.0f + 60.0f);
  EXPECT_GT(v[500 + n / 2], 64 / 127.0f + 0.05f);
  EXPECT_NEAR(v[500 + n + 2], 64 / 127.0f, 1e-6f);
}

TEST(MidiToCv, KeyPressureReachesOnlyItsVoiceChannelPressureEveryVoice) {
  Rig r;
  r.bench.noteOn(300, r.mtc, 60, 100);
  r.bench.noteOn(300, r.mtc, 64, 100);
  r.bench.sendMidi(400, r.mtc, 0, {0xA0, 64, 127});
  r.bench.sendMidi(600, r.mtc, 0, {0xD0, 127});
  r.runTo(700);
  const int a = r.voiceOf(60), b = r.voiceOf(64);
  EXPECT_EQ(r.out(a, 6)[500], 0.0f);
  EXPECT_EQ(r.out(b, 6)[500], 1.0f);
  EXPECT_EQ(r.out(a, 6)[650], 1.0f);
  EXPECT_EQ(r.out(b, 6)[650], 1.0f);
}

TEST(NoteSource, ChannelFilterPassesOneChannelAndSystemMessages) {
  Rig r({.channel = 2});  // "3"
  r.bench.noteOn(300, r.mtc, 60, 100, 2);
  r.bench.noteOn(300, r.mtc, 62, 100, 3);
  r.bench.sendMidi(300, r.mtc, 0, {0xF8});
  r.runTo(400);
  EXPECT_GE(r.voiceOf(60), 0);
  EXPECT_TRUE(r.bench.root().isHeld(60));
  EXPECT_FALSE(r.bench.root().isHeld(62));
}

TEST(NoteSource, ChangingTheChannelReleasesEveryVoiceOnce) {
  Rig r;
  r.bench.noteOn(300, r.mtc, 60, 100);
  r.bench.setEnum(400, r.mtc, 1, 5);
  r.bench.setEnum(500, r.mtc, 1, 5);  // the same again: nothing
  r.runTo(600);
  EXPECT_EQ(r.mtc->channelChanges, 1);
  const int v = r.voiceOf(60);
  EXPECT_TRUE(r.bench.root().voices[v]->isReleased());
  // Released at the end of the piece that carried the change (416); the gate follows 3 later.
  EXPECT_EQ(r.out(v, 3)[418], 1.0f);
  EXPECT_EQ(r.out(v, 3)[419], 0.0f);
  const auto states = r.bench.voiceStates(r.mtc, 3, v);
  int falls = 0;
  for (auto [t, st] : states) falls += t >= 400 && st == ST_STATIC;
  EXPECT_EQ(falls, 1);
}

TEST(NoteSource, RegisteredParameterZeroSetsTheBendRangeAndNrpnShutsDataEntryOff) {
  Rig r;
  auto cc = [&](uint32_t t, int n, int v) { r.bench.controller(t, r.mtc, n, v, 4); };
  cc(300, 101, 0);
  cc(301, 100, 0);
  cc(302, 6, 12);
  cc(310, 99, 1);  // a non-registered parameter: data entry ignored
  cc(311, 6, 3);
  cc(320, 101, 0);  // one half only: still not parameter 0
  cc(321, 6, 4);
  r.runTo(330);
  ASSERT_NE(r.mtc->channelTable, nullptr);
  EXPECT_EQ(r.mtc->channelTable[4].bendRange, 12.0f);
  EXPECT_EQ(r.mtc->channelTable[0].bendRange, 2.0f);
  cc(340, 100, 0);  // both halves: parameter 0 again
  cc(341, 6, 5);
  cc(342, 38, 64);  // LSB: 128ths of a semitone
  r.runTo(350);
  EXPECT_EQ(r.mtc->channelTable[4].bendRange, 5.5f);
}

TEST(NoteSource, BankSelectOnChannelTenIsBank128AndProgramChangeReachesEveryClone) {
  Rig r;
  r.bench.controller(300, r.mtc, 0, 0, 9);
  r.bench.controller(301, r.mtc, 0, 0, 2);
  r.bench.sendMidi(302, r.mtc, 0, {0xC1, 17});
  r.runTo(320);
  EXPECT_EQ(r.mtc->banks, (std::vector<std::pair<int32_t, int32_t>>{{9, 128}, {2, 0}}));
  EXPECT_EQ(r.mtc->programs, (std::vector<std::pair<int32_t, int32_t>>{{0, 17}}));
  for (int i = 1; i < 4; ++i) {
    auto* c = static_cast<RecordingMidiToCv*>(ModuleTestBench::voiceModule(r.mtc, i));
    EXPECT_EQ(c->programs, (std::vector<std::pair<int32_t, int32_t>>{{i, 17}}));
  }
}

// With a channel filter on one channel other than channel 1, a new note starts from that
// channel's bend.
TEST(NoteSource, NewNotesStartFromTheFilteredChannelsBend) {
  Rig r({.channel = 2});
  r.bench.pitchBend(300, r.mtc, 8191, 2);
  r.bench.noteOn(2000, r.mtc, 69, 100, 2);
  r.runTo(2100);
  const float target = 0.5f + 12.0f * 8191.0f / 8192.0f / 120.0f;
  EXPECT_NEAR(r.out(r.voiceOf(69), 4)[2010], target, 1e-6f);
}

}  // namespace
