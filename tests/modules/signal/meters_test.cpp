// The meters ("LED Indicator", "Peak Meter", "Volt Meter") on the module bench: the display
// values they send on "patchValue" and when (ticks from sample time 0, every sample rate / 6 or
// sample rate / "Update Rate"), and the tick at which each goes to sleep; then one meter in a
// running document, whose reading reaches its patch parameter on the panel side.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "modules/signal/ug_led.h"
#include "modules/signal/ug_peak_meter.h"
#include "modules/signal/ug_volt_meter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ModuleTestBench;
using Reading = std::pair<uint32_t, float>;
constexpr int32_t kOut = 5;         // "patchValue"
constexpr uint32_t kPeriod = 7350;  // 44100 / 6

// What the meter sent on "patchValue": (sample time, value).
std::vector<Reading> readings(const ModuleTestBench& bench, ug_base* m) {
  std::vector<Reading> r;
  for (const auto& e : bench.events(m, kOut)) {
    if (e.type != UET_EVENT_SETPIN || e.bytes.size() != 4) continue;
    float v;
    std::memcpy(&v, e.bytes.data(), 4);
    r.emplace_back(e.time, v);
  }
  return r;
}

// Runs until sample time `t` (exclusive), in sub-blocks.
void run_to(ModuleTestBench& bench, uint32_t& now, uint32_t t) {
  bench.run(static_cast<int32_t>(t - now));
  now = t;
}

TEST(LedIndicator, SteadyInputsSendTheirReadingAndSleepAtTheSecondTick) {
  for (const float volts : {5.0f, 0.0f}) {
    SCOPED_TRACE(volts);
    ModuleTestBench bench(44100, 64);
    auto* led = bench.add(new ug_led);
    bench.capture(led, kOut);
    bench.setStatic(0, led, ug_led::PN_IN, volts * 0.1f);
    bench.start();
    EXPECT_EQ(led->period(), 7350);
    uint32_t now = 0;
    run_to(bench, now, kPeriod - 64);
    EXPECT_FALSE(bench.isSleeping(led)) << "awake until the second tick";
    run_to(bench, now, kPeriod + 64);
    EXPECT_TRUE(bench.isSleeping(led));
    // The tick at sample 0 sends 0.0; lit, the first block sends 1000.0 at that same sample, and
    // of two values for one sample an input takes the later.
    const std::vector<Reading> expected = {{0, volts > 3.333f ? 1000.0f : 0.0f}};
    EXPECT_EQ(readings(bench, led), expected);
  }
}

TEST(LedIndicator, OneSampleAboveLightsAtOnceAndDarkensAfterAWholePeriodWithout) {
  ModuleTestBench bench(44100, 64);
  auto* led = bench.add(new ug_led);
  bench.capture(led, kOut);
  bench.setStream(0, led, ug_led::PN_IN, [](uint32_t t) { return t == 1000 ? 0.34f : 0.3f; });
  bench.start();
  bench.run(4 * kPeriod);
  // The period of the spike still shows it at its tick (7350); the next tick (14700) ends it.
  const std::vector<Reading> expected = {{0, 0.0f}, {1000, 1000.0f}, {2 * kPeriod, 0.0f}};
  EXPECT_EQ(readings(bench, led), expected);
  EXPECT_FALSE(bench.isSleeping(led)) << "a streaming input keeps the meter awake";
}

TEST(LedIndicator, ARaisedThresholdDoesNotDarkenASleepingLedUntilTheInputChanges) {
  ModuleTestBench bench(44100, 64);
  auto* led = bench.add(new ug_led);
  bench.capture(led, kOut);
  bench.setStatic(0, led, ug_led::PN_IN, 0.5f);
  bench.setStatic(10000, led, ug_led::PN_THRESHOLD, 0.8f);
  bench.setStatic(30016, led, ug_led::PN_IN, 0.5f);
  bench.start();
  uint32_t now = 0;
  run_to(bench, now, 29952);
  EXPECT_TRUE(bench.isSleeping(led));
  EXPECT_EQ(readings(bench, led).back(), Reading(0, 1000.0f)) << "still lit";
  run_to(bench, now, 30016 + kPeriod + 64);
  EXPECT_EQ(readings(bench, led).back(), Reading(30016 + kPeriod, 0.0f));
}

TEST(PeakMeter, DecibelsSettleAtThePeakFallByFiveAPerTickAndLinearShowsTwiceThePeak) {
  ModuleTestBench bench(44100, 64);
  auto* meter = bench.add(new ug_peak_meter);
  bench.capture(meter, kOut);
  bench.setStatic(0, meter, ug_peak_meter::PN_IN, 0.5f);
  bench.start();
  uint32_t now = 0;
  run_to(bench, now, 40000);
  EXPECT_TRUE(bench.isSleeping(meter));
  std::vector<Reading> r = readings(bench, meter);
  ASSERT_GE(r.size(), 2u);
  EXPECT_EQ(r[0], Reading(0, -10.0f)) << "silence before the first sample counts";
  EXPECT_EQ(r[1], Reading(kPeriod, 10.0f)) << "rises at once";
  EXPECT_EQ(r.back().second, 10.0f);

  // The input drops to 0 V: -5 dB per tick, at most, down to the floor; then asleep.
  const size_t before = r.size();
  bench.setStatic(40000, meter, ug_peak_meter::PN_IN, 0.0f);
  run_to(bench, now, 40000 + 8 * kPeriod);
  EXPECT_TRUE(bench.isSleeping(meter));
  r = readings(bench, meter);
  const std::vector<float> fall = {5.0f, 0.0f, -5.0f, -10.0f};
  ASSERT_GE(r.size(), before + fall.size());
  for (size_t i = 0; i < fall.size(); ++i) {
    EXPECT_EQ(r[before + i], Reading(40000 + (i + 1) * kPeriod, fall[i])) << i;
  }
  EXPECT_EQ(r.back().second, -10.0f);

  ModuleTestBench linearBench(44100, 64);
  auto* linear = linearBench.add(new ug_peak_meter);
  linearBench.capture(linear, kOut);
  linearBench.setEnum(0, linear, ug_peak_meter::PN_RESPONSE, 1);
  linearBench.setStatic(0, linear, ug_peak_meter::PN_IN, 0.2f);
  linearBench.start();
  linearBench.run(3 * kPeriod);
  EXPECT_EQ(readings(linearBench, linear).back().second, 4.0f);
}

