// Voice allocation through a real polyphonic graph: "Midi to CV" heads each voice, a sine and a
// VCA follow, and the voices leave through a voice mute (a test type) or a Voice Combiner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>

#include "engine/midi_helpers.h"
#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "engine/modules/ug_voice_monitor.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::RecordingVoiceSetter;
using tw_test::ug_test_osc;
using tw_test::ug_test_vca;
using tw_test::VoiceMuteTypeScope;

constexpr uint32_t kSettled = 256;  // new voices are free by then

class VoiceTest : public ::testing::Test {
 protected:
  enum class Exit { kMute, kCombiner };
  struct Options {
    int poly = 8;
    int reserve = 3;
    int16_t mode = VA_HARD_STEAL;
    bool mono = false;
    int16_t priority = MP_LAST;
    bool retrigger = true;
    Exit exit = Exit::kMute;
    uint32_t startClock = 0;
    bool settle = true;  // run until the new voices are free
  };

  void build(const Options& o) {
    VoiceMuteTypeScope mutes;
    bench().root().SetPolyphony(o.poly);
    bench().root().SetPolyphonyReserve(o.reserve);
    mtc = bench().add(new ug_midi_to_cv);
    osc = bench().add(new ug_test_osc);
    vca = bench().add(new ug_test_vca);
    bench().connect(mtc, 4, osc, 0);
    bench().connect(osc, 1, vca, 0);
    bench().connect(mtc, 3, vca, 1);
    if (o.exit == Exit::kCombiner) {
      combiner = bench().add(new ug_voice_combiner);
      bench().connect(vca, 2, combiner, 1);
      bench().capture(combiner, 0);
    } else {
      bench().capture(vca, 2);  // shared: through a voice mute and an adder
    }
    bench().captureVoices(mtc, 3);
    bench().captureVoices(mtc, 4);
    bench().captureVoices(mtc, 5);
    setter = bench().useVoiceSetter();
    bench().setEnum(o.startClock, mtc, 13, o.mode);
    bench().setEnum(o.startClock, mtc, 7, o.mono ? 1 : 0);
    bench().setEnum(o.startClock, mtc, 10, o.priority);
    bench().setEnum(o.startClock, mtc, 8, o.retrigger ? 1 : 0);
    bench().sendMidi(o.startClock, mtc, 0, {0xFE});  // the MIDI input is driven from here on
    bench().startClock = o.startClock;
    bench().start();
    if (o.settle) bench().run(kSettled);
  }

  // Runs up to (not including) the absolute sample time.
  void runTo(uint32_t t) { bench().run(static_cast<int32_t>(t - bench().master().clock)); }
  Voice* voice(int i) { return bench().root().voices[static_cast<size_t>(i)]; }
  int voiceOf(int key) { return bench().root().FindVoiceOfKey(key); }
  // Outputs by absolute sample time.
  float sample(int pin, int v, uint32_t t) {
    return bench().voiceSamples(mtc, pin, v).at(t - bench().captureStart());
  }
  float gate(int v, uint32_t t) { return sample(3, v, t); }
  float pitch(int v, uint32_t t) { return sample(4, v, t); }
  float velocityOut(int v, uint32_t t) { return sample(5, v, t); }
  int sounding() {
    int n = 0;
    for (Voice* v : bench().root().voices) n += v->state == 1 && !v->isReleased();
    return n;
  }
  int activeModules() {
    int n = 0;
    for (EventProcessor* p = bench().master().activeListHead(); p; p = p->activeNext) ++n;
    return n;
  }
  // Setter calls for a voice, as "a1 k60 g1" (what and value).
  std::string calls(int v, uint32_t from = 0, uint32_t to = 0xFFFFFFFFu) {
    std::string s;
    for (const auto& c : setter->calls) {
      if (c.voice != v || c.time < from || c.time > to) continue;
      if (!s.empty()) s += ' ';
      s += c.what;
      s += std::to_string(static_cast<int>(c.value));
    }
    return s;
  }

  ModuleTestBench& bench() { return *bench_; }
  // A fresh bench for the next case of a table.
  void reset() { bench_ = std::make_unique<ModuleTestBench>(44100, 32); }

