// "Soundfont Oscillator" and "Soundfont Player" on test-made SoundFonts
// (tests/support/sf2_writer.h): the sample words come out scaled by 2^-17 from the first sample on,
// at the rate the zone's tuning and the pitch give; loops, stereo pairs, the gate scan, the volume
// envelope's stages and the rules that end a voice; each note plays its own channel's preset and
// bend; damaged zones play inside the sample data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/modules/ug_voice_combiner.h"
#include "engine/voice_list.h"
#include "modules/midi_files/soundfont_bank.h"
#include "modules/midi_files/ug_osc_sf.h"
#include "modules/midi_files/ug_sample_player2.h"
#include "platform/byte_file.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/sf2_writer.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::sf2_gen;
using tw_test::sf2_range;
using tw_test::Sf2File;
using tw_test::Sf2Gen;
using O = ug_osc_sf::Pin;
using S = ug_sample_player2::Pin;

// Generator numbers as the SoundFont file stores them, handed to sf2_gen and sf2_range. The tests
// below write the remaining generators as plain numbers, and the case texts beside them say what
// each one sets.
constexpr uint16_t kKeys = 43, kVels = 44, kInst = 41, kSampleId = 53, kModes = 54;
// One word per output sample in the phase increment's fixed-point format. 24 bits hold the
// fraction, which leaves 8 bits of a 32-bit increment for whole words, so no increment can reach
// 256 words a sample.
constexpr uint32_t kUnity = 1u << 24;

// A deterministic sequence of sample words over the whole range.
std::vector<int16_t> noise_words(size_t n, uint32_t seed) {
  // The same seed gives the same words on each run, so a test can compare the output with its own
  // copy of the sequence, word by word.
  std::vector<int16_t> v(n);
  for (auto& x : v) {
    // Unsigned arithmetic wraps modulo 2^32, so the overflow here is defined. The word is taken
    // from the upper half of the state because the low bits of such a generator repeat after short
    // periods.
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<int16_t>(seed >> 16);
  }
  return v;
}

// The period is counted in words: 100 words at 44100 Hz are 441 Hz. With 4000 words the loop that
// add_words sets is 2000 words long, exactly 20 periods, so the wave runs on without a step at the
// loop's seam. The amplitude has to stay within 32767 for the cast to keep the value.
std::vector<int16_t> sine_words(size_t n, double period, double amplitude) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(6.283185307179586 * i / period)));
  return v;
}

// The result is exact, since a 16-bit word fits a float's mantissa and ldexp changes only the
// exponent. That is why the tests can compare with ASSERT_EQ. For example, 16384 gives 0.125 and
// 8192 gives 0.0625.
float scaled(int16_t word) { return std::ldexp(static_cast<float>(word), -17); }

// Appends a sample of these words (loop over its second half, 46 zero words after it).
uint16_t add_words(Sf2File& f, const std::string& name, const std::vector<int16_t>& words,
                   uint8_t rootKey = 60, uint32_t rate = 44100, uint16_t type = 1) {
  tw_test::Sf2Sample s;
  s.name = name;
  // The start has to be read before the words are appended. The end and loop positions are
  // absolute indexes into the shared data, with the end one past the last word.
  s.start = static_cast<uint32_t>(f.data.size());
  f.data.insert(f.data.end(), words.begin(), words.end());
  s.end = s.start + static_cast<uint32_t>(words.size());
  s.loopStart = s.start + static_cast<uint32_t>(words.size() / 2);
  s.loopEnd = s.end;
  s.rootKey = rootKey;
  s.sampleRate = rate;
  s.type = type;
  // The format asks for at least 46 zero words after each sample. They lie outside start and end,
  // so they do not count towards the length a test expects.
  f.data.insert(f.data.end(), 46, 0);
  f.samples.push_back(s);
  // The index serves both as the value of a zone's sample generator and as another sample's link.
  // Tests that need links set them afterwards through this index, once both samples exist.
  return static_cast<uint16_t>(f.samples.size() - 1);
}

// A preset (bank, program) over a new instrument with one zone per sample, each zone with the
// generators given before its sample generator.
void add_preset(Sf2File& f, uint16_t bank, uint16_t program,
                const std::vector<std::pair<uint16_t, std::vector<Sf2Gen>>>& zones) {
  // Each call adds its own instrument, so zones of different presets do not mix. Callers often
  // call add_words inside the zones argument; those samples are in the file before this body runs.
  tw_test::Sf2Instrument inst;
  inst.name = "Inst" + std::to_string(f.instruments.size());
  for (const auto& [sample, gens] : zones) {
    tw_test::Sf2Zone z;
    z.gens = gens;
    // The format makes the sample generator the last one of a zone and ignores what follows it, so
    // the caller's generators have to go in first.
    z.gens.push_back({kSampleId, sample});
    inst.zones.push_back(z);
  }
  f.instruments.push_back(inst);
  // The preset has a single zone, which names the instrument just pushed; its index is therefore
  // the new size minus 1. That zone has no key or velocity range of its own, so ranges come only
  // from the instrument's zones.
  f.presets.push_back({"Preset" + std::to_string(program),
                       program,
                       bank,
                       {{{{kInst, static_cast<uint16_t>(f.instruments.size() - 1)}}}}});
}

// A loaded bank with one reference for the caller (which passes it to a module's mailbox).
SoundfontBank* load_bank(const Sf2File& f) {
  const std::vector<uint8_t> bytes = f.bytes();
  MemoryFile file(bytes.data(), bytes.size());
  auto* bank = new SoundfontBank;
  // This is EXPECT and not ASSERT because a fatal assertion returns without a value and so works
  // only in void functions. After a failed load the caller still gets the bank, and the load error
  // is in the test's output.
  EXPECT_EQ(load_soundfont(*bank, file), 0) << bank->loadError();
  return bank;
}

