// "1 Pole LP" and "1 Pole HP": the pole coefficient (table and direct paths), the measured
// responses, and the quiescence check: settling on a static input, the held output, the stop at
// the right sample, one check a second while the signal streams.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/tone/ug_filter_1pole.h"
#include "modules/tone/ug_filter_1pole_hp.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Pole = ug_filter_1pole;

constexpr double kRate = 44100.0;

float expected_a(double hz, double rate) {
  return std::exp(-6.2831855f * static_cast<float>(hz) / static_cast<float>(rate));
}

ug_filter_1pole* add_filter(ModuleTestBench& bench, bool lowPass) {
  return dynamic_cast<ug_filter_1pole*>(bench.addById(lowPass ? u"1 Pole LP" : u"1 Pole HP"));
}

TEST(OnePoleFilter, CoefficientFromPitchAndScale) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    double rate;
    int16_t freqScale;
    float pitch;
    double hz;  // the cutoff the coefficient must stand for
  };
  const Case cases[] = {
      {44100, 0, 0.5f, 440.0},          // table entry 256
      {48000, 0, 0.5f, 440.0},          // the table follows the rate
      {44100, 0, 1.0f, 14080.0},        // entry 512
      {44100, 0, 1.7f, 14080.0},        // above 10 V: entry 512
      {22050, 0, 1.0f, 0.495 * 22050},  // held below 0.495 of the rate
      {44100, 0, 0.0f, 13.75},          // entry 0
      {44100, 0, -0.1f, 440.0 / 64},    // negative: computed
      {44100, 0, nan, 13.75},           // NaN counts as 0 V
      {44100, 1, 0.1f, 1000.0},         // 1 V per kHz
      {44100, 1, 3.0f, 0.495 * 44100},  // held
      {44100, 1, -0.2f, 0.0},           // a negative frequency is held at 0 Hz
      {44100, 1, -std::numeric_limits<float>::infinity(), 0.0},
  };
  for (const Case& c : cases) {
    for (bool lowPass : {true, false}) {
      ModuleTestBench bench(c.rate, 64);
      auto* f = add_filter(bench, lowPass);
      ASSERT_NE(f, nullptr);
      bench.setEnum(0, f, Pole::PN_FREQ_SCALE, c.freqScale);
      bench.setStatic(0, f, Pole::PN_PITCH, c.pitch);
      bench.run(64);
      EXPECT_NEAR(f->coefficient(), expected_a(c.hz, c.rate), 2e-6)
          << c.rate << " Hz, scale " << c.freqScale << ", pitch " << c.pitch;
    }
  }
}

// The table (1 V per octave, pitch 0 to 10 V) against the direct formula: interpolation between
// entries 1/51.2 V apart stays close to it.
TEST(OnePoleFilter, TablePathFollowsTheDirectFormula) {
  for (double rate : {44100.0, 96000.0}) {
    ModuleTestBench bench(rate, 64);
    auto* f = add_filter(bench, true);
    bench.run(64);
    for (float x = 0.0f; x <= 1.0f; x += 0.00137f) {
      const double hz = std::min(440.0 * std::exp2(10.0 * x - 5.0), 0.495 * rate);
      EXPECT_NEAR(f->computeCoefficient(x), expected_a(hz, rate), 2e-5) << rate << " " << x;
    }
  }
}

// Gain of a sine at `hz` after the filter has settled.
double gain(bool lowPass, double hz, float pitch = 0.5f) {
  ModuleTestBench bench(kRate, 64);
  auto* f = add_filter(bench, lowPass);
  bench.capture(f, Pole::PN_OUTPUT);
  bench.setStatic(0, f, Pole::PN_PITCH, pitch);
  bench.setStream(0, f, Pole::PN_SIGNAL,
                  [hz](uint32_t t) { return tw_test::sine_at(hz, kRate, 0.25f, t); });
  bench.run(3 * 22050);
  // A whole second: every test frequency makes whole periods.
  const auto steady = tw_test::tail(bench.samples(f, Pole::PN_OUTPUT), 44100);
  return tw_test::dft_magnitude(steady, kRate, hz) / 0.25;
}

TEST(OnePoleFilter, MeasuredResponses) {
  // -3 dB at the cutoff (440 Hz at 5 V).
  EXPECT_NEAR(tw_test::to_db(gain(true, 440)), -3.0, 0.3);
  EXPECT_NEAR(tw_test::to_db(gain(false, 440)), -3.0, 0.3);
  // Pass bands (the high pass, the input minus the low-pass state, sags a little towards half
  // the sample rate).
  EXPECT_NEAR(gain(true, 20), 1.0, 0.01);
  EXPECT_NEAR(gain(false, 10000), 1.0, 0.04);
  // 6 dB per octave away from the cutoff: (type, lower, upper frequency, dB from lower to upper).
  struct Slope {
    bool lowPass;
    double lo, hi, db;
  };
  for (const Slope& s : {Slope{true, 2000, 4000, -6.0}, Slope{true, 4000, 8000, -6.0},
                         Slope{false, 25, 50, 6.0}, Slope{false, 50, 100, 6.0}}) {
    EXPECT_NEAR(tw_test::to_db(gain(s.lowPass, s.hi) / gain(s.lowPass, s.lo)), s.db, 0.6)
        << s.lowPass << " " << s.lo;
  }
  // One volt is one octave: the cutoff at 6 V is 880 Hz.
  EXPECT_NEAR(tw_test::to_db(gain(true, 880, 0.6f)), -3.0, 0.3);
}

