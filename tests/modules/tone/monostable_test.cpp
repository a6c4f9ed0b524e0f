// "Monostable": pulses start at the exact sample of a rising edge and end at the exact sample,
// short or long, streaming or static input, awake or asleep.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "modules/tone/ug_monostable.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Mono = ug_monostable;
using Runs = std::vector<std::pair<uint32_t, uint32_t>>;  // [start, end) of each 5 V stretch

// Turns the output into half-open runs that can be compared with plain numbers: samples 100 to 540
// high give {100, 541}. A sample must equal exactly 0.5 or 0.0; another value fails the test, but
// the scan goes on and treats it as low.
Runs high_runs(const std::vector<float>& out) {
  Runs runs;
  for (uint32_t t = 0; t < out.size(); ++t) {
    const bool high = out[t] == 0.5f;
    EXPECT_TRUE(high || out[t] == 0.0f) << t << ": " << out[t];
    // The end stays 0 while a run is open. A finished run cannot end at 0, because its end lies at
    // least one sample after its start.
    if (high && (t == 0 || out[t - 1] != 0.5f)) runs.push_back({t, 0});
    if (!high && t > 0 && out[t - 1] == 0.5f) runs.back().second = t;
  }
  // A pulse still high at the last sample has no falling edge, so it is closed at the length of
  // the recording.
  if (!runs.empty() && runs.back().second == 0) runs.back().second = out.size();
  return runs;
}

struct Case {
  const char* what;
  std::function<void(ModuleTestBench&, Mono*)> drive;
  // Samples to run. A pulse that outlasts them is reported by high_runs as ending here.
  uint32_t length;
  Runs pulses;
};

// Streams the input: `f` in volts.
auto stream(std::function<float(uint32_t)> f) {
  // Copies f into the returned function, which is called only after stream has returned.
  return [f](ModuleTestBench& b, Mono* m) {
    b.setStream(0, m, Mono::PN_IN, [f](uint32_t t) { return f(t) / 10.0f; });
  };
}
auto static_steps(std::vector<std::pair<uint32_t, float>> steps) {
  return [steps](ModuleTestBench& b, Mono* m) {
    for (auto [t, v] : steps) b.setStatic(t, m, Mono::PN_IN, v / 10.0f);
  };
}
auto with_length(std::vector<std::pair<uint32_t, float>> lengths,
                 std::function<void(ModuleTestBench&, Mono*)> then) {
  return [lengths, then](ModuleTestBench& b, Mono* m) {
    // Lengths convert at 4410 samples a volt and lose the fraction: 0.01 V is 44.1 and gives 44
    // samples, 0.02 V is 88.2 and gives 88.
    for (auto [t, v] : lengths) b.setStatic(t, m, Mono::PN_LENGTH, v / 10.0f);
    then(b, m);
  };
}

const std::vector<Case>& cases() {
  static const std::vector<Case> c = {
      // The default length, 0.1 V, is 10 ms: 441 samples.
      {"a static step up starts one pulse, the step down none",
       static_steps({{0, 0.0f}, {100, 5.0f}, {1000, 0.0f}}),
       2000,
       {{100, 541}}},
      {"a streaming step",
       stream([](uint32_t t) { return t >= 100 && t < 1000 ? 5.0f : 0.0f; }),
       2000,
       {{100, 541}}},
      {"an edge inside a pulse neither extends nor restarts it",
       stream([](uint32_t t) { return (t >= 100 && t < 150) || t >= 200 ? 5.0f : 0.0f; }),
       2000,
       {{100, 541}}},
      {"a new edge after the pulse starts the next",
       stream([](uint32_t t) { return (t >= 100 && t < 150) || t >= 600 ? 5.0f : 0.0f; }),
       2000,
       {{100, 541}, {600, 1041}}},
      {"wobbling between 1.67 V and 3.33 V does not retrigger",
       with_length({{0, 0.01f}}, stream([](uint32_t t) {
                     if (t < 100) return 0.0f;
                     if (t < 110) return 5.0f;
                     // The pulse ends at 144 while the input still alternates between 2 V and 3 V.
                     // A second run would mean that one of these steps had counted as a new edge.
                     return t % 2 ? 2.0f : 3.0f;
                   })),
       1000,
       {{100, 144}}},
      {"0 V length: one sample",
       with_length({{0, 0.0f}}, stream([](uint32_t t) { return t % 200 >= 100 ? 5.0f : 0.0f; })),
       600,
       {{100, 101}, {300, 301}, {500, 501}}},
      {"negative and not-a-number lengths: one sample",
       with_length({{0, -3.0f}, {250, NAN}},
                   stream([](uint32_t t) { return t % 200 >= 100 ? 5.0f : 0.0f; })),
       400,
       {{100, 101}, {300, 301}}},
      {"10 V: 44100 samples, ended by its scheduled call while asleep",
       with_length({{0, 10.0f}}, static_steps({{0, 0.0f}, {77, 5.0f}})),
       50000,
       {{77, 44177}}},
      {"a length change during a pulse affects the next",
       with_length({{0, 0.01f}, {120, 0.02f}},
                   stream([](uint32_t t) { return t % 200 >= 100 ? 5.0f : 0.0f; })),
       400,
       {{100, 144}, {300, 388}}},
      {"a pulse of exactly one sub-block",
       with_length({{0, 64.5f / 4410.0f}}, static_steps({{0, 0.0f}, {10, 5.0f}})),
       400,
       {{10, 74}}},
  };
  return c;
}