// One oscillator playing a bank (program 0 of bank 0 unless "Patch" says otherwise).
struct OscRig {
  // The bench member is built by its initializer before this body runs. The bank has to be in the
  // mailbox before the first run, because the module takes it when it opens.
  explicit OscRig(const Sf2File& f) {
    bank = load_bank(f);
    osc = bench.add(new ug_osc_sf);
    osc->soundfontMailbox().post(bank);  // taken at open, with the reference
    bench.capture(osc, O::PN_LEFT);
    bench.capture(osc, O::PN_RIGHT);
  }
  const std::vector<float>& left() const { return bench.samples(osc, O::PN_LEFT); }
  const std::vector<float>& right() const { return bench.samples(osc, O::PN_RIGHT); }
  std::vector<std::pair<uint32_t, int32_t>> states() const { return bench.states(osc, O::PN_LEFT); }
  ModuleTestBench bench{44100, 64};
  ug_osc_sf* osc = nullptr;
  SoundfontBank* bank = nullptr;
};

// The time the outputs stopped after `from`, or -1.
int64_t stop_time(const std::vector<std::pair<uint32_t, int32_t>>& states, uint32_t from = 0) {
  // The list is searched in order, so this gives the first change to a state other than ST_RUN at
  // or after the given time. Callers pass 1 to skip the state announced at time 0, or a note's
  // start to skip what a voice announced before it.
  for (auto [t, s] : states)
    if (t >= from && s != ST_RUN) return t;
  return -1;
}

// ---------------------------------------------------------------- oscillator

TEST(SoundfontOscillator, AtItsRootKeyAndRateTheWordsComeOutFromTheStart) {
  Sf2File f;
  std::vector<int16_t> words = noise_words(200, 3);
  // A full-scale word in the noise pins down the output level: 32767 / 2^17 is 0.24999, within
  // 1e-4 of 0.25.
  words[5] = 32767;
  add_preset(f, 0, 0, {{add_words(f, "Noise", words, 69), {}}});
  OscRig rig(f);
  rig.bench.setStatic(0, rig.osc, O::PN_GATE, 1.0f);  // Pitch 5 V, Velocity 8 V by default
  rig.bench.run(400);
  EXPECT_EQ(rig.osc->phaseIncrement(), kUnity);
  for (size_t i = 0; i < 200; ++i) {
    ASSERT_EQ(rig.left()[i], scaled(words[i])) << i;
    ASSERT_EQ(rig.right()[i], scaled(words[i])) << i;
  }
  EXPECT_NEAR(rig.left()[5], 0.25f, 1e-4f) << "a full-scale word gives about 2.5 V";
  // Without a loop mode the sample plays once, so the second half of the 400 samples has to be
  // exact silence.
  EXPECT_EQ(tw_test::peak(std::span(rig.left()).subspan(200)), 0.0f);
  // Streaming from the gate's rise; stopped when the position reaches the sample's end.
  EXPECT_EQ(rig.states(),
            (std::vector<std::pair<uint32_t, int32_t>>{{0, ST_RUN}, {200, ST_STATIC}}));
}

