// "Parametric EQ": unity pass at 0 V boost, the measured boost and cut at the centre and the
// band width, the limits that keep the coefficients defined, settling on a static input (the
// check: one more step leaves the output history unchanged, or both outputs lie within 1e-6 of
// the input), and "Mode" without effect.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "modules/tone/ug_filter_eq_parametric.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Eq = ug_filter_eq_parametric;

constexpr double kRate = 44100.0;

Eq* add_eq(ModuleTestBench& bench) { return dynamic_cast<Eq*>(bench.addById(u"Parametric EQ")); }

float test_signal(uint32_t t) {
  return tw_test::sine_at(97, kRate, 0.3f, t) + tw_test::sine_at(1234, kRate, 0.2f, t) +
         tw_test::sine_at(9000, kRate, 0.1f, t);
}

TEST(ParametricEq, NoBoostPassesEverySampleUnchanged) {
  struct Case {
    int16_t freqScale;
    float resonance;
    bool modulated;
  };
  for (const Case& c : {Case{0, 0.5f, false}, Case{0, 0.0f, false}, Case{1, 0.9f, false},
                        Case{0, 0.5f, true}, Case{1, 0.2f, true}}) {
    ModuleTestBench bench(kRate, 64);
    auto* f = add_eq(bench);
    ASSERT_NE(f, nullptr);
    bench.capture(f, Eq::PN_OUTPUT);
    bench.setEnum(0, f, Eq::PN_FREQ_SCALE, c.freqScale);
    bench.setStatic(0, f, Eq::PN_RESONANCE, c.resonance);
    if (c.modulated) {
      bench.setStream(0, f, Eq::PN_PITCH,
                      [](uint32_t t) { return 0.4f + 0.3f * std::sin(0.001f * t); });
    }
    bench.setStream(0, f, Eq::PN_SIGNAL, test_signal);
    bench.run(8192);
    const auto k = f->coefficients();
    EXPECT_EQ(k.c0, 1.0f);
    EXPECT_EQ(k.c1, k.c3);
    EXPECT_EQ(k.c2, k.c4);
    const auto& out = bench.samples(f, Eq::PN_OUTPUT);
    for (uint32_t t = 0; t < out.size(); ++t) ASSERT_EQ(out[t], test_signal(t)) << t;
  }
}

// Gain in dB of a sine at `hz` once settled (one whole second, whole periods).
double gain_db(double hz, float boost, float pitch = 0.5f, float resonance = 0.5f) {
  ModuleTestBench bench(kRate, 64);
  auto* f = add_eq(bench);
  bench.capture(f, Eq::PN_OUTPUT);
  bench.setStatic(0, f, Eq::PN_PITCH, pitch);
  bench.setStatic(0, f, Eq::PN_RESONANCE, resonance);
  bench.setStatic(0, f, Eq::PN_BOOST, boost);
  bench.setStream(0, f, Eq::PN_SIGNAL,
                  [hz](uint32_t t) { return tw_test::sine_at(hz, kRate, 0.1f, t); });
  bench.run(3 * 44100);
  const auto steady = tw_test::tail(bench.samples(f, Eq::PN_OUTPUT), 44100);
  return tw_test::to_db(tw_test::dft_magnitude(steady, kRate, hz) / 0.1);
}

