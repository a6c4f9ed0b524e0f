// "Delay" and "Delay2", measured on rendered audio: the delay of an impulse for buffer lengths,
// modulation (inside and outside its range, interpolated or not) and undefined values; feedback
// repeats and their decay; a streaming feedback made static and back; sleep after one buffer of
// silence; where the line is allocated.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "modules/tone/ug_delay.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

constexpr float kDefault = std::numeric_limits<float>::infinity();  // leave the pin undriven
constexpr uint32_t kImpulseAt = 100;

ug_delay* add_delay(ModuleTestBench& bench, const char16_t* type) {
  auto* m = dynamic_cast<ug_delay*>(bench.addById(type));
  EXPECT_NE(m, nullptr);
  bench.capture(m, ug_delay::PN_OUT);
  return m;
}

void impulse_in(ModuleTestBench& bench, ug_delay* m, float height = 1.0f) {
  bench.setStream(0, m, ug_delay::PN_IN,
                  [height](uint32_t t) { return t == kImpulseAt ? height : 0.0f; });
}

// The non-zero output samples as (lag after the impulse, value).
std::vector<std::pair<int64_t, float>> taps(const std::vector<float>& out) {
  std::vector<std::pair<int64_t, float>> found;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != 0.0f) found.emplace_back(static_cast<int64_t>(i) - kImpulseAt, out[i]);
  }
  return found;
}

struct ImpulseCase {
  const char* name;
  const char16_t* type;
  float seconds;     // "Delay Time (secs)", kDefault for the pin's default
  float modulation;  // volts, kDefault for the pin's default
  bool interpolate;
  int64_t length;  // the buffer length expected
  std::vector<std::pair<int64_t, float>> taps;
};

class DelayImpulse : public testing::TestWithParam<ImpulseCase> {};

TEST_P(DelayImpulse, LagsAndWeights) {
  const ImpulseCase& c = GetParam();
  ModuleTestBench bench(44100, 64);
  ug_delay* m = add_delay(bench, c.type);
  impulse_in(bench, m);
  if (c.seconds != kDefault) bench.setFloat(0, m, ug_delay::PN_DELAY_TIME, c.seconds);
  if (c.modulation != kDefault) bench.setStatic(0, m, ug_delay::PN_MODULATION, c.modulation / 10);
  bench.setBool(0, m, ug_delay::PN_INTERPOLATE, c.interpolate);
  bench.run(static_cast<int32_t>(kImpulseAt + c.length + 64));
  EXPECT_EQ(m->bufferLength(), c.length);
  const auto found = taps(bench.samples(m, ug_delay::PN_OUT));
  ASSERT_EQ(found.size(), c.taps.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].first, c.taps[i].first) << i;
    EXPECT_NEAR(found[i].second, c.taps[i].second, 1e-4) << i;
  }
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, DelayImpulse,
    testing::Values(
        // Defaults: a 0.25 s line read at its far end, trunc(0.25 x rate) - 1 samples late.
        ImpulseCase{"DelayDefaults", u"Delay", kDefault, kDefault, false, 11025, {{11024, 1}}},
        ImpulseCase{"Delay2Defaults", u"Delay2", kDefault, kDefault, false, 44100, {{44099, 1}}},
        // The line is limited to ten seconds; none gives one sample and no delay.
        ImpulseCase{"TwentySecondsGiveTen", u"Delay", 20, kDefault, false, 441000, {{440999, 1}}},
        ImpulseCase{"ZeroSecondsNoDelay", u"Delay", 0, kDefault, false, 1, {{0, 1}}},
        // Short lines, read sample by sample.
        ImpulseCase{"EightSamples", u"Delay", 0.0002f, kDefault, false, 8, {{7, 1}}},
        ImpulseCase{
            "EightSamplesInterpolated", u"Delay", 0.0002f, 1.875f, true, 8, {{5, 0.5f}, {6, 0.5f}}},
        ImpulseCase{"NaNSecondsNoDelay", u"Delay", kNaN, kDefault, false, 1, {{0, 1}}},
        ImpulseCase{"NegativeSecondsNoDelay", u"Delay", -3, kDefault, false, 1, {{0, 1}}},
        // (m + 1 - offset) x N: -5 V none, 0 V half, +5 V the whole line (N - 1).
        ImpulseCase{"DelayMinus5V", u"Delay", 0.01f, -5, false, 441, {{0, 1}}},
        ImpulseCase{"Delay0V", u"Delay", 0.01f, 0, false, 441, {{221, 1}}},
        ImpulseCase{
            "Delay0VInterpolated", u"Delay", 0.01f, 0, true, 441, {{220, 0.5f}, {221, 0.5f}}},
        ImpulseCase{"Delay2At0V", u"Delay2", 0.01f, 0, false, 441, {{0, 1}}},
        ImpulseCase{"Delay2At5V", u"Delay2", 0.01f, 5, false, 441, {{221, 1}}},
        // A fractional offset: 2.5 V reads 0.25 x 441 = 110.25 places ahead, a delay of 330.75.
        ImpulseCase{
            "FractionInterpolated", u"Delay", 0.01f, 2.5f, true, 441, {{330, 0.25f}, {331, 0.75f}}},
        ImpulseCase{"FractionPlain", u"Delay", 0.01f, 2.5f, false, 441, {{331, 1}}},
        // Beyond +5 V the offset is clamped to 1 and the fraction kept.
        ImpulseCase{
            "AboveRangeKeepsFraction", u"Delay", 0.01f, 6, true, 441, {{439, 0.9f}, {440, 0.1f}}},
        // Below -5 V the offset is clamped to N: an interpolated read blends the sample just
        // written with the oldest one.
        ImpulseCase{"BelowRangeBlendsNewestAndOldest",
                    u"Delay",
                    0.01f,
                    -6,
                    true,
                    441,
                    {{0, 0.9f}, {440, 0.1f}}},
        ImpulseCase{"BelowRangePlain", u"Delay", 0.01f, -6, false, 441, {{0, 1}}},
        // An undefined modulation counts as offset 1: the whole line.
        ImpulseCase{"NaNModulation", u"Delay", 0.01f, kNaN, true, 441, {{440, 1}}}),
    [](const testing::TestParamInfo<ImpulseCase>& info) { return std::string(info.param.name); });