// Pitch 0.5 is key 69 and 0.1 is an octave, so a pitch of 0.6 on root key 69 doubles the
// increment. Each case checks the increment itself and then the frequency heard, which also
// catches an increment that is right but not applied.
TEST(SoundfontOscillator, PitchAndTuningSetTheIncrement) {
  const struct {
    const char* what;
    std::vector<Sf2Gen> gens;
    // The root key in the sample's header. The case with an overriding root key gives 60 here and
    // 57 in its zone: key 69 is 12 semitones above 57, hence exactly 2.0, while 60 would give 9
    // semitones.
    uint8_t rootKey;
    uint32_t rate;
    float pitch;
    // With scale tuning 0 the expected value stays 1.0 whatever the pitch, and the first case
    // shows that a coarse tune of 7 is not applied then either.
    double expected;  // in samples per output sample
  } cases[] = {
      {"scale tuning 0 plays the sample's own rate",
       {sf2_gen(56, 0), sf2_gen(51, 7)},
       69,
       44100,
       0.3f,
       1.0},
      {"scale tuning 0 at a high pitch", {sf2_gen(56, 0)}, 40, 44100, 0.9f, 1.0},
      {"scale tuning 50: half an octave per volt",
       {sf2_gen(56, 50)},
       69,
       44100,
       0.6f,
       std::sqrt(2.0)},
      {"scale tuning 100: an octave per volt", {}, 69, 44100, 0.6f, 2.0},
      {"coarse tune 12", {sf2_gen(51, 12)}, 69, 44100, 0.5f, 2.0},
      {"fine tune -100 cents", {sf2_gen(52, -100)}, 69, 44100, 0.5f, std::pow(2.0, -1.0 / 12)},
      {"the overriding root key", {sf2_gen(58, 57)}, 60, 44100, 0.5f, 2.0},
      {"a sample at half the output rate", {}, 69, 22050, 0.5f, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sf2File f;
    add_preset(f, 0, 0,
               {{add_words(f, "Sine", sine_words(4000, 100, 20000), c.rootKey, c.rate), [&] {
                   // The loop keeps the sample sounding for the whole run. At an increment of 2.0
                   // the 4000 words would otherwise be over after 2000 of the 8820 samples.
                   auto g = c.gens;
                   g.push_back(sf2_gen(kModes, 1));
                   return g;
                 }()}});
    OscRig rig(f);
    rig.bench.setStatic(0, rig.osc, O::PN_PITCH, c.pitch);
    rig.bench.setStatic(0, rig.osc, O::PN_GATE, 1.0f);
    rig.bench.run(8820);
    EXPECT_NEAR(rig.osc->phaseIncrement(), c.expected * kUnity, c.expected * kUnity * 1e-6);
    // The sine's 441 Hz at its own rate, measured.
    const double expectedHz = 441.0 * c.expected;
    // Only the last 4410 samples are measured. The fine tune case, for instance, expects 441 *
    // 2^(-1/12), about 416.2 Hz, and the sample at half the output rate 220.5 Hz.
    EXPECT_NEAR(tw_test::estimate_frequency(tw_test::tail(rig.left(), 4410), 44100), expectedHz,
                expectedHz * 1e-3);
  }
}

TEST(SoundfontOscillator, APairGivenAsItsLeftSamplePlaysEachSideOnItsOutput) {
  Sf2File f;
  const std::vector<int16_t> r = noise_words(120, 5), l = noise_words(120, 9);
  const uint16_t right = add_words(f, "R", r, 69, 44100, SoundfontSample::kRight);
  const uint16_t left = add_words(f, "L", l, 69, 44100, SoundfontSample::kLeft);
  // The links are set here because the left sample's index is not known when the right one is
  // added. Each side names the other.
  f.samples[right].link = left;
  f.samples[left].link = right;
  add_preset(f, 0, 0, {{left, {}}});
  OscRig rig(f);
  rig.bench.setStatic(0, rig.osc, O::PN_GATE, 1.0f);
  rig.bench.run(64);
  // Checked after 64 of the 120 words, while the note still sounds; by the end of the second run
  // the sample is over.
  EXPECT_TRUE(rig.osc->playsPair());
  rig.bench.run(64);
  for (size_t i = 0; i < 120; ++i) {
    ASSERT_EQ(rig.left()[i], scaled(l[i])) << i;
    ASSERT_EQ(rig.right()[i], scaled(r[i])) << i;
  }
}

// The root key matches the default pitch, so one word is played per output sample and times can be
// read as word counts. That makes the expected word and the stop time computable for each sample
// of the run.
TEST(SoundfontOscillator, LoopModes) {
  // A sample of 100 words with its loop from word 50 to the end (unless given); the gate is
  // high from 0 to 320 (at 320 the loop is at word 70).
  const struct {
    const char* what;
    // The fall of the gate matters for mode 3 only. In modes 1 and 2 the oscillator keeps looping
    // after 320, which is why their stop is -1.
    int16_t mode;
    uint32_t loopStart, loopEnd;
    // Added to the loop's start by the zone. In the last case 50 + 60 = 110 lies past the loop's
    // end at 100, so there is no loop left to play.
    int16_t loopStartOffset;
    int64_t stop;  // -1: still sounding at 700
  } cases[] = {
      {"0 plays once", 0, 50, 100, 0, 100},
      {"1 loops while the note lasts", 1, 50, 100, 0, -1},
      {"2 (reserved) loops like 1", 2, 50, 100, 0, -1},
      {"3 loops while the gate is high, then plays to the end", 3, 50, 100, 0, 350},
      {"an empty loop plays once", 1, 50, 50, 0, 100},
      {"a loop whose start offset passes its end plays once", 3, 50, 100, 60, 100},
  };
  const std::vector<int16_t> words = noise_words(100, 17);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sf2File f;
    const uint16_t s = add_words(f, "Loop", words, 69);
    f.samples[s].loopStart = f.samples[s].start + c.loopStart;
    f.samples[s].loopEnd = f.samples[s].start + c.loopEnd;
    add_preset(f, 0, 0, {{s, {sf2_gen(kModes, c.mode), sf2_gen(2, c.loopStartOffset)}}});
    OscRig rig(f);
    rig.bench.setStatic(0, rig.osc, O::PN_GATE, 1.0f);
    rig.bench.setStatic(320, rig.osc, O::PN_GATE, 0.0f);
    rig.bench.run(700);
    EXPECT_EQ(stop_time(rig.states(), 1), c.stop);
    const auto& out = rig.left();
    for (uint32_t t = 0; t < 700; ++t) {
      float want = 0.0f;
      if (c.stop < 0 || t < c.stop) {
        // The first 100 samples read the words in order; after that the position wraps within the
        // loop. At 320 this gives 50 + 220 % 50 = 70. The 30 words left to the end explain the
        // stop at 350 in mode 3, and the formula holds for that tail too, as it ends just before
        // the next wrap.
        const uint32_t word = t < 100 ? t : c.loopStart + (t - 100) % (100 - c.loopStart);
        want = scaled(words[word]);
      }
      ASSERT_EQ(out[t], want) << t;
    }
  }
}

TEST(SoundfontOscillator, AGateThatNeverRisesGivesZerosAnnouncedOnce) {
  Sf2File f;
  add_preset(f, 0, 0, {{add_words(f, "Noise", noise_words(100, 1), 69), {}}});
  OscRig rig(f);
  rig.bench.run(1000);
  // A single entry means the silence is announced at time 0 and not repeated block after block.
  // The module can then sleep until its inputs change.
  EXPECT_EQ(rig.states(), (std::vector<std::pair<uint32_t, int32_t>>{{0, ST_STATIC}}));
  EXPECT_EQ(tw_test::peak(rig.left()), 0.0f);
  EXPECT_TRUE(rig.bench.isSleeping(rig.osc));
}

TEST(SoundfontOscillator, TheGateScanStartsOnTheExactSampleAndARiseRestarts) {
  Sf2File f;
  const std::vector<int16_t> words = noise_words(500, 23);
  add_preset(f, 0, 0, {{add_words(f, "Noise", words, 69), {}}});
  OscRig rig(f);
  // The gate rises at 37, falls at 100 and rises again at 150. The 500 words are longer than
  // either stretch (113 and 150 samples), so the end of the sample plays no part here.
  rig.bench.setStream(0, rig.osc, O::PN_GATE,
                      [](uint32_t t) { return (t >= 37 && t < 100) || t >= 150 ? 1.0f : 0.0f; });
  rig.bench.run(300);
  const auto& out = rig.left();
  for (uint32_t t = 0; t < 37; ++t) ASSERT_EQ(out[t], 0.0f) << t;
  for (uint32_t t = 37; t < 150; ++t) ASSERT_EQ(out[t], scaled(words[t - 37])) << "a fall plays on";
  for (uint32_t t = 150; t < 300; ++t) ASSERT_EQ(out[t], scaled(words[t - 150])) << "restarted";
}