TEST(Monostable, PulsesStartAndEndAtTheExactSample) {
  // The expected runs are the same for both sizes, so pulse edges must not depend on the sub-block
  // grid. The 64-sample pulse fills one sub-block at the first size and four at the second.
  for (int32_t sub : {64, 16}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(std::string(c.what) + ", sub-block " + std::to_string(sub));
      ModuleTestBench bench(44100, sub);
      auto* m = dynamic_cast<Mono*>(bench.addById(u"Monostable"));
      ASSERT_NE(m, nullptr);
      bench.capture(m, Mono::PN_OUT);
      c.drive(bench, m);
      bench.run(static_cast<int32_t>(c.length), 100);
      EXPECT_EQ(high_runs(bench.samples(m, Mono::PN_OUT)), c.pulses);
    }
  }
}

TEST(Monostable, OutputChangesAreOneOffStatesAndItSleepsBetweenThem) {
  ModuleTestBench bench(44100, 32);
  auto* m = dynamic_cast<Mono*>(bench.addById(u"Monostable"));
  bench.capture(m, Mono::PN_OUT);
  bench.setStatic(0, m, Mono::PN_LENGTH, 0.1f);  // 1 V: 4410 samples
  bench.setStatic(0, m, Mono::PN_IN, 0.0f);
  bench.setStatic(1000, m, Mono::PN_IN, 0.5f);
  // Sample 1100 lies inside the pulse, which runs from 1000 to 1000 + 4410 = 5410; the next run
  // goes on to 6100, well past its end.
  bench.run(1100);
  EXPECT_TRUE(m->pulseRunning());
  bench.run(5000);
  EXPECT_TRUE(bench.isSleeping(m));
  EXPECT_FALSE(m->pulseRunning());
  // The output holds one level between changes, so each change is reported as static and ST_RUN
  // must not appear.
  const std::vector<std::pair<uint32_t, int32_t>> want = {
      {0, ST_STATIC}, {1000, ST_STATIC}, {5410, ST_STATIC}};
  EXPECT_EQ(bench.states(m, Mono::PN_OUT), want);
}

TEST(Monostable, HugeOrInfiniteLengthGivesABoundedPulse) {
  for (float length : {INFINITY, 1e30f}) {
    ModuleTestBench bench(44100, 32);
    auto* m = dynamic_cast<Mono*>(bench.addById(u"Monostable"));
    bench.capture(m, Mono::PN_OUT);
    // These are raw sample values, not volts. Converted without a limit, neither would fit an
    // integer sample count.
    bench.setStatic(0, m, Mono::PN_LENGTH, length);
    bench.setStatic(0, m, Mono::PN_IN, 0.0f);
    bench.setStatic(300, m, Mono::PN_IN, 0.5f);
    bench.run(1000);
    ASSERT_TRUE(m->pulseRunning()) << length;
    // The pulse starts at the edge at 300, so the difference is its length in samples. The end is
    // checked through the module's own value because the run stops long before it.
    EXPECT_EQ(m->pulseEnd() - 300u, static_cast<uint32_t>(Mono::kMaxPulseSamples)) << length;
    EXPECT_EQ(bench.samples(m, Mono::PN_OUT).back(), 0.5f);
  }
}

}  // namespace