// The hold that a check at `check` starts lasts one whole sub-block (64 samples) and ends with
// the stretch in which its countdown runs out: the stop comes 64 to 127 samples after the check.
void expect_stop_after(std::pair<uint32_t, int32_t> state, uint32_t check) {
  EXPECT_EQ(state.second, ST_STATIC);
  EXPECT_GE(state.first, check + 64);
  EXPECT_LT(state.first, check + 128);
}

TEST(OnePoleFilter, StaticInputSettlesHoldsAndSleepsThenGlidesToAStep) {
  for (bool lowPass : {true, false}) {
    ModuleTestBench bench(kRate, 64);
    auto* f = add_filter(bench, lowPass);
    bench.capture(f, Pole::PN_OUTPUT);
    bench.setStatic(0, f, Pole::PN_SIGNAL, 0.4f);
    bench.setStatic(60000, f, Pole::PN_SIGNAL, 0.8f);
    bench.run(44000);
    // The state starts at a static input's level; the first check (at once) found it unsettled,
    // the next comes a second later.
    EXPECT_FALSE(bench.isSleeping(f));
    bench.run(60000 - 44000);
    EXPECT_TRUE(bench.isSleeping(f)) << lowPass;
    EXPECT_TRUE(f->stopped());
    const float settled = lowPass ? 0.4f : 0.0f;
    const auto& out = bench.samples(f, Pole::PN_OUTPUT);
    for (size_t t = 0; t < 60000; ++t) ASSERT_EQ(out[t], settled) << lowPass << " " << t;
    using State = std::pair<uint32_t, int32_t>;
    const auto first = bench.states(f, Pole::PN_OUTPUT);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], State(0, ST_RUN));
    expect_stop_after(first[1], 44100);

    // A step streams again, glides with the cutoff's time constant, settles at the next check a
    // second later and sleeps again.
    bench.run(100);
    EXPECT_FALSE(bench.isSleeping(f));
    const auto& glide = bench.samples(f, Pole::PN_OUTPUT);
    const float a = expected_a(440, kRate);
    for (int n = 0; n < 100; ++n) {
      const float lp = 0.8f - 0.4f * std::pow(a, static_cast<float>(n + 1));
      ASSERT_NEAR(glide[60000 + n], lowPass ? lp : 0.8f - lp, 1e-5) << lowPass << " " << n;
    }
    bench.run(104400 - 60100);
    EXPECT_TRUE(bench.isSleeping(f));
    EXPECT_EQ(bench.samples(f, Pole::PN_OUTPUT).back(), lowPass ? 0.8f : 0.0f);
    const auto states = bench.states(f, Pole::PN_OUTPUT);
    ASSERT_EQ(states.size(), 4u);
    EXPECT_EQ(states[2], State(60000, ST_RUN));
    expect_stop_after(states[3], 60000 + 44100);
  }
}

// While the signal streams the check runs once a second: a signal that stops at 0.45 s is seen
// static at the check at 1 s, not before.
TEST(OnePoleFilter, ChecksOnceASecondWhileTheSignalStreams) {
  ModuleTestBench bench(kRate, 64);
  auto* f = add_filter(bench, true);
  bench.capture(f, Pole::PN_OUTPUT);
  bench.setStream(0, f, Pole::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(300, kRate, 0.3f, t); });
  bench.setStatic(20000, f, Pole::PN_SIGNAL, 0.0f);
  bench.run(44096);
  EXPECT_FALSE(bench.isSleeping(f));
  bench.run(256);
  EXPECT_TRUE(bench.isSleeping(f));
  expect_stop_after(bench.states(f, Pole::PN_OUTPUT).back(), 44100);
}

// At 1 V per kHz a negative pitch is 0 Hz: the state stays where it was instead of growing.
TEST(OnePoleFilter, NegativeFrequencyHoldsTheState) {
  ModuleTestBench bench(kRate, 64);
  auto* f = add_filter(bench, true);
  bench.capture(f, Pole::PN_OUTPUT);
  bench.setEnum(0, f, Pole::PN_FREQ_SCALE, 1);
  bench.setStream(0, f, Pole::PN_PITCH, [](uint32_t t) { return t < 1000 ? 0.05f : -0.3f; });
  bench.setStream(0, f, Pole::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(200, kRate, 0.5f, t); });
  bench.run(44100);
  const auto& out = bench.samples(f, Pole::PN_OUTPUT);
  EXPECT_LT(tw_test::peak(out), 0.5);
  EXPECT_NEAR(out.back(), out[2000], 1e-4);
}

}  // namespace