// The peak meter keeps the signed maximum: negative half-waves raise nothing.
TEST(PeakMeter, NegativeSamplesDoNotRaiseThePeak) {
  ModuleTestBench bench(44100, 64);
  auto* meter = bench.add(new ug_peak_meter);
  bench.capture(meter, kOut);
  bench.setEnum(0, meter, ug_peak_meter::PN_RESPONSE, 1);
  bench.setStream(0, meter, ug_peak_meter::PN_IN, [](uint32_t t) { return t % 2 ? -0.9f : 0.1f; });
  bench.start();
  bench.run(3 * kPeriod);
  EXPECT_FLOAT_EQ(readings(bench, meter).back().second, 2.0f);
}

struct VoltCase {
  const char* what;
  int16_t mode;  // 0 DC, 1 AC RMS
  float (*signal)(uint32_t t);
  float reading;
  float tolerance;
};

const VoltCase kVoltCases[] = {
    {"DC, steady 5 V", 0, [](uint32_t) { return 0.5f; }, 5.0f, 1e-3f},
    {"DC, 1 V sine", 0,
     [](uint32_t t) { return 0.1f * static_cast<float>(std::sin(2 * M_PI * 441.0 * t / 44100)); },
     0.0f, 0.02f},  // the 1000-sample mean still ripples by 1/60 of a 441 Hz sine
    {"AC RMS, steady 5 V", 1, [](uint32_t) { return 0.5f; }, 5.0f, 1e-3f},
    {"AC RMS, 1 V peak sine", 1,
     [](uint32_t t) { return 0.1f * static_cast<float>(std::sin(2 * M_PI * 441.0 * t / 44100)); },
     0.7071f, 5e-3f},
};

TEST(VoltMeter, ReadsTheRunningMeanOrTheRootMeanSquareInAnyBlockSize) {
  for (const VoltCase& c : kVoltCases) {
    for (const int32_t block : {16, 64, 1000}) {
      SCOPED_TRACE(testing::Message() << c.what << ", host block " << block);
      ModuleTestBench bench(44100, 64);
      auto* meter = bench.add(new ug_volt_meter);
      bench.capture(meter, kOut);
      bench.setEnum(0, meter, ug_volt_meter::PN_MODE, c.mode);
      bench.setStream(0, meter, ug_volt_meter::PN_IN, [&c](uint32_t t) { return c.signal(t); });
      bench.start();
      bench.run(44100 * 2 + 64, block);
      const auto r = readings(bench, meter);
      ASSERT_FALSE(r.empty());
      EXPECT_NEAR(r.back().second, c.reading, c.tolerance);
    }
  }
}

TEST(VoltMeter, UpdatesAtTheChosenRateAndSleepsOnceTheReadingStops) {
  struct RateCase {
    int16_t rate;
    uint32_t period;
  };
  for (const RateCase& c : {RateCase{0, 22050}, RateCase{2, 22050}, RateCase{5, 8820}}) {
    SCOPED_TRACE(c.rate);
    ModuleTestBench bench(44100, 64);
    auto* meter = bench.add(new ug_volt_meter);
    bench.capture(meter, kOut);
    bench.setEnum(0, meter, ug_volt_meter::PN_UPDATE_RATE, c.rate);
    bench.setStream(0, meter, ug_volt_meter::PN_IN, [](uint32_t t) { return t * 1e-6f; });
    bench.start();
    bench.run(44100);
    const auto r = readings(bench, meter);
    // One reading at each tick, the first at 0.
    ASSERT_EQ(r.size(), (44100 + c.period - 1) / c.period);
    for (size_t i = 0; i < r.size(); ++i) EXPECT_EQ(r[i].first, i * c.period);
  }

  // A static input: the mean settles, and the first tick after it has that sends nothing and
  // the meter sleeps.
  ModuleTestBench bench(44100, 64);
  auto* meter = bench.add(new ug_volt_meter);
  bench.capture(meter, kOut);
  bench.setStatic(0, meter, ug_volt_meter::PN_IN, 0.25f);
  bench.start();
  bench.run(44100 * 4);
  EXPECT_TRUE(bench.isSleeping(meter));
  const auto r = readings(bench, meter);
  EXPECT_NEAR(r.back().second, 2.5f, 1e-4f);
  EXPECT_EQ(r.back().first % 22050, 0u);
}

// A meter in a running document: its reading is a patch parameter of the module, which the
// panel side follows through the audio side's reports.
TEST(MeterInADocument, TheReadingReachesThePanelSideParameter) {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  CUG* led = synth.module(u"LED Indicator", u"Led");
  synth.set(led, u"Threshold", u"-1");  // 0 V is above it: lit
  tw_test::TestAudioApp app(b.bytes());
  app.resume();
  app.run(4096);
  app.idle();
  PatchParameter_base* p = app.patchManager().FindParameter(app.module(u"Led"), 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(text::to_utf8(p->getValueText()), "1000");
}

}  // namespace
