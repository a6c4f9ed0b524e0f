// "Peak Follower": attack and decay time constants measured on the rendered level, magnitude
// tracking, the lower limit of the times, and a decay that ends at an exact zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "modules/tone/ug_peak_det.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Peak = ug_peak_det;
constexpr double kRate = 44100.0;

// First sample at which the level reaches `target` going the way it goes from `from`.
double crossing(const std::vector<float>& x, size_t from, float target) {
  const bool rising = x[from] < target;
  for (size_t t = from; t < x.size(); ++t) {
    if (rising ? x[t] >= target : x[t] <= target) return static_cast<double>(t - from);
  }
  return -1;
}

struct Case {
  const char* what;
  float input;       // volts, static from 0 to 0.1 s, then 0 V
  float attack;      // volts
  float decay;       // volts
  bool stream;       // attack and decay stream (constant values)
  double attackTau;  // expected time constants in samples
  double decayTau;
};

const Case kCases[] = {
    {"defaults: 8 ms and 7 ms", 5.0f, 8.0f, 7.0f, false, 0.008 * kRate, 0.007 * kRate},
    {"streaming times", 5.0f, 8.0f, 7.0f, true, 0.008 * kRate, 0.007 * kRate},
    {"negative input: its magnitude", -5.0f, 2.0f, 4.0f, false, 0.002 * kRate, 0.004 * kRate},
    {"streaming, other values", 3.0f, 1.0f, 10.0f, true, 0.001 * kRate, 0.010 * kRate},
};

TEST(PeakFollower, AttackAndDecayTimeConstants) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ModuleTestBench bench(kRate, 64);
    auto* m = dynamic_cast<Peak*>(bench.addById(u"Peak Follower"));
    ASSERT_NE(m, nullptr);
    bench.capture(m, Peak::PN_OUT);
    bench.setStatic(0, m, Peak::PN_IN, c.input / 10.0f);
    bench.setStatic(4410, m, Peak::PN_IN, 0.0f);
    if (c.stream) {
      bench.setStream(0, m, Peak::PN_ATTACK, [a = c.attack](uint32_t) { return a / 10.0f; });
      bench.setStream(0, m, Peak::PN_DECAY, [d = c.decay](uint32_t) { return d / 10.0f; });
    } else {
      bench.setStatic(0, m, Peak::PN_ATTACK, c.attack / 10.0f);
      bench.setStatic(0, m, Peak::PN_DECAY, c.decay / 10.0f);
    }
    bench.run(8820);
    const auto& out = bench.samples(m, Peak::PN_OUT);
    const float top = std::fabs(c.input) / 10.0f;
    // 1 - 1/e of the way up after one time constant (the first sample already moved one step).
    EXPECT_NEAR(crossing(out, 0, top * (1.0f - std::exp(-1.0f))) + 1, c.attackTau, 1.0);
    EXPECT_NEAR(out[4409], top, 1e-5) << "settled at the magnitude";
    const float from = out[4409];
    EXPECT_NEAR(crossing(out, 4409, from * std::exp(-1.0f)), c.decayTau, 1.0);
    EXPECT_FALSE(bench.isSleeping(m)) << "never sleeps";
  }
}

TEST(PeakFollower, TimesAtOrBelowZeroActAsAHundredthOfAVolt) {
  for (float v : {0.0f, -2.0f, 0.001f, NAN}) {
    ModuleTestBench bench(kRate, 64);
    auto* m = dynamic_cast<Peak*>(bench.addById(u"Peak Follower"));
    bench.capture(m, Peak::PN_OUT);
    bench.setStatic(0, m, Peak::PN_IN, 0.5f);
    bench.setStatic(0, m, Peak::PN_ATTACK, v / 10.0f);
    bench.run(64);
    const double c = std::exp(-100.0 / (kRate * 0.001));  // 0.01 V
    EXPECT_NEAR(bench.samples(m, Peak::PN_OUT)[0], 0.5 * (1 - c), 1e-6) << v;
    EXPECT_NEAR(m->coefficient(v / 10.0f), c, 1e-7) << v;
  }
}

TEST(PeakFollower, DecayEndsAtAnExactZero) {
  ModuleTestBench bench(kRate, 64);
  auto* m = dynamic_cast<Peak*>(bench.addById(u"Peak Follower"));
  bench.capture(m, Peak::PN_OUT);
  bench.setStatic(0, m, Peak::PN_IN, 0.5f);
  bench.setStatic(1000, m, Peak::PN_IN, 0.0f);
  bench.run(44100);
  const auto& out = bench.samples(m, Peak::PN_OUT);
  EXPECT_EQ(out.back(), 0.0f);
  for (float x : out) ASSERT_TRUE(x == 0.0f || std::fabs(x) >= 1e-18f) << x;
}

TEST(PeakFollower, NonFiniteInputLeavesAFiniteLevelThatDecaysAgain) {
  ModuleTestBench bench(kRate, 64);
  auto* m = dynamic_cast<Peak*>(bench.addById(u"Peak Follower"));
  bench.capture(m, Peak::PN_OUT);
  bench.setStream(0, m, Peak::PN_IN, [](uint32_t t) {
    return t < 100 ? NAN : t < 200 ? -INFINITY : t < 300 ? INFINITY : 0.0f;
  });
  bench.run(44100);
  const auto& out = bench.samples(m, Peak::PN_OUT);
  for (float x : out) ASSERT_TRUE(std::isfinite(x));
  EXPECT_EQ(out.back(), 0.0f);
}

}  // namespace
