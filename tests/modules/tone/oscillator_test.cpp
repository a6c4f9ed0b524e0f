// "Oscillator": pitch, waveforms, pulse width, table choice and crossfade, sync, phase
// modulation and noise, measured on rendered audio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "modules/tone/ug_oscillator2.h"
#include "modules/tone/wave_tables.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Osc = ug_oscillator2;

// Adds an oscillator and records its output from the start. The check is an EXPECT because the
// ASSERT macros return without a value and cannot be used in a function that returns a pointer.
Osc* add_osc(ModuleTestBench& bench) {
  auto* m = dynamic_cast<Osc*>(bench.addById(u"Oscillator"));
  EXPECT_NE(m, nullptr);
  bench.capture(m, Osc::PN_OUT);
  return m;
}

// Skips the first samples of a recording. The result is a view, so it must not outlive the vector
// or be used after the vector grows, and from must not exceed its size.
std::span<const float> after(const std::vector<float>& x, size_t from) {
  return std::span<const float>(x).subspan(from);
}

// Pitch sample of a frequency at 1 V per octave.
float pitch_of(double hz) { return static_cast<float>((5.0 + std::log2(hz / 440.0)) / 10.0); }
// Pitch sample, at 1 V per kHz, of a phase increment at 44.1 kHz.
float khz_pitch_of_increment(double inc) {
  // A cycle is 2^32 phase steps, so inc * 44100 / 2^32 is the frequency in Hz, and 10000 Hz is a
  // pitch sample of 1.0. The float result rounds the increment, so callers stay a little to one
  // side of a table limit instead of aiming at it exactly.
  return static_cast<float>(inc * 44100.0 / 4294967296.0 / 10000.0);
}

