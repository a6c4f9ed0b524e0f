// "All Pass": coefficients (defaults, limits, table path against the direct formulas), unity
// gain measured across the band with the phase turn at the pitch, settling on a static input,
// and the floor that keeps 0 Hz stable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "modules/tone/ug_filter_allpass.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Ap = ug_filter_allpass;

constexpr double kRate = 44100.0;

Ap* add_allpass(ModuleTestBench& bench) { return dynamic_cast<Ap*>(bench.addById(u"All Pass")); }

TEST(AllPassFilter, FrequencyAndBandWidthFromTheInputs) {
  struct Case {
    int16_t freqScale;
    float pitch, resonance;
    float w, b;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0, 0.5f, 0.5f, 440.0f / 44100.0f, 1.25f},  // the defaults
      {0, 0.5f, 0.0f, 440.0f / 44100.0f, 0.5f},   // narrowest
      {0, 0.5f, -3.0f, 440.0f / 44100.0f, 0.5f},
      {0, 0.5f, nan, 440.0f / 44100.0f, 0.5f},
      {0, 0.5f, 2.3f, 440.0f / 44100.0f, 3.95f},
      {0, 0.5f, 2.34f, 440.0f / 44100.0f, 4.0f},  // widest from about 23.3 V
      {0, 2.0f, 0.5f, 0.5f, 1.25f},               // held at half the rate
      {1, 0.1f, 0.5f, 1000.0f / 44100.0f, 1.25f},
      {1, 0.0f, 0.5f, Ap::kMinFrequency, 1.25f},  // 0 Hz: held at the floor
      {1, -0.4f, 0.5f, Ap::kMinFrequency, 1.25f},
      {0, -1.0f, 0.5f, Ap::kMinFrequency, 1.25f},
  };
  for (const Case& c : cases) {
    ModuleTestBench bench(kRate, 64);
    auto* f = add_allpass(bench);
    ASSERT_NE(f, nullptr);
    bench.setEnum(0, f, Ap::PN_FREQ_SCALE, c.freqScale);
    bench.run(64);
    const auto k = f->computeCoefficients(c.pitch, c.resonance);
    EXPECT_FLOAT_EQ(k.w, c.w) << c.pitch << " " << c.resonance;
    EXPECT_FLOAT_EQ(k.b, c.b) << c.pitch << " " << c.resonance;
  }
}

// For non-negative pitches the tables stand in for 2 cos(2 pi w) e^(-pi u) and e^(-2 pi u), with
// u = w b held at or below 1.
TEST(AllPassFilter, TablePathFollowsTheDirectFormulas) {
  ModuleTestBench bench(kRate, 64);
  auto* f = add_allpass(bench);
  bench.run(64);
  for (float x = 0.0f; x <= 1.2f; x += 0.0123f) {
    for (float r : {0.0f, 0.5f, 1.0f, 3.0f}) {
      const auto k = f->computeCoefficients(x, r);
      const double u = std::min(1.0, static_cast<double>(k.w) * k.b);
      const double a = 2 * std::cos(2 * M_PI * k.w) * std::exp(-M_PI * u);
      const double c = std::exp(-2 * M_PI * u);
      EXPECT_NEAR(k.a, a, 2e-4) << x << " " << r;
      EXPECT_NEAR(k.c, c, 2e-4) << x << " " << r;
    }
  }
}

struct Measured {
  double gain;
  double correlation;  // of output and input: 1 in phase, -1 inverted
};

// A sine at `hz` through the filter, measured over one whole second once settled.
Measured measure(double hz, float pitch, float resonance, int16_t freqScale = 0) {
  ModuleTestBench bench(kRate, 64);
  auto* f = add_allpass(bench);
  bench.capture(f, Ap::PN_OUTPUT);
  bench.setEnum(0, f, Ap::PN_FREQ_SCALE, freqScale);
  bench.setStatic(0, f, Ap::PN_PITCH, pitch);
  bench.setStatic(0, f, Ap::PN_RESONANCE, resonance);
  const auto in = [hz](uint32_t t) { return tw_test::sine_at(hz, kRate, 0.3f, t); };
  bench.setStream(0, f, Ap::PN_SIGNAL, in);
  bench.run(2 * 44100);
  const auto out = tw_test::tail(bench.samples(f, Ap::PN_OUTPUT), 44100);
  std::vector<float> x(44100);
  const uint32_t start = 44100;
  for (uint32_t t = 0; t < 44100; ++t) x[t] = in(start + t);
  double xy = 0, xx = 0, yy = 0;
  for (size_t t = 0; t < x.size(); ++t) {
    xy += static_cast<double>(x[t]) * out[t];
    xx += static_cast<double>(x[t]) * x[t];
    yy += static_cast<double>(out[t]) * out[t];
  }
  return {tw_test::dft_magnitude(out, kRate, hz) / tw_test::dft_magnitude(x, kRate, hz),
          xy / std::sqrt(xx * yy)};
}

