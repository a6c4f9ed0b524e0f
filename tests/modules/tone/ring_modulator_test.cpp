// "Ring Modulator" and "Level Adj": one class under two ids; products, the zero shortcut and
// sleep, on rendered audio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "modules/tone/ug_multiplier.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using M = ug_multiplier;
constexpr int32_t kSub = 32;

// Depends on the sample index alone, so the test can recompute exactly what the bench fed the pin
// at sample t.
float signal(uint32_t t) { return 0.7f * std::sin(0.031f * static_cast<float>(t)); }

// `what` only labels failures. `sleeps` also decides the last output state the test expects:
// ST_STATIC for a sleeper, ST_RUN otherwise.
struct Case {
  const char* what;
  // Input 1 and 2: static value, or NaN for the streaming signal; `drive` false: defaults.
  bool drive;
  float in1, in2;
  bool sleeps;
};

// A static 0 on either input must put the module to sleep although the other input still streams,
// because the product can't change. A static 0.5 must not.
const Case kCases[] = {
    {"defaults", false, 0, 0, true},
    {"5 V times audio", true, 0.5f, NAN, false},
    {"audio times 5 V", true, NAN, 0.5f, false},
    {"zero times audio", true, 0.0f, NAN, true},
    {"audio times negative zero", true, NAN, -0.0f, true},
    {"audio times audio", true, NAN, NAN, false},
};

TEST(RingModulator, BothIdsBehaveAlike) {
  for (const char16_t* id : {u"Ring Modulator", u"Level Adj"}) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(text::to_utf8(id) + ": " + c.what);
      ModuleTestBench bench(44100, kSub);
      auto* m = dynamic_cast<M*>(bench.addById(id));
      ASSERT_NE(m, nullptr);
      bench.capture(m, M::PN_OUT);
      if (c.drive) {
        for (int32_t pin : {0, 1}) {
          const float v = pin == 0 ? c.in1 : c.in2;
          // NaN never compares equal, not even to itself, so the marker has to be found with
          // isnan.
          if (std::isnan(v)) {
            bench.setStream(0, m, pin, signal);
          } else {
            bench.setStatic(0, m, pin, v);
          }
        }
      }
      bench.run(6 * kSub);
      const auto& out = bench.samples(m, M::PN_OUT);
      for (uint32_t t = 0; t < out.size(); ++t) {
        float want;
        if (!c.drive) {
          // 10 V is 1.0 in sample values, so the default "8" on both pins arrives as 0.8.
          want = 0.8f * 0.8f;  // 8 V x 8 V, normalised: 6.4 V
        } else {
          const float a = std::isnan(c.in1) ? signal(t) : c.in1;
          const float b = std::isnan(c.in2) ? signal(t) : c.in2;
          want = a * b;
        }
        // Exact equality works because `want` is the same single float multiplication. It also
        // treats -0.0 and 0.0 as equal, so the negative zero case accepts a zero of either sign.
        ASSERT_EQ(out[t], want) << t;  // every sample, exactly
      }
      EXPECT_EQ(bench.isSleeping(m), c.sleeps);
      EXPECT_EQ(bench.states(m, M::PN_OUT).back().second, c.sleeps ? ST_STATIC : ST_RUN);
    }
  }
}

TEST(RingModulator, PinTableIsTheDocumentFormat) {
  const PinList p = M().pinList();
  EXPECT_EQ(std::u16string(p[0].name), u"Input 1");
  EXPECT_EQ(p[0].flags, PF_LINEAR_INPUT);
  EXPECT_EQ(std::u16string(p[0].help),
            u"The 2 inputs are Multiplied. Then 'normalised' eg 5V multiplied by 2 V = 1V, (5 * 2 "
            u") / 10 ");
  EXPECT_EQ(std::u16string(p[1].name), u"Input 2");
  EXPECT_EQ(p[1].flags, PF_LINEAR_INPUT);
  EXPECT_EQ(std::u16string(p[2].name), u"Output");
  EXPECT_EQ(p[2].direction, DR_OUT);
  for (int i : {0, 1}) EXPECT_EQ(std::u16string(p[i].defaultValue), u"8");
}

}  // namespace