// The conversions are checked directly first, then through zones that only a limited key or
// velocity can match. Without the limits no zone would be found and the output would not start to
// run.
TEST(SoundfontOscillator, KeysAndVelocitiesAreLimited) {
  EXPECT_EQ(ug_osc_sf::key_for_pitch(0.5f), 69);
  // A semitone is 1/120 of the pitch range, since an octave is 0.1.
  EXPECT_EQ(ug_osc_sf::key_for_pitch(0.5f + 1.0f / 120), 70);
  EXPECT_EQ(ug_osc_sf::key_for_pitch(-1.0f), 0);
  EXPECT_EQ(ug_osc_sf::key_for_pitch(3.0f), 127);
  EXPECT_EQ(ug_osc_sf::key_for_pitch(1e30f), 127);
  // NaN fails ordinary range comparisons, so it needs a defined result of its own, key 0.
  EXPECT_EQ(ug_osc_sf::key_for_pitch(std::numeric_limits<float>::quiet_NaN()), 0);
  // The velocity is cut off, not rounded: 0.8 * 127 = 101.6 gives 101.
  EXPECT_EQ(ug_osc_sf::velocity_for(0.8f), 101);
  EXPECT_EQ(ug_osc_sf::velocity_for(2.0f), 127);
  EXPECT_EQ(ug_osc_sf::velocity_for(-0.5f), 0);
  // Through a zone that only the limits reach.
  const struct {
    const char* what;
    uint8_t keyLo, keyHi, velLo, velHi;
    // Pitch 1.2 is 84 semitones above key 69, so key 153 before the limit; pitch -0.4 is 108
    // below, so key -39. Velocity 3.0 would be 381.
    float pitch, velocity;
  } cases[] = {
      {"a key above 127", 127, 127, 0, 127, 1.2f, 0.8f},
      {"a key below 0", 0, 0, 0, 127, -0.4f, 0.8f},
      {"a velocity above 127", 0, 127, 127, 127, 0.5f, 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sf2File f;
    add_preset(f, 0, 0,
               {{add_words(f, "Noise", noise_words(100, 1), 69),
                 {sf2_range(kKeys, c.keyLo, c.keyHi), sf2_range(kVels, c.velLo, c.velHi)}}});
    OscRig rig(f);
    rig.bench.setStatic(0, rig.osc, O::PN_PITCH, c.pitch);
    rig.bench.setStatic(0, rig.osc, O::PN_VELOCITY, c.velocity);
    rig.bench.setStatic(0, rig.osc, O::PN_GATE, 1.0f);
    rig.bench.run(64);
    // Reading the first entry below needs at least one recorded state, so an empty list ends the
    // test here.
    ASSERT_FALSE(rig.states().empty());
    EXPECT_EQ(rig.states()[0].second, ST_RUN);
  }
}

TEST(SoundfontOscillator, ARomSampleSetsTheStatusTheDocumentShows) {
  OscRig rig(tw_test::sf2_test_bank());
  rig.bench.setEnum(0, rig.osc, O::PN_PATCH, 3);  // "Rom"
  rig.bench.setStatic(0, rig.osc, O::PN_GATE, 1.0f);
  rig.bench.run(256);
  EXPECT_EQ(rig.osc->soundfontStatus(), 1);
  EXPECT_EQ(tw_test::peak(rig.left()), 0.0f);
  // Another patch clears it, and its note plays.
  rig.bench.setEnum(256, rig.osc, O::PN_PATCH, 0);
  // A note starts on a rise of the gate, and the gate has been high since time 0. It has to fall
  // before the new patch can be heard.
  rig.bench.setStatic(300, rig.osc, O::PN_GATE, 0.0f);
  rig.bench.setStatic(310, rig.osc, O::PN_GATE, 1.0f);
  rig.bench.run(256);
  EXPECT_EQ(rig.osc->soundfontStatus(), 0);
  EXPECT_GT(tw_test::peak(std::span(rig.left()).subspan(311)), 0.0f);
}

// Converting a float that is NaN or out of range to an integer is undefined in C++, so the limits
// have to apply before the conversion. The values here lie on both sides of those limits.
TEST(SoundfontOscillator, ConversionsOfExtremeValuesAreDefined) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(ug_soundfont_user::increment_for(1.0f), kUnity);
  EXPECT_EQ(ug_soundfont_user::increment_for(nan), 0u);
  EXPECT_EQ(ug_soundfont_user::increment_for(-2.0f), 0u);
  EXPECT_EQ(ug_soundfont_user::increment_for(1e30f), ug_soundfont_user::kMaxIncrement);
  EXPECT_EQ(ug_soundfont_user::increment_for(inf), ug_soundfont_user::kMaxIncrement);
  // A streaming pitch of no number or far out of range: defined output; the increment stops at
  // 255 words a sample.
  Sf2File f;
  add_preset(f, 0, 0, {{add_words(f, "Noise", noise_words(3000, 1), 69), {sf2_gen(kModes, 1)}}});
  OscRig rig(f);
  // The pitch passes through NaN, far too high and far too low, and ends at 1.5. That is ten
  // octaves above the root key, or 1024 words a sample, so the increment read after the run has to
  // be the maximum.
  rig.bench.setStream(0, rig.osc, O::PN_PITCH, [&](uint32_t t) {
    return t < 100 ? nan : (t < 200 ? 1e20f : (t < 300 ? -1e20f : 1.5f));
  });
  rig.bench.setStatic(0, rig.osc, O::PN_GATE, 1.0f);
  rig.bench.run(400);
  for (float v : rig.left()) ASSERT_TRUE(std::isfinite(v));
  // The sample loops, so a stop could come only from the extreme pitches; none is allowed to end
  // the note.
  EXPECT_EQ(stop_time(rig.states(), 1), -1);
  EXPECT_EQ(rig.osc->phaseIncrement(), ug_soundfont_user::kMaxIncrement);
  // A sample rate of 0 plays nothing.
  Sf2File zero;
  add_preset(zero, 0, 0, {{add_words(zero, "Still", noise_words(100, 1), 69, 0), {}}});
  OscRig still(zero);
  still.bench.setStatic(0, still.osc, O::PN_GATE, 1.0f);
  still.bench.run(128);
  for (auto [t, state] : still.states()) EXPECT_NE(state, ST_RUN);
  EXPECT_EQ(tw_test::peak(still.left()), 0.0f);
}