  std::unique_ptr<ModuleTestBench> bench_ = std::make_unique<ModuleTestBench>(44100, 32);
  ug_midi_to_cv* mtc = nullptr;
  ug_test_osc* osc = nullptr;
  ug_test_vca* vca = nullptr;
  ug_voice_combiner* combiner = nullptr;
  RecordingVoiceSetter* setter = nullptr;
};

TEST_F(VoiceTest, PolyphonyPlusReserveVoicesEachHeadedByItsOwnCopyAndFreeAfterStart) {
  build({});
  ASSERT_EQ(bench().voiceCount(), 11);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(voice(i)->head, ModuleTestBench::voiceModule(mtc, i)) << i;
    EXPECT_EQ(voice(i)->state, 0) << i;  // new voices end like released ones
    EXPECT_EQ(ModuleTestBench::voiceModule(osc, i)->getVoiceId(), i);
    EXPECT_TRUE(ModuleTestBench::voiceModule(osc, i)->isSuspended());
  }
  EXPECT_FALSE(mtc->isSuspended());  // note sources never are
  // Clones run right after their prototype.
  EXPECT_EQ(ModuleTestBench::voiceModule(mtc, 3)->sortOrder, mtc->sortOrder - 1);
}

TEST_F(VoiceTest, NotesTakeFreeVoicesAndTellTheSetter) {
  build({});
  bench().noteOn(300, mtc, 60, 100);
  bench().noteOn(300, mtc, 64, 90);
  runTo(340);
  const int a = voiceOf(60), b = voiceOf(64);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(gate(a, 302), 0.0f);
  EXPECT_EQ(gate(a, 303), 1.0f);  // three samples after the note-on
  EXPECT_FLOAT_EQ(pitch(b, 310), (64 - 69) / 120.0f + 0.5f);
  EXPECT_EQ(calls(a, 300), "a1 k60 g1");
  // The shared output carries the two sines.
  const auto& out = bench().samples(vca, 2);
  float peak = 0;
  for (uint32_t t = 310; t < 320; ++t) peak = std::max(peak, std::fabs(out[t]));
  EXPECT_GT(peak, 0.1f);
}

TEST_F(VoiceTest, NinthKeyStealsTheEarliestReleasedElseTheOldestAndTakesAReserveVoice) {
  build({});
  for (int k = 0; k < 8; ++k) bench().noteOn(300 + k, mtc, 60 + k, 100);
  bench().noteOff(320, mtc, 63);  // released but still sounding
  bench().noteOn(330, mtc, 72, 100);
  bench().noteOn(340, mtc, 73, 100);
  runTo(360);
  EXPECT_EQ(sounding(), 8);  // 61, 62, 64 to 67, 72 and 73
  const Voice* released = nullptr;
  for (Voice* v : bench().root().voices) {
    if (v->key == 63) released = v;
  }
  ASSERT_NE(released, nullptr);
  EXPECT_EQ(released->state, 2);                         // the earliest released went first
  EXPECT_EQ(calls(released->index, 330, 330), "a0 g0");  // told at the steal
  // The second steal takes the oldest: key 60.
  const Voice* oldest = voice(voiceOf(60));
  EXPECT_EQ(oldest->state, 2);
  EXPECT_GE(voiceOf(72), 0);
  EXPECT_EQ(gate(voiceOf(72), 333), 1.0f);  // at once, on a reserve voice
  EXPECT_EQ(gate(voiceOf(73), 343), 1.0f);
}