TEST(Delay, StreamingModulationMovesTheReadPoint) {
  // A ramp of the modulation from -5 V to +5 V over the run: an impulse train comes out with
  // lags that grow with the modulation at the time of reading.
  ModuleTestBench bench(44100, 64);
  ug_delay* m = add_delay(bench, u"Delay");
  bench.setFloat(0, m, ug_delay::PN_DELAY_TIME, 0.01f);  // N = 441
  bench.setStream(0, m, ug_delay::PN_IN, [](uint32_t t) { return t % 1000 == 0 ? 1.0f : 0.0f; });
  bench.setStream(0, m, ug_delay::PN_MODULATION, [](uint32_t t) {
    return t < 4000 ? -0.5f + 0.25f * static_cast<float>(t / 1000) : 0.5f;
  });
  bench.run(6000);
  const auto& out = bench.samples(m, ug_delay::PN_OUT);
  // Impulse k (at 1000k) is read with the modulation in force then: delay (m + 0.5) x 441.
  const int64_t expected[] = {0, 111, 221, 331, 440};
  for (int k = 0; k < 5; ++k) {
    const size_t at = static_cast<size_t>(1000 * k + expected[k]);
    EXPECT_EQ(out[at], 1.0f) << k;
  }
}

struct FeedbackCase {
  const char* name;
  float volts;
  float ratio;  // each repeat over the one before
};

class DelayFeedback : public testing::TestWithParam<FeedbackCase> {};