TEST(SoundfontOscillator, OffsetsBeyondTheSampleDataPlayInsideIt) {
  // Offsets that would start before the data, end after it and loop outside it, and a pair
  // whose second sample is shorter than the first at the end of the data.
  Sf2File f;
  // The whole sample data is 412 words: 300 and 20 for the two samples and 46 zeros after each.
  // Offsets such as -30000 and 32000 therefore point far outside it.
  const uint16_t right = add_words(f, "R", noise_words(300, 2), 69, 44100, SoundfontSample::kRight);
  const uint16_t left = add_words(f, "L", noise_words(20, 3), 69, 44100, SoundfontSample::kLeft);
  f.samples[right].link = left;
  f.samples[left].link = right;
  add_preset(f, 0, 0,
             {{right,
               {sf2_gen(0, -30000), sf2_gen(12, 3), sf2_gen(2, -20000), sf2_gen(50, 2),
                sf2_gen(kModes, 1)}}});
  add_preset(f, 0, 1, {{left, {sf2_gen(4, 5), sf2_gen(1, 32000), sf2_gen(kModes, 3)}}});
  for (int16_t program : {0, 1}) {
    SCOPED_TRACE(program);
    OscRig rig(f);
    rig.bench.setEnum(0, rig.osc, O::PN_PATCH, program);
    // Seven octaves are 128 words a sample, so a position crosses the sample data within a few
    // samples. The test asks only for finite output and does not fix which words are heard.
    rig.bench.setStatic(0, rig.osc, O::PN_PITCH, 1.2f);  // 7 octaves up: many wraps
    rig.bench.setStatic(0, rig.osc, O::PN_GATE, 1.0f);
    rig.bench.run(2000);
    for (float v : rig.left()) ASSERT_TRUE(std::isfinite(v));
    for (float v : rig.right()) ASSERT_TRUE(std::isfinite(v));
  }
}

// ---------------------------------------------------------------- player

// A player in a polyphonic bench whose outputs leave through Voice Combiners, so that voices
// are watched and freed; the notes' voices are found by their output.
struct PlayerRig {
  explicit PlayerRig(const Sf2File& f) {
    bank = load_bank(f);
    player = bench.add(new ug_sample_player2);
    player->soundfontMailbox().post(bank);
    // Four voices and no reserve keep the number of copies small, and the rig's searches go over
    // each of them.
    bench.root().SetPolyphony(4);
    bench.root().SetPolyphonyReserve(0);
    bench.connect(player, S::PN_LEFT, bench.add(new ug_voice_combiner), 1);
    bench.connect(player, S::PN_RIGHT, bench.add(new ug_voice_combiner), 1);
    bench.captureVoices(player, S::PN_LEFT);
    bench.captureVoices(player, S::PN_RIGHT);
  }
  // The first voice whose left output sounded, -1 when none did.
  int32_t soundingVoice() const {
    // The lowest voice number wins, so this suits tests with one note. Tests with several notes go
    // through the voices themselves. It looks at the whole recording, so a voice that has already
    // ended is still found.
    for (int32_t v = 0; v < bench.voiceCount(); ++v)
      if (tw_test::peak(bench.voiceSamples(player, S::PN_LEFT, v)) > 0.0f) return v;
    return -1;
  }
  const std::vector<float>& left(int32_t voice) const {
    return bench.voiceSamples(player, S::PN_LEFT, voice);
  }
  const std::vector<float>& right(int32_t voice) const {
    return bench.voiceSamples(player, S::PN_RIGHT, voice);
  }
  // Stage, playing zone and held bank belong to a voice's own copy of the player, so they have to
  // be read here and not from the module the rig added. The cast relies on the copies having the
  // type of that module.
  ug_sample_player2* copy(int32_t voice) const {
    return static_cast<ug_sample_player2*>(ModuleTestBench::voiceModule(player, voice));
  }
  ModuleTestBench bench{44100, 64};
  ug_sample_player2* player = nullptr;
  SoundfontBank* bank = nullptr;
};

// Notes start once the voices have settled (new voices end like released ones).
constexpr uint32_t kOn = 256;

// A voice's output from the note's start on.
std::span<const float> from_note(const std::vector<float>& out) {
  // The span points into the recorded vector. Take it after the last run, since recording more
  // samples can move the vector's storage, and only once at least 256 samples are recorded.
  return std::span(out).subspan(kOn);
}

// When a voice's outputs stopped, counted from the note's start (-1: they did not).
int64_t note_stop(const PlayerRig& rig, int32_t voice) {
  // The search starts at the note because voices announce states while they settle. A result of -1
  // is passed on as it is; subtracting the start would turn it into an ordinary negative time.
  const int64_t t = stop_time(rig.bench.voiceStates(rig.player, S::PN_LEFT, voice), kOn);
  return t < 0 ? t : t - kOn;
}

// A constant sample (0.125 at every word) that loops, so the output is the envelope / 8.
Sf2File dc_file(std::vector<Sf2Gen> gens) {
  // Since each word is the same, pitch and loop position do not show in the output, and
  // multiplying by 8 gives the envelope itself. The caller's generators shape the envelope; the
  // loop mode is added so that only the envelope can end the note.
  Sf2File f;
  gens.push_back(sf2_gen(kModes, 1));
  add_preset(f, 0, 0, {{add_words(f, "DC", std::vector<int16_t>(2000, 16384), 60), gens}});
  return f;
}

TEST(SoundfontPlayer, AnAttackOfMinus12000TimecentsLasts43Samples) {
  PlayerRig rig(dc_file({sf2_gen(36, 0)}));  // a decay of a second: the slope changes clearly
  rig.bench.noteOn(kOn, rig.player, 60, 100);
  rig.bench.run(kOn + 42);
  const int32_t v = rig.soundingVoice();
  ASSERT_GE(v, 0);
  EXPECT_EQ(rig.copy(v)->stage(), ug_sample_player2::kAttack);
  rig.bench.run(1);
  EXPECT_EQ(rig.copy(v)->stage(), ug_sample_player2::kDecay);
  rig.bench.run(100);
  const auto out = from_note(rig.left(v));
  const double slope = 1.0 / (std::exp2(-10.0) * 44100);
  // The level is raised before the sample is written, so the first sample is already one step up,
  // about 0.0232, and sample 42 has 43 steps.
  for (int i = 0; i < 43; ++i) ASSERT_NEAR(out[i] * 8, (i + 1) * slope, 1e-5) << i;
  // From sample 43 on the decay: level 43 slope falling by (1 - sustain) over a second.
  EXPECT_NEAR(out[43] * 8 - out[42] * 8, 0.0, 1e-5);
}