TEST_F(VoiceTest, WithoutReserveTheNinthKeyWaitsUntilTheStolenVoiceIsSuspended) {
  build({.reserve = 0});
  ASSERT_EQ(bench().voiceCount(), 8);
  for (int k = 0; k < 8; ++k) bench().noteOn(300 + k, mtc, 60 + k, 100);
  bench().noteOn(320, mtc, 80, 100);
  runTo(330);
  EXPECT_EQ(voiceOf(80), -1);
  EXPECT_EQ(bench().root().waitingVelocity(80), 100);
  const int victim = voiceOf(60);
  EXPECT_EQ(voice(victim)->state, 2);
  runTo(740);
  // The victim's gate fell, its outputs went static, its monitor suspended it, and the waiting
  // key took it.
  const int v = voiceOf(80);
  ASSERT_EQ(v, victim);
  EXPECT_EQ(voice(v)->state, 1);
  EXPECT_EQ(bench().root().waitingVelocity(80), 0);
  uint32_t rose = 0;
  for (uint32_t t = 330; t < 740 && !rose; ++t) {
    if (gate(v, t) == 1.0f && gate(v, t - 1) == 0.0f) rose = t;
  }
  EXPECT_GT(rose, 330u);
  EXPECT_FLOAT_EQ(pitch(v, rose + 5), (80 - 69) / 120.0f + 0.5f);
}

TEST_F(VoiceTest, SameKeyAgainBySoftStealHardStealAndOverlap) {
  struct Case {
    int16_t mode;
    bool sameVoice;
    int oldState;
    std::string oldCalls;  // what the setter heard of the first voice after the repeat
  } cases[] = {
      {VA_SOFT_STEAL, true, 1, "k60 g1"},
      {VA_HARD_STEAL, false, 2, "a0 g0"},
      {VA_OVERLAP, false, 1, "g0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    reset();
    build({.mode = c.mode});
    bench().noteOn(300, mtc, 60, 100);
    runTo(320);
    const int first = voiceOf(60);
    bench().noteOn(330, mtc, 60, 100);
    runTo(350);
    int newest = -1;
    for (Voice* v : bench().root().voices) {
      if (v->key == 60 && v->startTime == 330) newest = v->index;
    }
    ASSERT_GE(newest, 0);
    EXPECT_EQ(newest == first, c.sameVoice);
    EXPECT_EQ(voice(first)->state, c.oldState);
    EXPECT_EQ(calls(first, 330), c.oldCalls);
    if (c.mode == VA_OVERLAP) {
      EXPECT_TRUE(voice(first)->isReleased());  // keeps sounding with its gate dropped
      EXPECT_EQ(gate(first, 340), 0.0f);
    }
  }
}

TEST_F(VoiceTest, HardStealAtTheSampleOfTheNoteOnReleasesOneSampleLater) {
  build({});
  bench().noteOn(300, mtc, 60, 100);
  bench().noteOn(300, mtc, 60, 100);
  runTo(310);
  const Voice* ended = nullptr;
  for (Voice* v : bench().root().voices) {
    if (v->key == 60 && v->state == 2) ended = v;
  }
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->releaseTime, 301);
  EXPECT_EQ(sounding(), 1);
}

TEST_F(VoiceTest, MonoLastPriorityReturnsToHeldKeysWithTheirVelocity) {
  build({.mono = true, .priority = MP_LAST, .retrigger = true});
  bench().noteOn(300, mtc, 60, 30);
  bench().noteOn(340, mtc, 64, 60);
  bench().noteOn(380, mtc, 67, 90);
  bench().noteOff(420, mtc, 67);
  bench().noteOff(600, mtc, 64);
  runTo(1000);
  const float semitone = 1.0f / 120.0f;
  EXPECT_FLOAT_EQ(pitch(0, 410), 0.5f - 2 * semitone);   // 67
  EXPECT_FLOAT_EQ(pitch(0, 590), 0.5f - 5 * semitone);   // back to 64
  EXPECT_FLOAT_EQ(pitch(0, 900), 0.5f - 9 * semitone);   // back to 60
  EXPECT_NEAR(velocityOut(0, 590), 60 / 127.0f, 1e-6f);  // 64's own velocity
  EXPECT_NEAR(velocityOut(0, 900), 30 / 127.0f, 1e-6f);
  // Retrigger: the gate drops for three samples at each return.
  EXPECT_EQ(gate(0, 421), 0.0f);
  EXPECT_EQ(gate(0, 423), 1.0f);
  EXPECT_EQ(voice(0)->state, 1);
  EXPECT_FALSE(voice(0)->isReleased());
  for (int i = 1; i < bench().voiceCount(); ++i) EXPECT_EQ(voice(i)->state, 0);
}