TEST(Oscillator, PinTable) {
  Osc osc;
  InterfaceObjectArray pins;
  osc.listPins(pins);
  // Must stop the test on a mismatch, since the loop below indexes rows with the number of pins.
  ASSERT_EQ(pins.size(), 10u);
  struct Row {
    const char16_t* name;
    PlugDirection dir;
    PlugDatatype type;
    const char16_t* def;
    const char16_t* extra;
    int32_t flags;
  };
  const Row rows[] = {
      {u"Pitch", DR_IN, DT_VOLTS, u"5", u"100, 0, 10, 0", 1},
      {u"Pulse Width", DR_IN, DT_VOLTS, u"5", u"", 1},
      {u"Waveform", DR_IN, DT_ENUM, u"1",
       u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise", 1},
      {u"Audio Out", DR_OUT, DT_VOLTS, u"0", u"", 0},
      {u"Sync", DR_IN, DT_VOLTS, u"0", u"100, 0, 5, -5", 1},
      {u"Phase Mod", DR_IN, DT_VOLTS, u"0", u"100, 0, 10, 0", 1},
      {u"Freq Scale", DR_IN, DT_ENUM, u"0", u"1 Volt/Octave, 1 Volt/kHz ", PF_MINIMISED},
      {u"PM Depth", DR_IN, DT_VOLTS, u"5", u"100, 0, 10, 0", 1},
      {u"Smooth Peaks (Gibbs Effect)", DR_IN, DT_BOOL, u"1", u"", PF_MINIMISED},
      {u"Sync X-Fade (Anti Alias)", DR_IN, DT_BOOL, u"1", u"", PF_MINIMISED},
  };
  for (size_t i = 0; i < pins.size(); ++i) {
    EXPECT_EQ(pins[i]->getName(), rows[i].name) << i;
    EXPECT_EQ(pins[i]->getDirection(), rows[i].dir) << i;
    EXPECT_EQ(pins[i]->getDatatype(), rows[i].type) << i;
    EXPECT_EQ(pins[i]->getDefault(), rows[i].def) << i;
    // The text is compared character by character, including the uneven spaces after commas and
    // the trailing space in the frequency scale list.
    EXPECT_EQ(pins[i]->getExtraText(), rows[i].extra) << i;
    EXPECT_EQ(pins[i]->getFlags(), rows[i].flags) << i;
  }
  EXPECT_EQ(pins[0]->getHint(), u"1 Volt per Octave, 5V = Middle A");
}

TEST(Oscillator, DefaultsPlayA440RisingSawOfHalfScale) {
  ModuleTestBench bench(44100, 64);
  Osc* osc = add_osc(bench);
  bench.run(44100);
  const auto& out = bench.samples(osc, Osc::PN_OUT);
  const auto steady = after(out, 1000);
  EXPECT_NEAR(tw_test::estimate_frequency(steady, 44100), 440.0, 0.5);
  // A saw between -0.5 and 0.5 has an RMS of 0.5 / sqrt(3), about 0.289. Its harmonic n has the
  // amplitude 1 / (pi * n), so about 0.318 at 440 Hz and 0.159 at 880 Hz.
  EXPECT_NEAR(tw_test::rms(steady), 0.5 / std::sqrt(3.0), 0.01);
  EXPECT_NEAR(tw_test::dft_magnitude(steady, 44100, 440), 0.32, 0.005);
  EXPECT_NEAR(tw_test::dft_magnitude(steady, 44100, 880), 0.16, 0.005);
  // Rising: the slope between the jumps is positive.
  int rising = 0;
  // A cycle is about 100 samples, so the 999 comparisons meet about ten jumps. The limit of 900
  // leaves room for those and for ripple near them.
  for (size_t i = 1001; i < 2000; ++i) rising += steady[i] > steady[i - 1] ? 1 : 0;
  EXPECT_GT(rising, 900);
  // Declared streaming from the start and never asleep.
  ASSERT_FALSE(bench.states(osc, Osc::PN_OUT).empty());
  EXPECT_EQ(bench.states(osc, Osc::PN_OUT)[0], std::make_pair(0u, int32_t{ST_RUN}));
  EXPECT_FALSE(bench.isSleeping(osc));
  EXPECT_EQ(osc->currentTableSet(), &osc_saw_tables_smooth);
}

TEST(Oscillator, PitchFollowsOneVoltPerOctaveAndKilohertz) {
  struct Case {
    float pitch;
    int16_t scale;
    double hz;
  };
  // Pitch samples are volts / 10. On scale 0, 0.6 is 6 V, one octave above 440 Hz; on scale 1,
  // 0.0125 is 0.125 V, which is 125 Hz.
  const Case cases[] = {
      {0.5f, 0, 440.0}, {0.6f, 0, 880.0}, {0.4f, 0, 220.0}, {0.1f, 1, 1000.0}, {0.0125f, 1, 125.0}};
  for (const Case& c : cases) {
    ModuleTestBench bench(44100, 64);
    Osc* osc = add_osc(bench);
    bench.setStatic(0, osc, Osc::PN_PITCH, c.pitch);
    bench.setEnum(0, osc, Osc::PN_FREQ_SCALE, c.scale);
    bench.setEnum(0, osc, Osc::PN_WAVEFORM, Osc::WS_SINE);
    bench.run(44100);
    const auto steady = after(bench.samples(osc, Osc::PN_OUT), 100);
    EXPECT_NEAR(tw_test::estimate_frequency(steady, 44100), c.hz, 0.5) << c.pitch;
    EXPECT_NEAR(tw_test::peak(steady), 0.5, 0.001);
  }
}

TEST(Oscillator, StreamingPitchMatchesStaticPitch) {
  ModuleTestBench bench(44100, 64);
  Osc* a = add_osc(bench);
  Osc* b = add_osc(bench);
  bench.setStatic(0, a, Osc::PN_PITCH, 0.6f);
  bench.setStream(0, b, Osc::PN_PITCH, [](uint32_t) { return 0.6f; });
  bench.run(4096);
  const auto& x = bench.samples(a, Osc::PN_OUT);
  const auto& y = bench.samples(b, Osc::PN_OUT);
  // Exact equality: both oscillators start at the same phase, so a constant stream must give the
  // same increment as the static value at every sample.
  for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(x[i], y[i]) << i;
}

TEST(Oscillator, RampIsTheNegatedSaw) {
  ModuleTestBench bench(44100, 64);
  Osc* saw = add_osc(bench);
  Osc* ramp = add_osc(bench);
  bench.setEnum(0, ramp, Osc::PN_WAVEFORM, Osc::WS_RAMP);
  bench.setStatic(0, saw, Osc::PN_PITCH, 0.43f);
  bench.setStatic(0, ramp, Osc::PN_PITCH, 0.43f);
  bench.run(3000);
  const auto& s = bench.samples(saw, Osc::PN_OUT);
  const auto& r = bench.samples(ramp, Osc::PN_OUT);
  for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(r[i], -s[i]) << i;
  // Smooth Peaks off plays the unwindowed set.
  ModuleTestBench bench2(44100, 64);
  Osc* raw = add_osc(bench2);
  bench2.setBool(0, raw, Osc::PN_SMOOTH, false);
  bench2.run(64);
  EXPECT_EQ(raw->currentTableSet(), &osc_saw_tables);
}

TEST(Oscillator, PulseWidthSetsTheHighFraction) {
  struct Case {
    float widthVolts;
    double high;  // fraction of the cycle
  };
  // The high fraction is (1 - volts / 10) / 2, held between 0.005 and 0.995. So 2.5 V gives 0.375,
  // while -10 V would give 1 and is held at 0.995.
  const Case cases[] = {{0.0f, 0.5},     {5.0f, 0.25},  {-10.0f, 0.995},     {10.0f, 0.005},
                        {-50.0f, 0.995}, {2.5f, 0.375}, {std::nanf(""), 0.5}};  // NaN counts as 0 V
  for (bool streaming : {false, true}) {
    for (const Case& c : cases) {
      ModuleTestBench bench(44100, 64);
      Osc* osc = add_osc(bench);
      bench.setEnum(0, osc, Osc::PN_WAVEFORM, Osc::WS_PULSE);
      bench.setStatic(0, osc, Osc::PN_PITCH, pitch_of(27.5));  // 1604 samples a cycle
      const float w = c.widthVolts / 10.0f;
      if (streaming) {
        bench.setStream(0, osc, Osc::PN_PULSE_WIDTH, [w](uint32_t) { return w; });
      } else {
        bench.setStatic(0, osc, Osc::PN_PULSE_WIDTH, w);
      }
      bench.run(20000);
      // Eleven whole cycles (1603.636 samples each).
      const auto steady =
          std::span<const float>(bench.samples(osc, Osc::PN_OUT)).subspan(100, 17640);
      // High at 1 - d, low at -d: the middle between them is 0.5 - d.
      const float threshold = static_cast<float>(0.5 - c.high);
      // With a high fraction of 0.25 the levels are 0.75 and -0.25, and the threshold is 0.25. The
      // threshold has to move with the width because the levels do.
      EXPECT_NEAR(tw_test::fraction_above(steady, threshold), c.high, 0.003)
          << c.widthVolts << " V, streaming " << streaming;
      // The levels cancel at every width: d * (1 - d) from the high part and (1 - d) * -d from the
      // low part. This holds only over whole cycles, hence the length of the measured stretch.
      EXPECT_NEAR(tw_test::mean(steady), 0.0, 0.002);
      EXPECT_NEAR(tw_test::estimate_frequency(steady, 44100), 27.5, 0.05);
    }
  }
}

TEST(Oscillator, TableChoiceStepsUpThroughTheSetAndFallsSilentAboveTheLimit) {
  ModuleTestBench bench(44100, 64);
  Osc* osc = add_osc(bench);
  // A sweep from 2 V to 10.6 V (about 20.5 kHz) over two seconds.
  bench.setStream(0, osc, Osc::PN_PITCH,
                  [](uint32_t t) { return 0.2f + 0.86f * static_cast<float>(t) / 88200.0f; });
  std::vector<int> visited;
  for (int block = 0; block < 88200 / 64; ++block) {
    // One sub-block at a time, so that the current table is looked at after each one and a short
    // stay on a table is not missed.
    bench.run(64);
    // 15 stands for silence and has to rank above the indices of the set, so that the rising check
    // below also covers the last step.
    const int i = osc->currentTable() == &osc_silent_table
                      ? 15
                      : osc_saw_tables_smooth.indexOf(osc->currentTable());
    ASSERT_GE(i, 0);
    if (visited.empty() || visited.back() != i) visited.push_back(i);
  }
  // Never back to a richer table while the pitch rises, and every table in turn.
  for (size_t k = 1; k < visited.size(); ++k) EXPECT_GT(visited[k], visited[k - 1]);
  EXPECT_EQ(visited.back(), 15);
  // The entries are strictly rising and therefore distinct, so this counts different tables,
  // silence included.
  EXPECT_GE(visited.size(), 12u);
  // Above 19644 Hz the output is silence.
  EXPECT_EQ(tw_test::peak(tw_test::tail(bench.samples(osc, Osc::PN_OUT), 200)), 0.0);
}

TEST(Oscillator, TableKeptUntilASemitoneBelowItsSelection) {
  // The sets are read here before a bench exists, so they have to be built first.
  build_oscillator_wave_tables();
  const WaveTableSet& set = osc_saw_tables_smooth;
  const Uwavetable* poorer = set.at(10);  // selected above set.at(9)'s limit
  const double select = poorer->selectMinIncrement;
  const double keep = poorer->keepMinIncrement;
  ModuleTestBench bench(44100, 64);
  Osc* osc = add_osc(bench);
  bench.setEnum(0, osc, Osc::PN_FREQ_SCALE, 1);
  // Four pitches, ten sub-blocks each: above the selection limit, between the two limits, below
  // the keep limit, and between them again. The second and fourth are the same pitch but must end
  // on different tables, because the choice depends on the table already playing.
  bench.setStatic(0, osc, Osc::PN_PITCH, khz_pitch_of_increment(select * 1.01));
  bench.setStatic(640, osc, Osc::PN_PITCH, khz_pitch_of_increment((select + keep) / 2));
  bench.setStatic(1280, osc, Osc::PN_PITCH, khz_pitch_of_increment(keep * 0.99));
  bench.setStatic(1920, osc, Osc::PN_PITCH, khz_pitch_of_increment((select + keep) / 2));
  bench.run(640);
  EXPECT_EQ(osc->currentTable(), poorer);
  bench.run(640);
  EXPECT_EQ(osc->currentTable(), poorer);  // between keep and select: kept
  bench.run(640);
  EXPECT_EQ(osc->currentTable(), set.at(9));  // below keep: the richer table
  bench.run(640);
  EXPECT_EQ(osc->currentTable(), set.at(9));  // and kept while below the selection
  // Silence is kept until the increment falls below the fundamental's limit again.
  ModuleTestBench bench2(44100, 64);
  Osc* hi = add_osc(bench2);
  bench2.setEnum(0, hi, Osc::PN_FREQ_SCALE, 1);
  // 1913190429 steps a sample are 1913190429 * 44100 / 2^32, about 19644 Hz. Unlike the change
  // between two tables, leaving silence has no semitone of margin: 0.1 % above the limit stays
  // silent and 0.1 % below it plays the poorest table.
  bench2.setStatic(0, hi, Osc::PN_PITCH, khz_pitch_of_increment(1913190429.0 * 1.01));
  bench2.setStatic(640, hi, Osc::PN_PITCH, khz_pitch_of_increment(1913190429.0 * 1.001));
  bench2.setStatic(1280, hi, Osc::PN_PITCH, khz_pitch_of_increment(1913190429.0 * 0.999));
  bench2.run(640);
  EXPECT_EQ(hi->currentTable(), &osc_silent_table);
  bench2.run(640);
  EXPECT_EQ(hi->currentTable(), &osc_silent_table);
  bench2.run(640);
  EXPECT_EQ(hi->currentTable(), osc_saw_tables_smooth.poorest());
}

TEST(Oscillator, TableCrossfadeLastsTwentySamplesAcrossBlocks) {
  build_oscillator_wave_tables();
  const WaveTableSet& set = osc_saw_tables_smooth;
  const double boundary = set.at(10)->selectMinIncrement;
  ModuleTestBench bench(44100, 64);
  Osc* osc = add_osc(bench);
  bench.setEnum(0, osc, Osc::PN_FREQ_SCALE, 1);
  bench.setStatic(0, osc, Osc::PN_PITCH, khz_pitch_of_increment(boundary * 0.99));
  // Sample 696 is 56 samples into its sub-block, which leaves 8 for the start of the fade and
  // pushes the other 12 into the next one.
  bench.setStatic(640 + 56, osc, Osc::PN_PITCH, khz_pitch_of_increment(boundary * 1.01));
  bench.run(640 + 56);
  const uint32_t phase = osc->phase();
  bench.run(8);
  EXPECT_EQ(osc->tableFadeCount(), 12);  // 8 of 20 samples faded in this block
  // The old table remains the current one until the fade has finished.
  EXPECT_EQ(osc->currentTable(), set.at(9));
  bench.run(64);
  EXPECT_EQ(osc->tableFadeCount(), 0);
  EXPECT_EQ(osc->currentTable(), set.at(10));
  // Each faded sample mixes the two tables at the same phase; the weight of the old table
  // falls by 1/21 a sample and restarts from the remaining count / 20 in the next block.
  const auto& out = bench.samples(osc, Osc::PN_OUT);
  // Taken from the module itself so that the phases computed below carry the same rounding as the
  // rendered ones.
  const uint32_t inc = osc->pitchToIncrement(khz_pitch_of_increment(boundary * 1.01));
  const float* oldT = set.at(9)->data.get();
  const float* newT = set.at(10)->data.get();
  float x = 1.0f;
  for (uint32_t k = 0; k < 20; ++k) {
    // The restart is visible: the weight would be 1 - 8/21, about 0.619, but the new block begins
    // from 12 / 20 = 0.6. A model that ran on without it would miss the tolerance from this
    // sample.
    if (k == 8) x = 12.0f / 20.0f;
    // The weight falls before it is used, so the first faded sample already has 20/21 of the old
    // table and 1/21 of the new one.
    x -= 0.04761905f;
    const uint32_t ph = phase + k * inc;
    const float expected = (1.0f - x) * wave_table_read(newT, ph) + x * wave_table_read(oldT, ph);
    EXPECT_NEAR(out[696 + k], expected, 1e-6) << k;
  }
  // The first sample after the fade comes from the new table alone, so it is compared exactly.
  EXPECT_EQ(out[716], wave_table_read(newT, phase + 20 * inc));
}

// A streaming pitch picks the table from the first sample of each run: a boundary crossed in
// the middle of a block plays on from the old table, and so does the whole next run, whose first
// sample starts the fade; the 20 faded samples open the run after it.
TEST(Oscillator, StreamingPitchChoosesTheTableOncePerRun) {
  build_oscillator_wave_tables();
  const WaveTableSet& set = osc_saw_tables_smooth;
  const double boundary = set.at(10)->selectMinIncrement;
  const float below = khz_pitch_of_increment(boundary * 0.99);
  const float above = khz_pitch_of_increment(boundary * 1.01);
  ModuleTestBench bench(44100, 64);
  Osc* osc = add_osc(bench);
  bench.setEnum(0, osc, Osc::PN_FREQ_SCALE, 1);
  bench.setStream(0, osc, Osc::PN_PITCH,
                  [below, above](uint32_t t) { return t < 640 + 32 ? below : above; });
  bench.run(640);  // settled on the table of the lower pitch
  ASSERT_EQ(osc->currentTable(), set.at(9));
  ASSERT_EQ(osc->tableFadeCount(), 0);
  uint32_t phase = osc->phase();
  // This run covers samples 640 to 703 and the pitch rises at 672. Its first sample is still below
  // the limit, so no fade is prepared.
  bench.run(64);
  EXPECT_EQ(osc->currentTable(), set.at(9));
  EXPECT_EQ(osc->tableFadeCount(), 0);
  bench.run(64);
  EXPECT_EQ(osc->currentTable(), set.at(9));
  // The full count shows that the fade has been set up but none of its samples played yet.
  EXPECT_EQ(osc->tableFadeCount(), 20);
  const auto& out = bench.samples(osc, Osc::PN_OUT);
  const float* oldT = set.at(9)->data.get();
  const float* newT = set.at(10)->data.get();
  const uint32_t incBelow = osc->pitchToIncrement(below);
  const uint32_t incAbove = osc->pitchToIncrement(above);
  for (uint32_t k = 0; k < 128; ++k) {
    EXPECT_NEAR(out[640 + k], wave_table_read(oldT, phase), 1e-6) << k;
    // The increment follows the pitch sample by sample and changes at k = 32, although the table
    // stays the same for the whole 128 samples.
    phase += k < 32 ? incBelow : incAbove;
  }
  bench.run(64);
  EXPECT_EQ(osc->currentTable(), set.at(10));
  EXPECT_EQ(osc->tableFadeCount(), 0);
  float x = 1.0f;
  // All 20 faded samples fall into one run here, so the weight falls evenly and needs no restart.
  for (uint32_t k = 0; k < 20; ++k) {
    x -= 0.04761905f;
    const float expected =
        (1.0f - x) * wave_table_read(newT, phase) + x * wave_table_read(oldT, phase);
    EXPECT_NEAR(out[768 + k], expected, 1e-6) << k;
    phase += incAbove;
  }
  for (uint32_t k = 20; k < 64; ++k) {
    EXPECT_NEAR(out[768 + k], wave_table_read(newT, phase), 1e-6) << k;
    phase += incAbove;
  }
}

TEST(Oscillator, SyncResetsAtTheInterpolatedCrossing) {
  const float pitch = pitch_of(300.0);
  ModuleTestBench bench(44100, 64);
  Osc* fade = add_osc(bench);  // X-fade on
  Osc* hard = add_osc(bench);  // X-fade off
  // Shows what would have played without sync. It serves as the old signal in the crossfade and as
  // the reference before the edge.
  Osc* free = add_osc(bench);  // never synced
  for (Osc* o : {fade, hard, free}) bench.setStatic(0, o, Osc::PN_PITCH, pitch);
  bench.setBool(0, hard, Osc::PN_SYNC_XFADE, false);
  // Streaming sync that rises through 0 a quarter of the way from sample 999 to 1000.
  auto sync = [](uint32_t t) { return t < 1000 ? -0.25f : 0.75f; };
  bench.setStream(0, fade, Osc::PN_SYNC, sync);
  bench.setStream(0, hard, Osc::PN_SYNC, sync);
  bench.run(1000);
  const uint32_t inc = hard->pitchToIncrement(pitch);
  EXPECT_EQ(hard->phase(), free->phase());
  bench.run(10);
  // The crossing lies 0.75 of a sample before sample 1000, so the cycle that started there has
  // already advanced by 0.75 of an increment. After ten more samples the phase is that plus 10 *
  // inc.
  const uint32_t c = static_cast<uint32_t>(static_cast<double>(inc) * 0.75f);
  EXPECT_EQ(hard->phase(), c + 10 * inc);
  const auto& f = bench.samples(fade, Osc::PN_OUT);
  const auto& h = bench.samples(hard, Osc::PN_OUT);
  const auto& o = bench.samples(free, Osc::PN_OUT);
  for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(f[i], o[i]) << i;
  float x = 1.0f;
  for (size_t i = 1000; i < 1004; ++i) {
    // The old signal keeps the weights 0.8, 0.6, 0.4 and 0.2 for four samples. From sample 1004
    // the faded output must equal the hard one.
    x -= 0.2f;
    EXPECT_FLOAT_EQ(f[i], (1.0f - x) * h[i] + x * o[i]) << i;
  }
  for (size_t i = 1004; i < 1010; ++i) EXPECT_EQ(f[i], h[i]) << i;
  // Without a real jump at the edge, the crossfade checks above would pass even if nothing had
  // been faded.
  EXPECT_NE(h[1000], o[1000]);
}

TEST(Oscillator, StaticSyncEdgeStartsTheCycleAtZero) {
  ModuleTestBench bench(44100, 64);
  Osc* osc = add_osc(bench);
  bench.setBool(0, osc, Osc::PN_SYNC_XFADE, false);
  bench.setStatic(500, osc, Osc::PN_SYNC, 0.5f);
  bench.setStatic(600, osc, Osc::PN_SYNC, 0.0f);  // falling: nothing
  bench.run(500);
  // Makes sure that the phase was not already 0 when the edge arrives, so the reset can be seen.
  EXPECT_NE(osc->phase(), 0u);
  bench.run(7);
  const uint32_t inc = osc->pitchToIncrement(0.5f);
  // A static step has no earlier sample to interpolate from, so the phase is 0 exactly at sample
  // 500 and seven increments later here.
  EXPECT_EQ(osc->phase(), 7 * inc);
  bench.run(200);
  // 207 increments at 440 Hz are a little over two cycles. The product wraps in 32 bits just as
  // the phase does, so the comparison stays exact. A reset by the falling step at 600 would leave
  // only 107.
  EXPECT_EQ(osc->phase(), 207 * inc);
}

TEST(Oscillator, PhaseModulationShiftsThePhase) {
  ModuleTestBench bench(44100, 64);
  Osc* mod = add_osc(bench);
  Osc* ref = add_osc(bench);
  Osc* streamed = add_osc(bench);
  bench.setStatic(0, mod, Osc::PN_PM_DEPTH, 1.0f);
  bench.setStatic(300, mod, Osc::PN_PHASE_MOD, 0.25f);
  bench.setStatic(600, mod, Osc::PN_PHASE_MOD, 0.0f);
  bench.setStatic(0, streamed, Osc::PN_PM_DEPTH, 1.0f);
  bench.setStream(0, streamed, Osc::PN_PHASE_MOD,
                  [](uint32_t t) { return t < 300 ? 0.0f : 0.25f; });
  bench.run(300);
  EXPECT_EQ(mod->phase(), ref->phase());
  bench.run(100);
  // Depth 1.0 times modulation 0.25 is a quarter of 2^32, or 2^30. The modulation is subtracted
  // from the phase, so the reference is ahead, and unsigned subtraction gives the right distance
  // even when one of them has wrapped.
  EXPECT_EQ(ref->phase() - mod->phase(), 1u << 30);  // a quarter cycle at once
  EXPECT_EQ(ref->phase() - streamed->phase(), 1u << 30);
  bench.run(300);
  EXPECT_EQ(mod->phase(), ref->phase());  // stepping back returns it
  // The output is the reference shifted by a quarter cycle.
  const auto& m = bench.samples(mod, Osc::PN_OUT);
  const auto& s = bench.samples(streamed, Osc::PN_OUT);
  for (size_t i = 301; i < 600; ++i) ASSERT_EQ(m[i], s[i]) << i;
  // Full-scale product: a whole cycle, the phase unchanged.
  ModuleTestBench bench2(44100, 64);
  Osc* full = add_osc(bench2);
  Osc* ref2 = add_osc(bench2);
  bench2.setStatic(0, full, Osc::PN_PM_DEPTH, 1.0f);
  // 1.0 times 1.0 is a full 2^32 steps, which wraps to no shift at all. The NaN at 120 then takes
  // that whole cycle back, again without a visible change.
  bench2.setStatic(100, full, Osc::PN_PHASE_MOD, 1.0f);
  // A sync value that is not a number must not count as a crossing; a reset would separate this
  // phase from the reference.
  bench2.setStatic(0, full, Osc::PN_SYNC, std::nanf(""));
  bench2.setStatic(120, full, Osc::PN_PHASE_MOD, std::nanf(""));  // NaN counts as 0
  bench2.run(200);
  EXPECT_EQ(full->phase(), ref2->phase());
}

// One step of the noise generator, repeated here so that the tests can predict its sequence. The
// arithmetic wraps modulo 2^32.
uint32_t lcg(uint32_t x) { return x * 1664525u + 1013904223u; }
float noise_sample(uint32_t x) {
  // Puts the low 23 bits into the mantissa of a float between 1 and 2; subtracting 1.5 gives the
  // range -0.5 up to, but not including, 0.5. With all 23 bits zero the result is exactly -0.5.
  const uint32_t bits = 0x3F800000u | (x & 0x7FFFFFu);
  float u;
  std::memcpy(&u, &bits, 4);
  return u - 1.5f;
}

TEST(Oscillator, NoiseFollowsTheSharedGeneratorExactly) {
  ModuleTestBench bench(44100, 64);
  Osc* white = add_osc(bench);
  Osc* pink = add_osc(bench);
  bench.setEnum(0, white, Osc::PN_WAVEFORM, Osc::WS_WHITE_NOISE);
  bench.setEnum(0, pink, Osc::PN_WAVEFORM, Osc::WS_PINK_NOISE);
  bench.start();
  // The generator is shared by the whole process and other tests may have moved it, so the replay
  // starts from its present state. It has to be read after start and before the first run.
  uint32_t x = oscillator_noise_state();
  bench.run(64 * 20);
  const auto& w = bench.samples(white, Osc::PN_OUT);
  const auto& p = bench.samples(pink, Osc::PN_OUT);
  // Both draw from one sequence, a sub-block at a time in processing order.
  const bool whiteFirst = white->sortOrder > pink->sortOrder;
  // Filter states of the pink noise. They carry over from block to block, although the white
  // oscillator draws 64 values in between.
  float b[6] = {};
  for (int block = 0; block < 20; ++block) {
    for (int turn = 0; turn < 2; ++turn) {
      const bool isWhite = (turn == 0) == whiteFirst;
      for (int i = 0; i < 64; ++i) {
        x = lcg(x);
        const float u = noise_sample(x);
        const size_t k = static_cast<size_t>(block * 64 + i);
        if (isWhite) {
          ASSERT_EQ(w[k], u) << k;
        } else {
          b[0] = 0.997f * b[0] + 0.029591f * u;
          b[1] = 0.985f * b[1] + 0.032534f * u;
          b[2] = 0.95f * b[2] + 0.048056f * u;
          b[3] = 0.85f * b[3] + 0.090579f * u;
          b[4] = 0.62f * b[4] + 0.10899f * u;
          b[5] = 0.25f * b[5] + 0.255784f * u;
          // The comparison is exact, so the six terms must be updated and added in the same order
          // as in the module; another order could round differently.
          ASSERT_EQ(p[k], b[0] + b[1] + b[2] + b[3] + b[4] + b[5]) << k;
        }
      }
    }
  }
  EXPECT_EQ(oscillator_noise_state(), x);
  EXPECT_GE(*std::min_element(w.begin(), w.end()), -0.5f);
  EXPECT_LT(*std::max_element(w.begin(), w.end()), 0.5f);
}

TEST(Oscillator, NoiseAndBackKeepsThePhase) {
  ModuleTestBench bench(44100, 64);
  Osc* osc = add_osc(bench);
  bench.setEnum(300, osc, Osc::PN_WAVEFORM, Osc::WS_WHITE_NOISE);
  bench.setEnum(900, osc, Osc::PN_WAVEFORM, Osc::WS_SAW);
  bench.run(300);
  const uint32_t before = osc->phase();
  bench.run(600);
  // The phase stands still for all 600 noise samples, so the saw resumes where it stopped.
  EXPECT_EQ(osc->phase(), before);
  bench.run(2000);
  const auto steady = after(bench.samples(osc, Osc::PN_OUT), 1000);
  EXPECT_NEAR(tw_test::estimate_frequency(steady, 44100), 440.0, 1.0);
  // Measured from sample 1000, which is 100 samples after the return to the saw.
  EXPECT_NEAR(tw_test::rms(steady), 0.5 / std::sqrt(3.0), 0.01);
}

TEST(Oscillator, OutOfListWaveformPlaysSine) {
  ModuleTestBench bench(44100, 64);
  Osc* osc = add_osc(bench);
  bench.setEnum(0, osc, Osc::PN_WAVEFORM, 99);
  bench.run(4410);
  EXPECT_EQ(osc->currentTableSet(), &osc_sine_tables);
  EXPECT_NEAR(tw_test::peak(after(bench.samples(osc, Osc::PN_OUT), 100)), 0.5, 0.001);
}

}  // namespace