// The sustain level falls in a straight line with the centibels: 1 - 600 / 1000 = 0.4, and from
// 1000 on it is 0. Attack and decay take 43 samples each, so the decay ends at 86. Where the level
// is 0 the voice ends there without waiting for the note-off; otherwise the release adds 43
// samples after 1000.
TEST(SoundfontPlayer, SustainLevelsAndTheEndOfTheDecay) {
  const struct {
    const char* what;
    int16_t sustain;  // centibels
    float level;      // held until the note-off at 1000
    int64_t stop;     // when the outputs stop
  } cases[] = {
      {"sustain 0 holds level 1", 0, 1.0f, 1000 + 43},
      {"sustain 60 dB", 600, 0.4f, 1000 + 43},
      {"sustain 1000 ends the voice at the end of the decay", 1000, 0.0f, 86},
      {"sustain 1440 is level 0, not below", 1440, 0.0f, 86},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerRig rig(dc_file({sf2_gen(37, c.sustain)}));
    rig.bench.noteOn(kOn, rig.player, 60, 100);
    rig.bench.noteOff(kOn + 1000, rig.player, 60);
    rig.bench.run(kOn + 1500);
    const int32_t v = rig.soundingVoice();
    ASSERT_GE(v, 0);
    const auto out = from_note(rig.left(v));
    // Only the cases that stop after the note-off have a level to hold. The others are silent from
    // 86 on.
    if (c.stop > 1000) {
      for (int t = 86; t < 1000; ++t) ASSERT_FLOAT_EQ(out[t] * 8, c.level) << t;
      EXPECT_LT(out[1030], out[1000]) << "released";
    }
    for (int64_t t = c.stop; t < 1500; ++t) ASSERT_EQ(out[t], 0.0f) << t;
    EXPECT_EQ(note_stop(rig, v), c.stop);
    // A sustain of 1440 taken without the limit would give the level -0.44, which this check would
    // catch.
    for (float x : out) ASSERT_GE(x, 0.0f);
  }
}

// The envelope has climbed only to 1000 / 44100, about 0.0227, when the note-off comes. The
// release starts from that level without a jump.
TEST(SoundfontPlayer, ANoteOffDuringTheAttackReleasesFromTheLevelReached) {
  PlayerRig rig(dc_file({sf2_gen(34, 0)}));  // a one-second attack
  rig.bench.noteOn(kOn, rig.player, 60, 100);
  rig.bench.noteOff(kOn + 1000, rig.player, 60);
  rig.bench.run(kOn + 1200);
  const int32_t v = rig.soundingVoice();
  ASSERT_GE(v, 0);
  const auto out = from_note(rig.left(v));
  const double reached = 1000.0 / 44100.0;
  EXPECT_NEAR(out[999] * 8, reached, 1e-4);
  // 43 samples down to 0 from there.
  const double slope = reached / (std::exp2(-10.0) * 44100);
  for (int i = 0; i < 43; ++i) ASSERT_NEAR(out[1000 + i] * 8, reached - (i + 1) * slope, 1e-5) << i;
  EXPECT_EQ(note_stop(rig, v), 1043);
  EXPECT_EQ(rig.bench.root().GetVoice(v)->key, 0) << "the voice list forgot the note";
}

TEST(SoundfontPlayer, ANonLoopingSampleEndsTheVoice) {
  Sf2File f;
  const std::vector<int16_t> words = noise_words(300, 4);
  add_preset(f, 0, 0, {{add_words(f, "Once", words, 60), {}}});
  PlayerRig rig(f);
  rig.bench.noteOn(kOn, rig.player, 60, 100);
  rig.bench.run(kOn + 600);
  const int32_t v = rig.soundingVoice();
  ASSERT_GE(v, 0);
  // No note-off is sent. The end of the 300 words alone has to stop the outputs, free the voice,
  // clear its zone and put its copy to sleep.
  EXPECT_EQ(note_stop(rig, v), 300);
  EXPECT_EQ(rig.bench.root().GetVoice(v)->key, 0);
  EXPECT_EQ(rig.copy(v)->playingZone(), nullptr);
  EXPECT_TRUE(rig.bench.isSleeping(rig.copy(v)));
}

// Two presets told apart by their samples: 0:0 plays words of +8192, 128:0 (the drums) -8192.
Sf2File two_preset_file() {
  // Bank 0 has a third preset, program 5, with words of 4096. The constant levels 0.0625, -0.0625
  // and 0.03125 let a single output sample tell which preset a voice plays.
  Sf2File f;
  add_preset(f, 0, 0,
             {{add_words(f, "Up", std::vector<int16_t>(400, 8192), 60), {sf2_gen(kModes, 1)}}});
  add_preset(f, 128, 0,
             {{add_words(f, "Down", std::vector<int16_t>(400, -8192), 60), {sf2_gen(kModes, 1)}}});
  add_preset(f, 0, 5,
             {{add_words(f, "Five", std::vector<int16_t>(400, 4096), 60), {sf2_gen(kModes, 1)}}});
  return f;
}

// What a voice plays at a time (0 when silent).
float level_of(const PlayerRig& rig, int32_t voice, size_t t) {
  // A recording that ends before the time asked for counts as silence, which also keeps the index
  // in range.
  return rig.left(voice).size() > t ? rig.left(voice)[t] : 0.0f;
}