TEST_F(VoiceTest, MonoLowAndHighPriorityKeepTheHeldExtremeAndLegatoKeepsTheGateUp) {
  build({.mono = true, .priority = MP_LOW, .retrigger = false});
  bench().noteOn(300, mtc, 60, 100);
  bench().noteOn(340, mtc, 64, 100);  // low priority: 60 keeps sounding
  bench().noteOn(380, mtc, 55, 100);  // lower: takes over, legato
  bench().noteOff(420, mtc, 55);      // back to 60 (the lowest held)
  runTo(500);
  EXPECT_FLOAT_EQ(pitch(0, 370), key_to_pitch(60));
  EXPECT_FLOAT_EQ(pitch(0, 410), key_to_pitch(55));
  EXPECT_FLOAT_EQ(pitch(0, 460), key_to_pitch(60));
  for (uint32_t t = 303; t < 460; ++t) ASSERT_EQ(gate(0, t), 1.0f) << t;  // no retrigger

  reset();
  build({.mono = true, .priority = MP_HIGH});
  bench().noteOn(300, mtc, 60, 100);
  bench().noteOn(340, mtc, 55, 100);  // high priority: 60 keeps sounding
  bench().noteOn(380, mtc, 67, 100);
  bench().noteOff(420, mtc, 67);
  runTo(500);
  EXPECT_FLOAT_EQ(pitch(0, 370), key_to_pitch(60));
  EXPECT_FLOAT_EQ(pitch(0, 410), key_to_pitch(67));
  EXPECT_FLOAT_EQ(pitch(0, 460), key_to_pitch(60));
}

TEST_F(VoiceTest, HoldPedalKeepsReleasedKeysUntilItGoesUp) {
  build({});
  bench().controller(300, mtc, 64, 127);
  bench().noteOn(310, mtc, 60, 100);
  bench().noteOff(350, mtc, 60);
  runTo(400);
  const int v = voiceOf(60);
  EXPECT_TRUE(voice(v)->sustained);
  EXPECT_FALSE(voice(v)->isReleased());
  EXPECT_EQ(gate(v, 399), 1.0f);
  bench().controller(400, mtc, 64, 0);
  runTo(420);
  EXPECT_TRUE(voice(v)->isReleased());
  EXPECT_EQ(gate(v, 402), 1.0f);
  EXPECT_EQ(gate(v, 403), 0.0f);  // three samples after the pedal
}

TEST_F(VoiceTest, AllNotesOffReleasesEveryVoiceOnceEvenWithThePedalDown) {
  build({});
  bench().controller(300, mtc, 64, 127);
  for (int k = 0; k < 3; ++k) bench().noteOn(310, mtc, 60 + k, 100);
  bench().noteOff(330, mtc, 61);
  bench().controller(350, mtc, 123, 0);
  runTo(400);
  int released = 0;
  for (Voice* v : bench().root().voices) {
    if (v->key >= 60 && v->key <= 62) {
      EXPECT_EQ(v->releaseTime, 350);
      EXPECT_FALSE(v->sustained);
      EXPECT_EQ(gate(v->index, 353), 0.0f);
      ++released;
    }
  }
  EXPECT_EQ(released, 3);
  // One gate fall per voice: it rose at 313 and fell at 353, nothing else.
  const auto states = bench().voiceStates(mtc, 3, voiceOf(60));
  int falls = 0;
  for (auto [t, s] : states) falls += t >= 350 && s == ST_STATIC;
  EXPECT_EQ(falls, 1);
}

TEST_F(VoiceTest, IdleVoicesAreSuspendedAndCostNothing) {
  build({});
  const int idle = activeModules();
  bench().noteOn(300, mtc, 60, 100);
  bench().noteOn(300, mtc, 64, 100);
  runTo(350);
  const int playing = activeModules();
  EXPECT_GT(playing, idle);  // two voices' sines, VCAs and monitors
  bench().noteOff(400, mtc, 60);
  bench().noteOff(400, mtc, 64);
  runTo(800);
  EXPECT_EQ(sounding(), 0);
  for (Voice* v : bench().root().voices) EXPECT_EQ(v->state, 0);
  EXPECT_EQ(activeModules(), idle);
  EXPECT_EQ(calls(voiceOf(60), 401), "a0");  // deactivated before being suspended
}

