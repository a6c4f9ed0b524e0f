// "Quantiser", "Rectifier", "Sample and Hold" and "random" on rendered audio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "modules/tone/ug_quantiser.h"
#include "modules/tone/ug_random.h"
#include "modules/tone/ug_rectifier.h"
#include "modules/tone/ug_sample_hold.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
constexpr int32_t kSub = 32;

// Comparing bits tells -0.0 from 0.0, which == does not.
uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

struct QuantCase {
  float x, step, expected;
};

// Values are in units of 10 V. 0.25 on 0.1 is 2.5 steps and goes to 3, while -0.25 is -2.5 steps
// and goes to -2: halves move towards plus infinity, not away from zero.
const QuantCase kQuant[] = {
    {0.26f, 0.1f, 0.3f},            // 2.6 V on 1 V steps
    {0.24f, 0.1f, 0.2f},            //
    {-0.26f, 0.1f, -0.3f},          //
    {0.25f, 0.1f, 0.3f},            // half way rounds up
    {-0.25f, 0.1f, -0.2f},          // up, also below zero
    {0.37f, 0.05f, 0.35f},          // 0.5 V steps
    {0.123456f, 0.0f, 0.123456f},   // 1e-9 in place of a step at or below 0 V
    {0.123456f, -0.2f, 0.123456f},  //
    {0.7f, INFINITY, 0.0f},         // an infinite step quantises to 0, not to NaN
};

// Each case runs with all four mixes of static and streaming pins. The result must not depend on
// the mix, but only the fully static one may sleep.
TEST(Quantiser, RoundsToTheNearestStepStaticOrStreaming) {
  for (const QuantCase& c : kQuant) {
    for (int streaming = 0; streaming < 4; ++streaming) {  // bit 0: signal, bit 1: step
      ModuleTestBench bench(44100, kSub);
      auto* q = dynamic_cast<ug_quantiser*>(bench.addById(u"Quantiser"));
      ASSERT_NE(q, nullptr);
      bench.capture(q, ug_quantiser::PN_OUT);
      for (int32_t pin : {0, 1}) {
        const float v = pin == 0 ? c.x : c.step;
        if (streaming & (1 << pin)) {
          // The value never changes, yet the pin counts as streaming, so this takes the streaming
          // path with a known result.
          bench.setStream(0, q, pin, [v](uint32_t) { return v; });
        } else {
          bench.setStatic(0, q, pin, v);
        }
      }
      bench.run(4 * kSub);
      const auto& out = bench.samples(q, ug_quantiser::PN_OUT);
      // The small tolerance is for float rounding: a whole number of steps of 0.1f need not be the
      // float nearest to the decimal result.
      EXPECT_NEAR(out[7], c.expected, 2e-7) << c.x << " on " << c.step << ", " << streaming;
      EXPECT_EQ(bench.isSleeping(q), streaming == 0);
    }
  }
}

TEST(Rectifier, Magnitude) {
  for (const auto& [in, out] :
       {std::make_pair(-0.7f, 0.7f), std::make_pair(-0.0f, 0.0f), std::make_pair(0.3f, 0.3f)}) {
    ModuleTestBench bench(44100, kSub);
    ug_base* r = bench.addById(u"Rectifier");
    bench.capture(r, 1);
    bench.setStatic(0, r, 0, in);
    bench.run(2 * kSub);
    // Compared as bits because -0.0 must come out as +0.0, and a plain float comparison would pass
    // either.
    EXPECT_EQ(bits_of(bench.samples(r, 1)[3]), bits_of(out)) << in;
    EXPECT_TRUE(bench.isSleeping(r));
  }
}

using SH = ug_sample_hold;

// Changes from sample to sample, so a capture one sample early or late shows up as different bits.
float audio(uint32_t t) { return 0.3f * std::sin(0.37f * static_cast<float>(t)) + 1e-3f * t; }

TEST(SampleAndHold, CapturesTheExactSampleAtEachRisingEdge) {
  ModuleTestBench bench(44100, kSub);
  auto* m = dynamic_cast<SH*>(bench.addById(u"Sample and Hold"));
  bench.capture(m, SH::PN_OUT);
  bench.setStream(0, m, SH::PN_AUDIO, audio);
  // Rising edges at 50, 150, 250, ...: above 0 for 30 samples, then 0 or below.
  bench.setStream(0, m, SH::PN_HOLD, [](uint32_t t) {
    // While low, Hold alternates between -0.2 and exactly 0. Going from -0.2 to 0 must not count
    // as a rising edge; only going above 0 does.
    const uint32_t p = t % 100;
    return p >= 50 && p < 80 ? 0.5f : (p % 2 ? 0.0f : -0.2f);
  });
  bench.run(1000);
  const auto& out = bench.samples(m, SH::PN_OUT);
  for (uint32_t t = 0; t < 1000; ++t) {
    // Integer division finds the latest edge: t = 237 gives (237 - 50) / 100 = 1, so the edge is
    // at 150. Before the first edge at 50 the output is 0.
    const uint32_t edge = t < 50 ? 0 : (t - 50) / 100 * 100 + 50;
    const float want = t < 50 ? 0.0f : audio(edge);
    ASSERT_EQ(bits_of(out[t]), bits_of(want)) << t;
  }
  // The output is constant between edges but must still be marked as running, since a streaming
  // Hold can bring a new edge at any sample.
  EXPECT_EQ(bench.states(m, SH::PN_OUT).back().second, ST_RUN) << "follows Hold's state";
}