// The bank's channel selections are shared by all voices, while each note has to use those of its
// own channel. Three notes on three channels start at the same time, so a voice that took another
// channel's preset would show the wrong level.
TEST(SoundfontPlayer, EachNotePlaysItsOwnChannelsPreset) {
  PlayerRig rig(two_preset_file());
  SoundfontBank* bank = rig.bank;
  for (int32_t ch = 0; ch < 16; ++ch) {
    bank->setChannelBank(ch, 0);
    bank->setChannelProgram(ch, 0);
  }
  bank->setChannelBank(9, 128);
  // Controller 0 is MIDI's bank select. On channel index 9 the value 1 is taken as it is, while 0
  // selects bank 128, so a host that sends bank 0 to all channels keeps the drums on channel 10.
  rig.bench.controller(0, rig.player, 0, 1, 9);  // channel 10, bank 1
  rig.bench.run(64);
  EXPECT_EQ(bank->channelBank(9), 1);
  rig.bench.controller(64, rig.player, 0, 0, 9);  // channel 10, bank 0: the drum bank
  rig.bench.controller(64, rig.player, 0, 0, 0);  // channel 1, bank 0: bank 0
  rig.bench.run(64);
  EXPECT_EQ(bank->channelBank(9), 128);
  EXPECT_EQ(bank->channelBank(0), 0);
  // A program change on channel 3 only.
  rig.bench.sendMidi(128, rig.player, S::PN_MIDI_IN, {0xC2, 5});
  rig.bench.noteOn(192, rig.player, 60, 100, 0);
  rig.bench.noteOn(192, rig.player, 62, 100, 9);
  rig.bench.noteOn(192, rig.player, 64, 100, 2);
  rig.bench.run(512);
  EXPECT_EQ(bank->channelProgram(2), 5);
  std::vector<float> levels;
  for (int32_t v = 0; v < rig.bench.voiceCount(); ++v) {
    // Sample 500 is 308 samples into the notes, well past the attack, so the envelope is at its
    // full level.
    const float level = level_of(rig, v, 500);
    if (level != 0.0f) levels.push_back(level);
  }
  // Which voice takes which note is left open, so the levels are compared in sorted order.
  std::sort(levels.begin(), levels.end());
  ASSERT_EQ(levels.size(), 3u);
  EXPECT_FLOAT_EQ(levels[0], -0.0625f) << "channel 10: the drums of bank 128";
  EXPECT_FLOAT_EQ(levels[1], 0.03125f) << "channel 3: program 5";
  EXPECT_FLOAT_EQ(levels[2], 0.0625f) << "channel 1: program 0";
}

TEST(SoundfontPlayer, ADisabledChannelStartsNothingAndChangesNoProgram) {
  PlayerRig rig(two_preset_file());
  rig.bank->setChannelBank(3, 0);
  rig.bank->setChannelProgram(3, 0);
  rig.bank->setChannelEnabled(3, false);
  // 0xC3 is a program change on channel index 3. It is dropped while the channel is disabled, so
  // the channel keeps program 0.
  rig.bench.sendMidi(0, rig.player, S::PN_MIDI_IN, {0xC3, 5});
  rig.bench.noteOn(kOn, rig.player, 60, 100, 3);
  rig.bench.run(256);
  EXPECT_EQ(rig.bank->channelProgram(3), 0);
  EXPECT_EQ(rig.soundingVoice(), -1);
  // Enabled again, the same messages play.
  rig.bank->setChannelEnabled(3, true);
  // The message has to be sent again: the dropped one is not kept for the time the channel is
  // enabled.
  rig.bench.sendMidi(256, rig.player, S::PN_MIDI_IN, {0xC3, 5});
  rig.bench.noteOn(266, rig.player, 60, 100, 3);
  rig.bench.run(256);
  EXPECT_EQ(rig.bank->channelProgram(3), 5);
  EXPECT_GE(rig.soundingVoice(), 0);
}

TEST(SoundfontPlayer, AKeyWithoutAZoneLeavesTheVoiceIdle) {
  Sf2File f;
  // The preset's only zone covers keys 0 to 59, so key 70 has no zone to play.
  add_preset(f, 0, 0, {{add_words(f, "Low", noise_words(100, 1), 60), {sf2_range(kKeys, 0, 59)}}});
  PlayerRig rig(f);
  rig.bench.noteOn(kOn, rig.player, 70, 100);
  rig.bench.run(256);
  EXPECT_EQ(rig.soundingVoice(), -1);
  for (int32_t v = 0; v < rig.bench.voiceCount(); ++v) {
    EXPECT_EQ(rig.copy(v)->stage(), ug_sample_player2::kIdle);
    for (auto [t, s] : rig.bench.voiceStates(rig.player, S::PN_LEFT, v)) EXPECT_NE(s, ST_RUN);
  }
}

// The same sine sounds on two channels, an octave apart so that the two can be told apart, and
// only one channel is bent. A bend applied to each voice would also raise the 441 Hz note.
TEST(SoundfontPlayer, AVoiceBendsWithItsOwnChannel) {
  Sf2File f;
  add_preset(f, 0, 0,
             {{add_words(f, "Sine", sine_words(4000, 100, 20000), 60), {sf2_gen(kModes, 1)}}});
  PlayerRig rig(f);
  rig.bank->setChannelProgram(1, 0);
  rig.bank->setChannelBank(1, 0);
  // The bend comes before the notes, so a voice has to pick up the channel's current bend when it
  // starts. 4096 is half of the 8192 steps above the centre.
  rig.bench.pitchBend(0, rig.player, 4096, 1);  // channel 2 bent half way up: a semitone
  rig.bench.noteOn(kOn, rig.player, 60, 100, 0);
  rig.bench.noteOn(kOn, rig.player, 60 + 12, 100, 1);
  rig.bench.run(4410);
  std::vector<double> hz;
  for (int32_t v = 0; v < rig.bench.voiceCount(); ++v) {
    if (tw_test::peak(rig.left(v)) > 0.0f)
      hz.push_back(tw_test::estimate_frequency(tw_test::tail(rig.left(v), 2205), 44100));
  }
  // Sorting puts the lower note first, whichever voice played it.
  std::sort(hz.begin(), hz.end());
  ASSERT_EQ(hz.size(), 2u);
  EXPECT_NEAR(hz[0], 441.0, 0.5) << "channel 1 is not bent";
  EXPECT_NEAR(hz[1], 882.0 * std::exp2(1.0 / 12), 1.0) << "channel 2 an octave and a semitone up";
}