namespace {

// Instances on two audio threads draw from the one generator: no step is lost or repeated.
TEST(Oscillator, NoiseStateAdvancesOnceForEveryDrawAcrossThreads) {
  constexpr int kSamples = 64 * 400;
  std::unique_ptr<ModuleTestBench> benches[2];
  std::vector<float> outs[2];
  for (auto& b : benches) {
    b = std::make_unique<ModuleTestBench>(44100, 64);
    Osc* osc = add_osc(*b);
    b->setEnum(0, osc, Osc::PN_WAVEFORM, Osc::WS_WHITE_NOISE);
    // Both benches are started on this thread before the state is read, so that only the two runs
    // below move the generator.
    b->start();
  }
  const uint32_t start = oscillator_noise_state();
  std::thread t0([&] { benches[0]->run(kSamples); });
  std::thread t1([&] { benches[1]->run(kSamples); });
  t0.join();
  t1.join();
  uint32_t x = start;
  // The threads may interleave in any order, because only the number of steps decides the final
  // state: 2 * 25600 = 51200. A lost or repeated step would leave a different value.
  for (int i = 0; i < 2 * kSamples; ++i) x = lcg(x);
  EXPECT_EQ(oscillator_noise_state(), x);
}

TEST(WaveTables, InstancesShareTheProcessWideSets) {
  ModuleTestBench a(44100, 64), b(48000, 64);
  Osc* oa = add_osc(a);
  Osc* ob = add_osc(b);
  a.run(256);
  b.run(4800);
  // The tables can be shared across sample rates because they are chosen and read by phase steps
  // per sample, not by Hz.
  EXPECT_EQ(oa->currentTableSet(), ob->currentTableSet());
  // Each instance keeps its own pitch lookup for its rate.
  EXPECT_NEAR(tw_test::estimate_frequency(after(b.samples(ob, Osc::PN_OUT), 100), 48000), 440.0,
              2.0);
}

}  // namespace