TEST(ParametricEq, BoostAndCutAtTheCentreAndTheBandEdges) {
  struct Case {
    double hz;
    float boost, pitch, resonance;
    double db, tolerance;
  };
  const Case cases[] = {
      {440, 0.1f, 0.5f, 0.5f, 10.0, 0.1},    // +1 V: +10 dB at the centre
      {440, -0.1f, 0.5f, 0.5f, -10.0, 0.1},  // -1 V: -10 dB
      {440, 0.2f, 0.5f, 0.5f, 20.0, 0.1},
      // 5 V: five octaves around 440 Hz, half the gain at the edges.
      {440 / std::sqrt(32.0), 0.1f, 0.5f, 0.5f, 5.0, 0.5},
      {440 * std::sqrt(32.0), 0.1f, 0.5f, 0.5f, 5.0, 0.5},
      {440 * std::sqrt(32.0), -0.1f, 0.5f, 0.5f, -5.0, 0.5},
      // A narrow band (1 octave) leaves its neighbours alone.
      {880, 0.1f, 0.6f, 0.1f, 10.0, 0.1},
      {880 / 4.0, 0.1f, 0.6f, 0.1f, 0.0, 0.5},
      {880 * 4.0, 0.1f, 0.6f, 0.1f, 0.0, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(gain_db(c.hz, c.boost, c.pitch, c.resonance), c.db, c.tolerance)
        << c.hz << " Hz, boost " << c.boost << ", pitch " << c.pitch << ", res " << c.resonance;
  }
}

// At the frequency limits and without band width the formulas divide 0 by 0, near half the
// sample rate the band term overflows, and an infinite boost or cut is no gain: the inputs are
// held so that the coefficients stay finite and the poles inside the unit circle.
TEST(ParametricEq, HeldInputsGiveStableCoefficients) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int16_t freqScale;
    float pitch, resonance, boost;
  };
  const Case cases[] = {
      {1, 0.0f, 0.5f, 0.1f}, {1, -0.3f, 0.5f, 0.1f}, {0, -inf, 0.5f, 0.1f}, {0, 1.2f, 0.5f, 0.1f},
      {0, inf, 0.5f, -0.1f}, {1, 3.0f, 0.5f, 0.1f},  {0, 0.5f, 0.0f, 0.1f}, {0, 0.5f, -1.0f, 0.1f},
      {0, 0.5f, inf, 0.1f},  {0, 0.5f, 0.5f, -inf},  {0, nan, nan, nan},
  };
  for (const Case& c : cases) {
    ModuleTestBench bench(kRate, 64);
    auto* f = add_eq(bench);
    bench.capture(f, Eq::PN_OUTPUT);
    bench.setEnum(0, f, Eq::PN_FREQ_SCALE, c.freqScale);
    bench.setStatic(0, f, Eq::PN_PITCH, c.pitch);
    bench.setStatic(0, f, Eq::PN_RESONANCE, c.resonance);
    bench.setStatic(0, f, Eq::PN_BOOST, c.boost);
    bench.setStream(0, f, Eq::PN_SIGNAL, test_signal);
    bench.run(22050);
    const auto k = f->coefficients();
    for (float v : {k.c0, k.c1, k.c2, k.c3, k.c4}) EXPECT_TRUE(std::isfinite(v)) << c.pitch;
    EXPECT_LT(std::fabs(k.c4), 1.0f) << c.pitch << " " << c.resonance;
    EXPECT_LE(std::fabs(k.c3), 1.0f + k.c4) << c.pitch << " " << c.resonance;
    const auto& out = bench.samples(f, Eq::PN_OUTPUT);
    EXPECT_TRUE(std::isfinite(tw_test::peak(out))) << c.pitch << " " << c.resonance;
    EXPECT_LT(tw_test::peak(out), 10.0) << c.pitch << " " << c.resonance;
  }
}

TEST(ParametricEq, ConstantInputPassesWithUnityGainAndIsHeld) {
  ModuleTestBench bench(kRate, 64);
  auto* f = add_eq(bench);
  bench.capture(f, Eq::PN_OUTPUT);
  bench.setStatic(0, f, Eq::PN_BOOST, 0.1f);
  bench.setStatic(0, f, Eq::PN_PITCH, 0.5f);
  bench.setStatic(0, f, Eq::PN_SIGNAL, 0.3f);
  bench.run(44000);
  EXPECT_FALSE(bench.isSleeping(f));  // the check comes a second after the signal's change
  EXPECT_NEAR(bench.samples(f, Eq::PN_OUTPUT).back(), 0.3f, 1e-4);
  bench.run(400);
  EXPECT_TRUE(bench.isSleeping(f));
  EXPECT_TRUE(f->stopped());
  EXPECT_EQ(bench.samples(f, Eq::PN_OUTPUT).back(), 0.3f);
  const auto states = bench.states(f, Eq::PN_OUTPUT);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().second, ST_STATIC);
  EXPECT_GE(states.back().first, 44100u);
  EXPECT_LT(states.back().first, 44100u + 192u);

  // A change of another input while held checks again at once and sleeps again.
  bench.setStatic(50000, f, Eq::PN_PITCH, 0.7f);
  bench.run(50000 - 44500);
  EXPECT_TRUE(bench.isSleeping(f));
  bench.run(300);
  EXPECT_TRUE(bench.isSleeping(f));
  EXPECT_EQ(bench.samples(f, Eq::PN_OUTPUT).back(), 0.3f);
}

TEST(ParametricEq, ModeHasNoEffect) {
  std::vector<float> outs[2];
  for (int run = 0; run < 2; ++run) {
    ModuleTestBench bench(kRate, 64);
    auto* f = add_eq(bench);
    bench.capture(f, Eq::PN_OUTPUT);
    bench.setStatic(0, f, Eq::PN_BOOST, 0.15f);
    bench.setStream(0, f, Eq::PN_SIGNAL, test_signal);
    if (run == 1) {
      bench.setEnum(0, f, Eq::PN_MODE, 3);
      bench.setEnum(500, f, Eq::PN_MODE, 1);
    }
    bench.run(2000);
    outs[run] = bench.samples(f, Eq::PN_OUTPUT);
  }
  EXPECT_EQ(outs[0], outs[1]);
}

}  // namespace