TEST(AllPassFilter, UnityGainAcrossTheBandWithThePhaseTurnAtThePitch) {
  struct Setting {
    float pitch, resonance;
    int16_t freqScale;
    double centre;
  };
  for (const Setting& s : {Setting{0.5f, 0.5f, 0, 440.0}, Setting{0.3f, 0.0f, 0, 110.0},
                           Setting{0.8f, 1.0f, 0, 3520.0}, Setting{0.2f, 0.3f, 1, 2000.0}}) {
    for (double hz : {20.0, 55.0, 110.0, 440.0, 1000.0, 3520.0, 8000.0, 16000.0}) {
      EXPECT_NEAR(measure(hz, s.pitch, s.resonance, s.freqScale).gain, 1.0, 1e-4)
          << s.pitch << " " << hz;
    }
    // Close to half a turn at the centre; in phase far below it.
    EXPECT_LT(measure(s.centre, s.pitch, s.resonance, s.freqScale).correlation, -0.6);
    EXPECT_GT(measure(s.centre / 64, s.pitch, s.resonance, s.freqScale).correlation, 0.9);
  }
}

TEST(AllPassFilter, ConstantInputPassesUnchangedAndIsHeld) {
  ModuleTestBench bench(kRate, 64);
  auto* f = add_allpass(bench);
  bench.capture(f, Ap::PN_OUTPUT);
  bench.setStatic(0, f, Ap::PN_SIGNAL, 0.3f);
  // A value repeated later wakes the module: the output does not move.
  bench.setStatic(100000, f, Ap::PN_SIGNAL, 0.3f);
  bench.run(100000);
  EXPECT_TRUE(bench.isSleeping(f));
  EXPECT_TRUE(f->stopped());
  const auto& out = bench.samples(f, Ap::PN_OUTPUT);
  EXPECT_NEAR(out[44000], 0.3f, 1e-4);  // settled before the check at one second
  for (size_t t = 44100; t < out.size(); ++t) ASSERT_EQ(out[t], 0.3f) << t;
  bench.run(50000);
  EXPECT_TRUE(bench.isSleeping(f));
  const auto& again = bench.samples(f, Ap::PN_OUTPUT);
  for (size_t t = 100000; t < again.size(); ++t) ASSERT_NEAR(again[t], 0.3f, 1e-5) << t;
  EXPECT_EQ(again.back(), 0.3f);
}

// At 0 Hz both poles would sit on z = 1: a constant input would grow the state without bound.
// Held at the floor, the filter passes it and settles.
TEST(AllPassFilter, ZeroHertzStaysBounded) {
  for (float pitch : {0.0f, -0.5f}) {
    ModuleTestBench bench(kRate, 64);
    auto* f = add_allpass(bench);
    bench.capture(f, Ap::PN_OUTPUT);
    bench.setEnum(0, f, Ap::PN_FREQ_SCALE, 1);
    bench.setStatic(0, f, Ap::PN_PITCH, pitch);
    bench.setStatic(0, f, Ap::PN_RESONANCE, 0.0f);
    bench.setStream(0, f, Ap::PN_SIGNAL, [](uint32_t t) { return t < 1000 ? 0.0f : 0.5f; });
    bench.setStatic(10 * 44100, f, Ap::PN_SIGNAL, 0.5f);
    bench.run(12 * 44100);
    const auto& out = bench.samples(f, Ap::PN_OUTPUT);
    EXPECT_NEAR(out[10 * 44100 - 1], 0.5f, 1e-3) << pitch;
    EXPECT_TRUE(bench.isSleeping(f)) << pitch;
    EXPECT_EQ(out.back(), 0.5f);
  }
}

}  // namespace