TEST(SampleAndHold, AHoldAlreadyHighCapturesOnceThenSleeps) {
  ModuleTestBench bench(44100, kSub);
  auto* m = dynamic_cast<SH*>(bench.addById(u"Sample and Hold"));
  bench.capture(m, SH::PN_OUT);
  bench.setStream(0, m, SH::PN_AUDIO, audio);
  // Hold is above 0 from the first sample, which counts as one edge at sample 0. With Hold static
  // no other edge can follow, so the output is static from sample 0 even though the audio goes on
  // streaming.
  bench.setStatic(0, m, SH::PN_HOLD, 0.5f);
  bench.run(500);
  const auto& out = bench.samples(m, SH::PN_OUT);
  for (float x : out) ASSERT_EQ(bits_of(x), bits_of(audio(0)));
  EXPECT_EQ(bench.states(m, SH::PN_OUT).back(), std::make_pair(0u, int32_t{ST_STATIC}));

  // Static audio and hold: the module sleeps; a new edge wakes it and captures.
  ModuleTestBench still(44100, kSub);
  auto* s = dynamic_cast<SH*>(still.addById(u"Sample and Hold"));
  still.capture(s, SH::PN_OUT);
  still.setStatic(0, s, SH::PN_AUDIO, 0.25f);
  still.setStatic(0, s, SH::PN_HOLD, 0.0f);
  // Audio changes while Hold is low, so the output has to stay 0 until Hold rises at 300 and picks
  // up the 0.75 already waiting.
  still.setStatic(200, s, SH::PN_AUDIO, 0.75f);
  still.setStatic(300, s, SH::PN_HOLD, 0.5f);
  // Stops just before the change at 200, to see the module asleep before any event is due. The
  // next run carries on from there through both events.
  still.run(200);
  EXPECT_TRUE(still.isSleeping(s));
  still.run(300);
  EXPECT_TRUE(still.isSleeping(s));
  const auto& o = still.samples(s, SH::PN_OUT);
  EXPECT_EQ(o[299], 0.0f);
  EXPECT_EQ(o[300], 0.75f);
  EXPECT_EQ(o[499], 0.75f);
}

TEST(Random, EachChangeToTrueJumpsToANewValueAndFalseKeepsIt) {
  ModuleTestBench bench(44100, kSub);
  auto* m = dynamic_cast<ug_random*>(bench.addById(u"random"));
  bench.capture(m, ug_random::PN_OUT);
  const uint32_t changes[] = {100, 200, 300, 400, 500, 600};  // true, false, true, ...
  // Even entries set true and odd ones false: true at 100, 300 and 500, false at 200, 400 and 600.
  for (size_t i = 0; i < 6; ++i) bench.setBool(changes[i], m, ug_random::PN_TRIGGER, i % 2 == 0);
  bench.run(800);
  const auto& out = bench.samples(m, ug_random::PN_OUT);
  std::set<float> values;
  // Visits only the changes to true. The 200 samples checked after each cover the 100 held at true
  // and the 100 after the fall to false, up to the next jump.
  for (size_t i = 0; i < 6; i += 2) {
    const uint32_t t = changes[i];
    const float v = out[t];
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
    // A jump: the new value from the change's sample on, through the change to false.
    for (uint32_t u = t; u < t + 200; ++u) ASSERT_EQ(out[u], v) << u;
    values.insert(v);
    // Values are multiples of 1/32767.
    const float steps = v / 3.0518509e-5f;
    EXPECT_NEAR(steps, std::round(steps), 0.01);
  }
  // Three triggers must give three different values, so a repeated draw fails here.
  EXPECT_EQ(values.size(), 3u);
  EXPECT_NE(out[99], out[100]);
  bool sawStatic = false;
  // Every reported state must be static, and one must be stamped 300, the second jump: modules
  // downstream learn of a new value through such a report.
  for (auto [t, s] : bench.states(m, ug_random::PN_OUT)) {
    EXPECT_EQ(s, ST_STATIC) << "jumps, never a ramp";
    sawStatic |= t == 300;
  }
  EXPECT_TRUE(sawStatic);
  EXPECT_TRUE(bench.isSleeping(m));
}

// Over 100000 draws from 32768 values, an even generator lands on each value about three times.
// Missing all of the ten lowest or ten highest is then practically impossible, so the end checks
// show that the whole range is used.
TEST(Random, GeneratorKeepsTheCLibraryRange) {
  // Each bound starts at the opposite end, so the first draw replaces it.
  int32_t lo = 32767, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    const int32_t r = ug_random::nextRandom();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_LT(lo, 10);
  EXPECT_GT(hi, 32757);
}

}  // namespace
