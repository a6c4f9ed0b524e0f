// Band-limited wave tables, their choice by increment, and the pitch lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/tone/ug_oscillator2.h"
#include "modules/tone/wave_tables.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

// The bench's shared "osc pitch lookup" after an oscillator opened at the rate.
const int32_t* pitch_lookup(ModuleTestBench& bench, double rate) {
  auto* t = static_cast<ULookup_Integer*>(bench.host().tables.getLookupTable(
      kOscPitchLookupName, static_cast<int32_t>(rate), LOOKUP_INTEGER));
  EXPECT_TRUE(t && t->ready);
  return t->data.get();
}

// Top harmonic of a table, from its increment limit trunc(2^31 / h * 2^(-1/6)).
int top_harmonic(const Uwavetable* t) {
  return static_cast<int>(std::lround(2147483648.0 * std::pow(2.0, -1.0 / 6.0) / t->maxIncrement));
}

TEST(PitchLookup, FirstEntryAndOctaves) {
  ModuleTestBench bench(44100, 64);
  bench.addById(u"Oscillator");
  bench.start();
  const int32_t* T = pitch_lookup(bench, 44100);
  EXPECT_EQ(T[0], 342818251);
  EXPECT_NEAR(static_cast<uint32_t>(T[512]), 2.0 * 342818251, 2.0);

  struct Case {
    float volts;
    uint32_t increment;
  };
  const uint32_t t0 = static_cast<uint32_t>(T[0]);
  const Case cases[] = {
      {5.0f, t0 >> 3},                             // 440 Hz
      {5.0f, 42852281u},                           // the same, as a number
      {8.0f, t0},                                  // entry 0 unshifted
      {9.0f, t0 << 1},                             // shifted left by one
      {4.0f, t0 >> 4},      {-22.0f, t0 >> 30},    // still inside the shift range
      {-23.5f, 0u},                                // below -23 V
      {-1000.0f, 0u},       {17.0f, 0xFFFFFFFFu},  // 17 V and above saturate
      {1e30f, 0xFFFFFFFFu}, {16.9f, 0xFFFFFFFFu},  // does not fit in 32 bits either
      {0.0f, t0 >> 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(osc_pitch_to_increment(T, c.volts / 10.0f), c.increment) << c.volts << " V";
  }
  // Non-numbers count as 0 V.
  EXPECT_EQ(osc_pitch_to_increment(T, std::nanf("")), t0 >> 8);
  // Just below 9 V: between entries 511 and 512, unshifted.
  const uint32_t below9 = osc_pitch_to_increment(T, 0.89999f);
  EXPECT_GT(below9, static_cast<uint32_t>(T[511]));
  EXPECT_LE(below9, static_cast<uint32_t>(T[512]));
  // Monotonic over the whole useful range.
  uint32_t previous = 0;
  for (float v = -20.0f; v < 12.0f; v += 0.013f) {
    const uint32_t inc = osc_pitch_to_increment(T, v / 10.0f);
    EXPECT_GE(inc, previous) << v;
    previous = inc;
  }
}

TEST(PitchLookup, KilohertzScale) {
  const float sr = 44100.0f;
  EXPECT_EQ(osc_khz_to_increment(-0.3f, sr), 0u);            // phase stands still
  EXPECT_EQ(osc_khz_to_increment(2.205f, sr), 2147483648u);  // half the rate
  EXPECT_EQ(osc_khz_to_increment(5.0f, sr), 2147483648u);    // held there
  EXPECT_EQ(osc_khz_to_increment(std::nanf(""), sr), 0u);
  EXPECT_NEAR(osc_khz_to_increment(0.1f, sr), 1000.0 * 4294967296.0 / 44100.0, 1.0);
}

TEST(WaveTables, SawAndTriangleSetsHaveTheirTopHarmonicsAndBounds) {
  build_oscillator_wave_tables();
  const std::vector<int> sawTops = {256, 210, 148, 104, 73, 51, 36, 25, 17, 12, 8, 5, 3, 2, 1};
  const std::vector<int> triTops = {255, 231, 163, 115, 81, 57, 39, 27, 19, 13, 9, 5, 3, 1};
  for (const WaveTableSet* set : {&osc_saw_tables, &osc_saw_tables_smooth}) {
    ASSERT_EQ(set->size(), 15);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(top_harmonic(set->at(i)), sawTops[i]) << i;
  }
  ASSERT_EQ(osc_triangle_tables.size(), 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(top_harmonic(osc_triangle_tables.at(i)), triTops[i]);

  const WaveTableSet& saw = osc_saw_tables;
  EXPECT_EQ(saw.poorest()->maxIncrement, 1913190429u);
  EXPECT_EQ(saw.at(13)->maxIncrement, 956595214u);
  EXPECT_EQ(saw.poorest()->selectMinIncrement, 956595214u);
  EXPECT_EQ(saw.poorest()->keepMinIncrement, 902905650u);
  EXPECT_EQ(saw.richest()->selectMinIncrement, 0u);
  EXPECT_EQ(saw.richest()->keepMinIncrement, 0u);
  for (int i = 1; i < saw.size(); ++i) {
    // Each poorer table is selected where the richer one stops, kept a semitone lower.
    EXPECT_EQ(saw.at(i)->selectMinIncrement, saw.at(i - 1)->maxIncrement);
    EXPECT_NEAR(saw.at(i)->keepMinIncrement,
                saw.at(i)->selectMinIncrement * std::pow(2.0, -1.0 / 12), 2.0);
  }
  EXPECT_EQ(osc_silent_table.selectMinIncrement, 1913190429u);
  EXPECT_EQ(osc_silent_table.keepMinIncrement, 1913190429u);
  EXPECT_EQ(osc_silent_table.maxIncrement, 0xFFFFFFFFu);
  for (int p = 0; p < kWaveTableEntries; ++p) EXPECT_EQ(osc_silent_table.getValue(p), 0.0f);
}

// The content of a table: the amplitude of each harmonic in one cycle of 512 points.
double harmonic_amplitude(const Uwavetable* t, int h) {
  double re = 0, im = 0;
  for (int p = 0; p < 512; ++p) {
    re += t->getValue(p) * std::cos(2 * M_PI * h * p / 512);
    im += t->getValue(p) * std::sin(2 * M_PI * h * p / 512);
  }
  return 2 * std::sqrt(re * re + im * im) / 512;
}

TEST(WaveTables, ContentMatchesTheHarmonicLists) {
  build_oscillator_wave_tables();
  const Uwavetable* saw12 = osc_saw_tables.at(9);  // top harmonic 12, no window
  for (int h : {1, 2, 7, 12}) EXPECT_NEAR(harmonic_amplitude(saw12, h), 0.32 / h, 1e-6) << h;
  for (int h : {13, 14, 40}) EXPECT_NEAR(harmonic_amplitude(saw12, h), 0.0, 1e-6) << h;
  // The window keeps the fundamental and tapers the top harmonic to about 0.08.
  const Uwavetable* smooth12 = osc_saw_tables_smooth.at(9);
  EXPECT_NEAR(harmonic_amplitude(smooth12, 1), 0.32, 1e-6);
  const double w12 = 0.54 + 0.46 * std::cos(M_PI * 11 / 12);
  EXPECT_NEAR(harmonic_amplitude(smooth12, 12), 0.32 / 12 * w12, 1e-6);
  // The richest saw is a rising ramp of +-0.5: about 0.16 (x - pi).
  const Uwavetable* rich = osc_saw_tables.richest();
  for (int p : {64, 128, 256, 384, 448}) {
    EXPECT_NEAR(rich->getValue(p), 0.16 * (2 * M_PI * p / 512 - M_PI), 0.01) << p;
  }
  // Triangle: about +-0.5 at a quarter and three quarters of the cycle, odd harmonics only.
  const Uwavetable* tri = osc_triangle_tables.richest();
  EXPECT_NEAR(tri->getValue(128), 0.5, 0.01);
  EXPECT_NEAR(tri->getValue(384), -0.5, 0.01);
  EXPECT_NEAR(harmonic_amplitude(tri, 2), 0.0, 1e-6);
  EXPECT_NEAR(harmonic_amplitude(tri, 3), 0.405 / 9, 1e-6);
  // Sine: 0.5 sin; guard entries continue the cycle.
  const Uwavetable* sine = osc_sine_tables.richest();
  EXPECT_NEAR(sine->getValue(128), 0.5, 1e-7);
  EXPECT_NEAR(sine->getValue(512), sine->getValue(0), 1e-6);
  EXPECT_NEAR(sine->getValue(513), sine->getValue(1), 1e-6);
  // The cosine set of the phase distortion oscillator.
  build_phase_dist_wave_tables();
  ASSERT_EQ(osc_cosine_tables.size(), 1);
  EXPECT_NEAR(osc_cosine_tables.richest()->getValue(0), 0.5, 1e-7);
  EXPECT_NEAR(osc_cosine_tables.richest()->getValue(256), -0.5, 1e-7);
}

TEST(WaveTables, ReadInterpolatesBetweenPoints) {
  build_oscillator_wave_tables();
  const float* t = osc_sine_tables.richest()->data.get();
  EXPECT_EQ(wave_table_read(t, 5u << 23), t[5]);
  EXPECT_FLOAT_EQ(wave_table_read(t, (5u << 23) | (1u << 22)), 0.5f * (t[5] + t[6]));
  EXPECT_EQ(wave_table_read(t, 0xFFFFFFFFu),
            t[511] + (t[512] - t[511]) * (8388607.0f / 8388608.0f));
}

}  // namespace
