// "1 KHz Tone": first sample, measured frequency and level, and a phase that stays bounded.
#include <gtest/gtest.h>

#include <cmath>

#include "modules/tone/ug_test_tone.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

TEST(TestTone, FirstSampleFrequencyAndLevel) {
  ModuleTestBench bench(44100, 64);
  auto* m = dynamic_cast<ug_test_tone*>(bench.addById(u"1 KHz Tone"));
  ASSERT_NE(m, nullptr);
  bench.capture(m, ug_test_tone::PN_OUT);
  bench.run(44100);
  const auto& out = bench.samples(m, ug_test_tone::PN_OUT);
  // One step is 2 pi * 1000 / 44100 = 0.142476 rad. A generator that output first and advanced
  // afterwards would start at 0 instead of about 0.071.
  EXPECT_NEAR(out[0], 0.5 * std::sin(0.142476), 1e-6) << "the phase advances first";
  EXPECT_NEAR(tw_test::estimate_frequency(out, 44100), 1000.0, 0.1);
  EXPECT_NEAR(tw_test::peak(out), 0.5, 1e-4);
  EXPECT_NEAR(tw_test::rms(out), 0.5 / std::sqrt(2.0), 1e-4);
  EXPECT_EQ(bench.states(m, ug_test_tone::PN_OUT).front(), std::make_pair(0u, int32_t{ST_RUN}));
  EXPECT_FALSE(bench.isSleeping(m));
}

// Ten million samples at 48 kHz are about 208 seconds of tone. The phase is checked after each
// 100000 samples and may pass 2 pi by at most one step, here 2 pi / 48 = 0.131. A float phase left
// to grow would lose precision and drift in pitch.
TEST(TestTone, PhaseStaysBelowTwoPiPlusOneStepOverLongRuns) {
  ModuleTestBench bench(48000, 1024);
  auto* m = dynamic_cast<ug_test_tone*>(bench.addById(u"1 KHz Tone"));
  bench.start();
  for (int32_t done = 0; done < 10000000; done += 100000) {
    bench.run(100000, 4096);
    ASSERT_GE(m->phase(), 0.0f);
    ASSERT_LE(m->phase(), 6.2831855f + m->step()) << done;
  }
}

}  // namespace