TEST_F(VoiceTest, NotesWhileTheNewVoicesWindDownTakeOneAtOnceAndEndLikeAnyOther) {
  // Until their monitors have suspended them (sub-blocks of 32: deactivation stamped 32,
  // suspension 64) the new voices have never played, and a note takes one at its own sample.
  // Key 64 sounds after the deactivation was decided and key 67 after the suspension was; each
  // ends before its voice's head reaches that event, which must not end the new note.
  build({.settle = false});
  bench().noteOn(0, mtc, 60, 100);
  bench().noteOn(40, mtc, 64, 100);
  bench().noteOff(50, mtc, 64);
  bench().noteOn(70, mtc, 67, 100);
  bench().noteOff(80, mtc, 67);
  runTo(600);
  const int a = voiceOf(60), b = voiceOf(64), c = voiceOf(67);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  ASSERT_TRUE(a != b && b != c && a != c);
  for (auto [v, on, off] : {std::tuple{a, 0u, 0u}, {b, 40u, 50u}, {c, 70u, 80u}}) {
    EXPECT_EQ(gate(v, on + 2), 0.0f) << v;
    EXPECT_EQ(gate(v, on + 3), 1.0f) << v;
    if (off) {
      EXPECT_EQ(gate(v, off + 3), 0.0f) << v;
    }
  }
  EXPECT_EQ(calls(a), "a1 k60 g1");
  // Deactivated after the release, then suspended, as any voice that played.
  EXPECT_EQ(calls(b), "a1 k64 g1 a0");
  EXPECT_EQ(calls(c, 33), "a1 k67 g1 a0");  // after its unplayed voice's deactivation at 32
  EXPECT_GT(setter->calls.back().time, 80u);
  EXPECT_EQ(sounding(), 1);
  for (int i = 0; i < bench().voiceCount(); ++i) {
    EXPECT_EQ(voice(i)->state, i == a ? 1 : 0) << i;
    EXPECT_EQ(ModuleTestBench::voiceModule(osc, i)->isSuspended(), i != a) << i;
  }
}

TEST_F(VoiceTest, VoicesEndingInAVoiceCombinerAreWatchedAndSummed) {
  build({.exit = Exit::kCombiner});
  for (Voice* v : bench().root().voices) EXPECT_EQ(v->state, 0);
  EXPECT_FALSE(combiner->flags & UG_FLAG_POLYPHONIC);
  EXPECT_EQ(ModuleTestBench::voiceModule(combiner, 1), nullptr);  // shared, not cloned
  bench().noteOn(300, mtc, 69, 127);
  bench().noteOn(300, mtc, 81, 127);
  runTo(380);
  const auto& sum = bench().samples(combiner, 0);
  const auto& a = bench().voiceSamples(mtc, 3, voiceOf(69));
  EXPECT_EQ(a[340], 1.0f);
  float peak = 0;
  for (uint32_t t = 310; t < 360; ++t) peak = std::max(peak, std::fabs(sum[t]));
  EXPECT_GT(peak, 1.0f);  // two sines of amplitude 1 add up
  bench().noteOff(400, mtc, 69);
  bench().noteOff(400, mtc, 81);
  runTo(800);
  for (Voice* v : bench().root().voices) EXPECT_EQ(v->state, 0);
}

// The patch automation road: note-offs that send no events, the setter hears of them instead.
TEST_F(VoiceTest, AutomationNoteOffsEndVoicesWithoutEventsAndMonoReturnsToTheHeldKey) {
  build({});
  bench().noteOn(300, mtc, 60, 100);
  runTo(320);
  const int v = voiceOf(60);
  bench().root().NoteOffAutomation(320, 60);
  runTo(340);
  EXPECT_EQ(voice(v)->state, 2);
  EXPECT_EQ(voice(v)->releaseTime, 320);
  EXPECT_EQ(calls(v, 320, 320), "a0 g0");
  EXPECT_EQ(gate(v, 330), 1.0f);  // no note-off reached the head
  EXPECT_FALSE(bench().root().isHeld(60));

  reset();
  build({.mono = true, .priority = MP_LAST});
  bench().noteOn(300, mtc, 60, 100);
  bench().noteOn(310, mtc, 64, 100);
  runTo(320);
  bench().root().NoteOff(320, 64, voice_mode_word(VA_MONO, MP_LAST));
  EXPECT_EQ(voice(0)->key, 60);
  EXPECT_FALSE(voice(0)->isReleased());
  EXPECT_TRUE(bench().root().isHeld(60));
  EXPECT_FALSE(bench().root().isHeld(64));
  EXPECT_EQ(calls(0, 320), "a1 k60");
}