TEST_P(DelayFeedback, RepeatsDecayByTheGain) {
  const FeedbackCase& c = GetParam();
  ModuleTestBench bench(44100, 64);
  ug_delay* m = add_delay(bench, u"Delay");
  impulse_in(bench, m);
  bench.setFloat(0, m, ug_delay::PN_DELAY_TIME, 0.01f);  // a delay of 440
  bench.setStatic(0, m, ug_delay::PN_FEEDBACK, c.volts / 10);
  bench.run(static_cast<int32_t>(kImpulseAt + 441 * 12));
  const auto& out = bench.samples(m, ug_delay::PN_OUT);
  // The fed-back output is written one sample after it is read: repeat k comes 441k - 1 late.
  float expected = 1.0f;
  for (int k = 1; k <= 10; ++k) {
    const size_t at = kImpulseAt + static_cast<size_t>(441 * k - 1);
    EXPECT_NEAR(out[at], expected, 1e-6 * std::fabs(expected)) << k;
    EXPECT_EQ(out[at - 1], 0.0f) << k;
    expected *= c.ratio;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DelayFeedback,
                         testing::Values(FeedbackCase{"TenVoltsDoNotDecay", 10, 1.0f},
                                         FeedbackCase{"FiveVoltsHalve", 5, 0.5f},
                                         FeedbackCase{"AboveTenVoltsGrow", 12, 1.2f},
                                         FeedbackCase{"NegativeInverts", -5, -0.5f}),
                         [](const testing::TestParamInfo<FeedbackCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Delay, StreamingFeedbackMadeStaticAndBackSwitchesTheRoutine) {
  // Repeats at 540, 981, 1422, 1863, 2304, 2745, each scaled by the gain in force when it was
  // written back one sample after the repeat before: streaming 0.5, a static 0.25 from 1000,
  // streaming 0.75 from 1900. After 1000 the first stream's 0.9 is never read.
  ModuleTestBench bench(44100, 64);
  ug_delay* m = add_delay(bench, u"Delay");
  impulse_in(bench, m);
  bench.setFloat(0, m, ug_delay::PN_DELAY_TIME, 0.01f);
  bench.setStream(0, m, ug_delay::PN_FEEDBACK, [](uint32_t t) { return t < 1000 ? 0.5f : 0.9f; });
  bench.setStatic(1000, m, ug_delay::PN_FEEDBACK, 0.25f);
  bench.setStream(1900, m, ug_delay::PN_FEEDBACK, [](uint32_t) { return 0.75f; });
  bench.run(2800);
  const auto& out = bench.samples(m, ug_delay::PN_OUT);
  EXPECT_EQ(out[540], 1.0f);
  EXPECT_FLOAT_EQ(out[981], 0.5f);          // written at 541, streaming 0.5
  EXPECT_FLOAT_EQ(out[1422], 0.25f);        // at 982, streaming 0.5
  EXPECT_FLOAT_EQ(out[1863], 0.0625f);      // at 1423, static 0.25
  EXPECT_FLOAT_EQ(out[2304], 0.015625f);    // at 1864, static 0.25
  EXPECT_FLOAT_EQ(out[2745], 0.01171875f);  // at 2305, streaming 0.75
}

TEST(Delay, StaticInputSleepsAfterOneBufferOfExactZeros) {
  ModuleTestBench bench(44100, 64);
  ug_delay* m = add_delay(bench, u"Delay");
  bench.setFloat(0, m, ug_delay::PN_DELAY_TIME, 0.01f);  // N = 441
  // A streaming input that stops at 200 after a last impulse at 150; the impulse leaves at 590.
  bench.setStream(0, m, ug_delay::PN_IN, [](uint32_t t) { return t == 150 ? 1e-10f : 0.0f; });
  bench.setStatic(200, m, ug_delay::PN_IN, 0.0f);
  bench.run(2000);
  EXPECT_TRUE(bench.isSleeping(m));
  const auto states = bench.states(m, ug_delay::PN_OUT);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().second, ST_STATIC);
  // The run holding the tiny impulse (590) restarts the count: 441 samples of zeros counted
  // from the end of that run, in whole sub-block runs.
  const uint32_t runEnd = 640;
  EXPECT_GE(states.back().first, runEnd + 441);
  EXPECT_LE(states.back().first, runEnd + 441 + 64);
  EXPECT_EQ(bench.samples(m, ug_delay::PN_OUT)[590], 1e-10f);
}

TEST(Delay, TheLineIsMadeWhenTheGraphOpensAndOnlyALongerOneLater) {
  ModuleTestBench bench(44100, 64);
  ug_delay* m = add_delay(bench, u"Delay2");  // delay time undriven: its default, 1 s
  bench.run(640);
  EXPECT_EQ(m->bufferLength(), 44100);
  EXPECT_EQ(bench.master().lateAllocationCount(), 0u);

  ModuleTestBench driven(44100, 64);
  ug_delay* d = add_delay(driven, u"Delay");
  driven.setFloat(0, d, ug_delay::PN_DELAY_TIME, 0.5f);
  driven.setFloat(1000, d, ug_delay::PN_DELAY_TIME, 0.1f);  // shorter: the line is reused
  driven.setFloat(2000, d, ug_delay::PN_DELAY_TIME, 0.4f);
  driven.run(1500);
  const uint64_t before = driven.master().lateAllocationCount();
  EXPECT_EQ(d->bufferLength(), 4410);
  driven.run(1000);
  EXPECT_EQ(d->bufferLength(), 17640);
  EXPECT_EQ(driven.master().lateAllocationCount(), before);
  driven.setFloat(3000, d, ug_delay::PN_DELAY_TIME, 2.0f);  // longer than any before
  driven.run(1000);
  EXPECT_EQ(d->bufferLength(), 88200);
  EXPECT_EQ(driven.master().lateAllocationCount(), before + 1);
}

}  // namespace