TEST(SoundfontPlayer, APairPlaysEachSideOnItsOutput) {
  Sf2File f;
  const std::vector<int16_t> r(500, 8192), l(500, -4096);
  const uint16_t right = add_words(f, "R", r, 60, 44100, SoundfontSample::kRight);
  const uint16_t left = add_words(f, "L", l, 60, 44100, SoundfontSample::kLeft);
  f.samples[right].link = left;
  f.samples[left].link = right;
  // The zone names the right sample here; the oscillator's pair test names the left one. The sides
  // have to reach the same outputs either way.
  add_preset(f, 0, 0, {{right, {sf2_gen(kModes, 1)}}});
  PlayerRig rig(f);
  rig.bench.noteOn(kOn, rig.player, 60, 100);
  rig.bench.run(kOn + 256);
  const int32_t voice = rig.soundingVoice();
  ASSERT_GE(voice, 0);
  // At 200 samples into the note the envelope is at 1, so the output times 8 is the word over
  // 16384: 8192 gives 0.5 and -4096 gives -0.25.
  EXPECT_FLOAT_EQ(rig.right(voice)[kOn + 200] * 8, 0.5f);
  EXPECT_FLOAT_EQ(rig.left(voice)[kOn + 200] * 8, -0.25f);
}

// A sample without a valid partner plays on both outputs. A pair needs links that name each other
// and sides of opposite type, or a left and a right zone that both match the note.
TEST(SoundfontPlayer, StereoSidesPairByTheirLinksOrTheirZonesElsePlayAlone) {
  // Sample 0 is another instrument's (many banks leave every link 0, which names it).
  enum Zones { kRightZone, kLeftZone, kBothZones };
  struct Case {
    const char* what;
    Zones zones;
    // Links 0 and 3 are used as given; samples are added in a fixed order, so 0 is the gunshot, 1
    // the right side, 2 the left side and 3 the other sample.
    int rightLink;       // -1: the left sample
    int leftLink;        // -1: the right sample
    uint16_t otherType;  // the type of sample 3, which links to the right one
    float left, right;   // what each output plays, in the fixture's values
  };
  // These are output levels times 8, from the words 8192 and -4096. SoundfontSample::kRight and
  // kLeft, used below, are sample types.
  constexpr float kRight = 0.5f, kLeft = -0.25f;
  const Case cases[] = {
      {"a pair naming each other", kRightZone, -1, -1, 1, kLeft, kRight},
      {"the right side, its link 0", kRightZone, 0, -1, 1, kRight, kRight},
      {"the left side, its link 0", kLeftZone, -1, 0, 1, kLeft, kLeft},
      {"the left side does not link back", kRightZone, -1, 0, 1, kRight, kRight},
      {"a right side linked to a right side", kRightZone, 3, -1, SoundfontSample::kRight, kRight,
       kRight},
      {"a left and a right zone, their links 0", kBothZones, 0, 0, 1, kLeft, kRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sf2File f;
    // Its level times 8 would be about 0.98, unlike either side, so following a link of 0 blindly
    // would show at once.
    add_words(f, "Gunshot", std::vector<int16_t>(500, 16000), 60, 44100, 1);
    const uint16_t right =
        add_words(f, "R", std::vector<int16_t>(500, 8192), 60, 44100, SoundfontSample::kRight);
    const uint16_t left =
        add_words(f, "L", std::vector<int16_t>(500, -4096), 60, 44100, SoundfontSample::kLeft);
    const uint16_t other =
        add_words(f, "Other", std::vector<int16_t>(500, 2000), 60, 44100, c.otherType);
    f.samples[right].link = c.rightLink < 0 ? left : static_cast<uint16_t>(c.rightLink);
    f.samples[left].link = c.leftLink < 0 ? right : static_cast<uint16_t>(c.leftLink);
    // With the right side linked to sample 3, the two name each other. Only the type of sample 3
    // then keeps them from being a pair.
    f.samples[other].link = right;
    const std::vector<Sf2Gen> loop = {sf2_gen(kModes, 1)};
    if (c.zones == kRightZone) add_preset(f, 0, 0, {{right, loop}});
    if (c.zones == kLeftZone) add_preset(f, 0, 0, {{left, loop}});
    if (c.zones == kBothZones) add_preset(f, 0, 0, {{left, loop}, {right, loop}});
    PlayerRig rig(f);
    rig.bench.noteOn(kOn, rig.player, 60, 100);
    rig.bench.run(kOn + 256);
    const int32_t voice = rig.soundingVoice();
    ASSERT_GE(voice, 0);
    EXPECT_FLOAT_EQ(rig.left(voice)[kOn + 200] * 8, c.left);
    EXPECT_FLOAT_EQ(rig.right(voice)[kOn + 200] * 8, c.right);
  }
}

TEST(SoundfontPlayer, NotificationNineEndsTheVoiceAndTakesTheNewBank) {
  PlayerRig rig(dc_file({}));
  rig.bench.noteOn(kOn, rig.player, 60, 100);
  rig.bench.run(kOn + 256);
  const int32_t v = rig.soundingVoice();
  ASSERT_GE(v, 0);
  SoundfontBank* next = load_bank(dc_file({sf2_gen(37, 600)}));
  // The bank and the notification go to this one voice's copy, the one whose note is sounding.
  ug_sample_player2* copy = rig.copy(v);
  // The bank has to be in the mailbox before the notification, which makes the copy take it. The
  // caller's reference goes with it.
  copy->soundfontMailbox().post(next);
  copy->onUiNotify(UN_BANK_CHANGED, 0);
  rig.bench.run(256);
  EXPECT_EQ(copy->heldBank(), next);
  EXPECT_EQ(copy->playingZone(), nullptr);
  // The sample loops and no note-off is sent, so the stop comes from the change of bank. It falls
  // exactly on the notification's time, 256 samples into the note, with no 43-sample release after
  // it.
  EXPECT_EQ(note_stop(rig, v), 256);
  EXPECT_EQ(rig.left(v).back(), 0.0f);
}

}  // namespace