TEST_F(VoiceTest, ValuesSentToAKeysVoiceReachThatVoicesCopyOnly) {
  VoiceMuteTypeScope mutes;
  bench().root().SetPolyphony(4);
  bench().root().SetPolyphonyReserve(0);
  mtc = bench().add(new ug_midi_to_cv);
  auto* copy = bench().add(new tw_test::ug_test_copy);
  combiner = bench().add(new ug_voice_combiner);
  bench().connect(mtc, 3, copy, 0);
  bench().connect(copy, 1, combiner, 1);
  bench().sendMidi(0, mtc, 0, {0xFE});
  bench().start();
  runTo(kSettled);
  bench().noteOn(300, mtc, 60, 100);
  bench().noteOn(300, mtc, 67, 100);
  runTo(320);
  const float gain = 0.25f;
  bench().root().SendToVoice(320, copy, 2, 67, 4, &gain);
  runTo(340);
  for (int i = 0; i < bench().voiceCount(); ++i) {
    auto* c = static_cast<tw_test::ug_test_copy*>(ModuleTestBench::voiceModule(copy, i));
    EXPECT_EQ(c->gain, i == voiceOf(67) ? 0.25f : 1.0f) << i;
  }
  bench().root().ClearNoteOfVoice(ModuleTestBench::voiceModule(mtc, voiceOf(60)));
  EXPECT_EQ(voiceOf(60), -1);
}

// Sample times pass 2^31 after 13.5 hours at 44.1 kHz: stealing the oldest and freeing released
// voices go on working across that point.
TEST_F(VoiceTest, StealingAndFreeingWorkAcrossTheClocksHalfWayPoint) {
  const uint32_t t0 = 0x80000000u - 300;
  build({.poly = 4, .reserve = 0, .startClock = t0 - kSettled});
  const int keys[] = {60, 62, 64, 65};
  for (int i = 0; i < 4; ++i)
    bench().noteOn(t0 + 150 * static_cast<uint32_t>(i), mtc, keys[i], 100);
  bench().noteOn(t0 + 700, mtc, 70, 100);  // steals the oldest: 60, started before 2^31
  runTo(t0 + 720);
  EXPECT_EQ(voice(voiceOf(60))->state, 2);
  for (int k : {62, 64, 65}) EXPECT_EQ(voice(voiceOf(k))->state, 1) << k;
  EXPECT_EQ(bench().root().waitingVelocity(70), 100);
  runTo(t0 + 1500);  // the stolen voice is suspended and the waiting note takes it
  EXPECT_GE(voiceOf(70), 0);
  EXPECT_EQ(gate(voiceOf(70), t0 + 1400), 1.0f);
  for (int k : {62, 64, 65, 70}) bench().noteOff(t0 + 1500, mtc, k);
  runTo(t0 + 2500);
  for (Voice* v : bench().root().voices) EXPECT_EQ(v->state, 0);
}

TEST_F(VoiceTest, ASecondNoteSourceInOneVoiceIsReported) {
  auto* first = bench().add(new ug_midi_to_cv);
  bench().add(new ug_midi_to_cv);
  ASSERT_EQ(bench().host().messages.size(), 1u);
  EXPECT_EQ(bench().host().messages[0],
            u"ug_midi_to_cv : You have several 'MIDI to CV', 'Soundfont Player', or 'Drum "
            u"Trigger' modules together. Put each in it's own container.");
  EXPECT_EQ(bench().root().voices[0]->head, first);
  EXPECT_TRUE(bench().master().disturbed.load());
}

}  // namespace
