// "ADSR" and "8 Stage Env": segment times, sustain, release, retrigger, gate scanning, sleep.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "modules/tone/ug_8_stage.h"
#include "modules/tone/ug_adsr.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

constexpr float kRate = 44100.0f;

float step_of(float volts) { return ug_envelope_base::rateToIncrement(volts / 10.0f, kRate); }
// Samples of a counted ramp over `distance` at `volts`.
int ramp_samples(float distance, float volts) {
  return static_cast<int>(distance / step_of(volts));
}

ug_adsr* add_adsr(ModuleTestBench& bench) {
  auto* m = dynamic_cast<ug_adsr*>(bench.addById(u"ADSR"));
  EXPECT_NE(m, nullptr);
  bench.capture(m, ug_adsr::PN_OUT);
  return m;
}

TEST(Envelope, RateLawIsTwelveHundredTimecentsPerVolt) {
  // 10 V of travel: about 9.84 ms at 0 V, 0.315 s at 5 V, 10.08 s at 10 V.
  EXPECT_NEAR(1.0 / step_of(0.0f) / kRate, 0.00984, 0.00001);
  EXPECT_NEAR(1.0 / step_of(5.0f) / kRate, 0.315, 0.001);
  EXPECT_NEAR(1.0 / step_of(10.0f) / kRate, 10.08, 0.01);
  EXPECT_NEAR(step_of(3.0f) / step_of(4.0f), 2.0, 1e-5);
  EXPECT_EQ(step_of(std::nanf("") * 10), step_of(0.0f));  // NaN counts as 0 V
  EXPECT_EQ(ramp_samples(1.0f, 0.0f), 434);
}

TEST(Envelope, AdsrWithNothingConnectedAttacksDecaysAndHolds) {
  ModuleTestBench bench(44100, 64);
  ug_adsr* env = add_adsr(bench);
  bench.run(44100);
  const auto& out = bench.samples(env, ug_adsr::PN_OUT);
  // Attack at 0 V: 434 samples from 0 to exactly 10 V.
  EXPECT_EQ(out[433], 1.0f);
  EXPECT_LT(out[432], 1.0f);
  EXPECT_NEAR(out[0], step_of(0.0f), 1e-7);
  // Decay to 7 V at the 5 V rate, ending exactly on the sustain level.
  const int decay = ramp_samples(0.3f, 5.0f);
  EXPECT_EQ(out[433 + decay], 0.7f);
  EXPECT_GT(out[433 + decay - 1], 0.7f);
  EXPECT_NEAR(out[433 + decay / 2], 0.85f, 0.001f);
  EXPECT_EQ(tw_test::peak(tw_test::tail(out, 1000)), 0.7f);
  // Holding: static, then asleep one sub-block later.
  const auto states = bench.states(env, ug_adsr::PN_OUT);
  ASSERT_FALSE(states.empty());
  // The hold starts on the sample after the ramp's last.
  EXPECT_EQ(states.back(), std::make_pair(static_cast<uint32_t>(434 + decay), int32_t{ST_STATIC}));
  EXPECT_TRUE(bench.isSleeping(env));
}

TEST(Envelope, ReleaseEndsAtExactlyZeroThenSleeps) {
  ModuleTestBench bench(44100, 64);
  ug_adsr* env = add_adsr(bench);
  bench.setStatic(0, env, ug_adsr::PN_GATE, 0.5f);
  bench.setStatic(10000, env, ug_adsr::PN_GATE, 0.0f);
  bench.run(20000);
  const auto& out = bench.samples(env, ug_adsr::PN_OUT);
  EXPECT_EQ(out[9999], 0.7f);
  const int release = ramp_samples(0.7f, 4.0f);  // Release at 4 V
  EXPECT_NEAR(out[10000], 0.7f - step_of(4.0f), 1e-6);
  EXPECT_EQ(out[10000 + release - 1], 0.0f);
  EXPECT_GT(out[10000 + release - 2], 0.0f);
  for (size_t i = 10000 + release; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_TRUE(bench.isSleeping(env));
  EXPECT_EQ(bench.states(env, ug_adsr::PN_OUT).back().second, ST_STATIC);
}

TEST(Envelope, GateFallDuringAttackReleasesFromThePresentLevel) {
  ModuleTestBench bench(44100, 64);
  ug_adsr* env = add_adsr(bench);
  bench.setStatic(0, env, ug_adsr::PN_ATTACK, 0.3f);  // slow attack
  bench.setStatic(0, env, ug_adsr::PN_GATE, 0.5f);
  bench.setStatic(2000, env, ug_adsr::PN_GATE, 0.0f);
  bench.setStatic(3000, env, ug_adsr::PN_GATE, 0.5f);
  bench.run(4000);
  const auto& out = bench.samples(env, ug_adsr::PN_OUT);
  const float reached = out[1999];
  EXPECT_NEAR(reached, 2000 * step_of(3.0f), 1e-4);
  // No decay: straight down at the Release rate (from the level the ramp counted, which
  // differs from the summed output by rounding only).
  EXPECT_NEAR(out[2000], reached - step_of(4.0f), 1e-4);
  EXPECT_LT(out[2000], reached);
  EXPECT_NEAR(out[2999], reached - 1000 * step_of(4.0f), 1e-4);
  // A new gate restarts the attack from the present level, not from 0.
  EXPECT_NEAR(out[3000], out[2999] + step_of(3.0f), 1e-4);
  EXPECT_GT(out[3000], out[2999]);
  EXPECT_GT(out[3000], 0.05f);
}

TEST(Envelope, StreamingGateStartsAndReleasesAtTheExactSamples) {
  ModuleTestBench bench(44100, 64);
  ug_adsr* env = add_adsr(bench);
  bench.setStream(0, env, ug_adsr::PN_GATE,
                  [](uint32_t t) { return t >= 100 && t < 120 ? 0.5f : 0.0f; });
  bench.setStream(300, env, ug_adsr::PN_GATE,
                  [](uint32_t t) { return t >= 330 && t < 335 ? 0.5f : -0.1f; });
  bench.run(2000);
  const auto& out = bench.samples(env, ug_adsr::PN_OUT);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(out[i], 0.0f) << i;
  EXPECT_NEAR(out[100], step_of(0.0f), 1e-7);
  EXPECT_NEAR(out[119], 20 * step_of(0.0f), 1e-6);
  EXPECT_NEAR(out[120], 20 * step_of(0.0f) - step_of(4.0f), 1e-6);
  EXPECT_GT(out[330], out[329]);
  EXPECT_LT(out[335], out[334]);
}

TEST(Envelope, StreamingSustainAndOverallAreFollowed) {
  ModuleTestBench bench(44100, 64);
  ug_adsr* env = add_adsr(bench);
  bench.setStream(0, env, ug_adsr::PN_SUSTAIN,
                  [](uint32_t t) { return 0.5f + 0.1f * std::sin(t * 0.01f); });
  bench.setStatic(0, env, ug_adsr::PN_OVERALL, 0.5f);
  bench.run(30000);
  const auto& out = bench.samples(env, ug_adsr::PN_OUT);
  EXPECT_EQ(out[433], 0.5f);  // overall 5 V halves the peak
  for (uint32_t t = 20000; t < 20100; ++t) {
    ASSERT_FLOAT_EQ(out[t], 0.5f * (0.5f + 0.1f * std::sin(t * 0.01f))) << t;
  }
  EXPECT_FALSE(bench.isSleeping(env));
}

TEST(Envelope, NewStaticSustainOrOverallWhileHoldingAppliesAtOnce) {
  ModuleTestBench bench(44100, 64);
  ug_adsr* env = add_adsr(bench);
  bench.setStatic(0, env, ug_adsr::PN_SUSTAIN, 0.7f);
  bench.setStatic(0, env, ug_adsr::PN_OVERALL, 1.0f);
  bench.setStatic(20000, env, ug_adsr::PN_SUSTAIN, 0.4f);
  bench.setStatic(30000, env, ug_adsr::PN_OVERALL, 0.5f);
  bench.run(40000);
  const auto& out = bench.samples(env, ug_adsr::PN_OUT);
  EXPECT_EQ(out[19999], 0.7f);
  EXPECT_EQ(out[20000], 0.4f);  // no ramp to the new level
  EXPECT_EQ(out[29999], 0.4f);
  EXPECT_EQ(out[30000], 0.2f);
  EXPECT_EQ(out.back(), 0.2f);
  EXPECT_TRUE(bench.isSleeping(env));
  const auto& states = bench.states(env, ug_adsr::PN_OUT);
  EXPECT_EQ(states.back(), std::make_pair(30000u, int32_t{ST_STATIC}));
}

TEST(Envelope, EightStagePinsAndDefaults) {
  ug_8_stage env;
  InterfaceObjectArray pins;
  env.listPins(pins);
  ASSERT_EQ(pins.size(), 21u);
  EXPECT_EQ(pins[1]->getName(), u"Rate 0");
  EXPECT_EQ(pins[1]->getDefault(), u"2");
  EXPECT_EQ(pins[2]->getName(), u"Level 0");
  EXPECT_EQ(pins[2]->getDefault(), u"10");
  EXPECT_EQ(pins[8]->getName(), u"Level 3");
  EXPECT_EQ(pins[8]->getDefault(), u"2");
  EXPECT_EQ(pins[15]->getName(), u"Rate 7");
  EXPECT_EQ(pins[15]->getDefault(), u"6");
  EXPECT_EQ(pins[16]->getHint(), u"End level    (0 - 10V)");
  EXPECT_EQ(pins[17]->getName(), u"Overall Level");
  EXPECT_EQ(pins[18]->getName(), u"Signal Out");
  EXPECT_EQ(pins[19]->getExtraText(), u"None=10,0=0,1,2,3,4,5,6,7");
  EXPECT_EQ(pins[20]->getExtraText(), u"range 0,7");
  EXPECT_EQ(pins[20]->getDatatype(), DT_ENUM);
}

ug_8_stage* add_8_stage(ModuleTestBench& bench) {
  auto* m = dynamic_cast<ug_8_stage*>(bench.addById(u"8 Stage Env"));
  EXPECT_NE(m, nullptr);
  bench.capture(m, ug_8_stage::PN_OUT);
  return m;
}

// Every rate at 0 V so that segments are short: 434 samples per 10 V.
void fast_rates(ModuleTestBench& bench, ug_8_stage* env) {
  for (int n = 0; n < 8; ++n) bench.setStatic(0, env, 2 * n + 1, 0.0f);
}

TEST(Envelope, EightStageRunsItsSegmentsAndHoldsAtTheSustainSegment) {
  ModuleTestBench bench(44100, 64);
  ug_8_stage* env = add_8_stage(bench);
  fast_rates(bench, env);
  bench.setStatic(0, env, ug_8_stage::PN_GATE, 0.5f);
  bench.setStatic(5000, env, ug_8_stage::PN_GATE, 0.0f);
  bench.run(8000);
  const auto& out = bench.samples(env, ug_8_stage::PN_OUT);
  // Levels 10, 6, 8 V; sustain at segment 2 (8 V).
  EXPECT_EQ(out[433], 1.0f);
  const int s1 = 433 + ramp_samples(0.4f, 0.0f);
  EXPECT_EQ(out[s1], 0.6f);
  const int s2 = s1 + ramp_samples(0.2f, 0.0f);
  EXPECT_FLOAT_EQ(out[s2], 0.8f);
  EXPECT_EQ(out[4999], out[s2]);
  // Release: segment 3 to 2 V, then the end segment (4) to 0 V.
  EXPECT_LT(out[5000], out[4999]);
  const int s3 = 4999 + ramp_samples(0.6f, 0.0f);
  EXPECT_NEAR(out[s3], 0.2f, 1e-6);
  EXPECT_EQ(tw_test::peak(tw_test::tail(out, 1000)), 0.0f);
  EXPECT_TRUE(bench.isSleeping(env));
}

TEST(Envelope, EightStageSustainNoneRunsToTheEndWhateverTheGate) {
  for (int16_t sus : {int16_t{10}, int16_t{99}, int16_t{-1}}) {  // "None", and values off the list
    ModuleTestBench bench(44100, 64);
    ug_8_stage* env = add_8_stage(bench);
    fast_rates(bench, env);
    bench.setEnum(0, env, ug_8_stage::PN_SUS_SEG, sus);
    bench.setStatic(0, env, ug_8_stage::PN_GATE, 0.5f);
    bench.run(6000);
    const auto& out = bench.samples(env, ug_8_stage::PN_OUT);
    EXPECT_EQ(out[433], 1.0f) << sus;
    EXPECT_EQ(tw_test::peak(tw_test::tail(out, 1000)), 0.0f) << sus;
    EXPECT_TRUE(bench.isSleeping(env)) << sus;
  }
}

TEST(Envelope, EightStageGateFallBeforeSustainJumpsToTheEndSegment) {
  ModuleTestBench bench(44100, 64);
  ug_8_stage* env = add_8_stage(bench);
  fast_rates(bench, env);
  bench.setStatic(0, env, 9, 0.5f);  // Rate 4 (the end segment) at 5 V: slow
  bench.setStatic(0, env, ug_8_stage::PN_GATE, 0.5f);
  bench.setStatic(200, env, ug_8_stage::PN_GATE, 0.0f);
  bench.run(400);
  const auto& out = bench.samples(env, ug_8_stage::PN_OUT);
  const float reached = out[199];
  EXPECT_NEAR(out[200], reached - step_of(5.0f), 1e-6);  // the end segment's rate
  EXPECT_NEAR(out[399], reached - 200 * step_of(5.0f), 1e-4);
}

TEST(Envelope, EightStageEndSegmentZeroRampsToZeroAtRateZero) {
  ModuleTestBench bench(44100, 64);
  ug_8_stage* env = add_8_stage(bench);
  bench.setEnum(0, env, ug_8_stage::PN_END_SEG, 0);
  bench.setStatic(0, env, ug_8_stage::PN_GATE, 0.5f);
  bench.run(2000);
  const auto& out = bench.samples(env, ug_8_stage::PN_OUT);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  // From a held level: with "End Seg" turned to 0 the release, and a new rising gate too, ramp
  // down to 0 V at "Rate 0"; the gate never raises the level again.
  {
    ModuleTestBench b(44100, 64);
    ug_8_stage* e = add_8_stage(b);
    fast_rates(b, e);
    b.setStatic(0, e, 1, 0.3f);  // Rate 0 at 3 V
    b.setStatic(0, e, ug_8_stage::PN_GATE, 0.5f);
    b.setEnum(0, e, ug_8_stage::PN_END_SEG, 4);
    b.setEnum(5000, e, ug_8_stage::PN_END_SEG, 0);
    b.setStatic(6000, e, ug_8_stage::PN_GATE, 0.0f);
    b.setStatic(6500, e, ug_8_stage::PN_GATE, 0.5f);
    b.run(12000);
    const auto& o = b.samples(e, ug_8_stage::PN_OUT);
    const float s = step_of(3.0f);
    EXPECT_FLOAT_EQ(o[5999], 0.8f);  // held at the sustain segment's level
    EXPECT_NEAR(o[6000], 0.8f - s, 1e-5);
    EXPECT_NEAR(o[6499], 0.8f - 500 * s, 1e-4);
    EXPECT_LT(o[6500], o[6499]);
    EXPECT_NEAR(o[6999], 0.8f - 1000 * s, 1e-4);
    EXPECT_EQ(tw_test::peak(tw_test::tail(o, 1000)), 0.0f);
    EXPECT_TRUE(b.isSleeping(e));
  }
  // Out-of-range end segments stay inside the envelope's segments.
  for (int16_t end : {int16_t{100}, int16_t{-5}, int16_t{7}}) {
    ModuleTestBench b(44100, 64);
    ug_8_stage* e = add_8_stage(b);
    fast_rates(b, e);
    b.setEnum(0, e, ug_8_stage::PN_SUS_SEG, 10);
    b.setEnum(0, e, ug_8_stage::PN_END_SEG, end);
    b.setStatic(0, e, ug_8_stage::PN_GATE, 0.5f);
    b.setStatic(3000, e, ug_8_stage::PN_GATE, 0.0f);
    b.run(8000);
    EXPECT_EQ(tw_test::peak(tw_test::tail(b.samples(e, ug_8_stage::PN_OUT), 500)), 0.0f) << end;
  }
}

// An idle envelope stays idle until a gate: after "End Seg" rises past the segment it rests at,
// a new level or rate of that segment, or a new overall level, does not start a hold there.
TEST(Envelope, EightStageStaysIdleWhenTheEndSegmentRises) {
  struct Case {
    const char* input;
    int32_t plug;
    float value;
  };
  const Case cases[] = {
      {"Level 4", 10, 0.3f}, {"Rate 4", 9, 0.2f}, {"Overall Level", ug_8_stage::PN_OVERALL, 0.5f}};
  for (const Case& c : cases) {
    ModuleTestBench bench(44100, 64);
    ug_8_stage* env = add_8_stage(bench);
    bench.setStatic(0, env, ug_8_stage::PN_GATE, 0.0f);
    bench.setStatic(0, env, 10, 0.6f);  // Level 4, the end segment's level until "End Seg" moves
    bench.setEnum(0, env, ug_8_stage::PN_END_SEG, 4);
    bench.setEnum(1000, env, ug_8_stage::PN_END_SEG, 6);
    bench.setStatic(2000, env, c.plug, c.value);
    bench.setStatic(4000, env, ug_8_stage::PN_GATE, 0.5f);
    bench.run(3968);
    const auto& out = bench.samples(env, ug_8_stage::PN_OUT);
    EXPECT_EQ(tw_test::peak(out), 0.0) << c.input;
    EXPECT_TRUE(bench.isSleeping(env)) << c.input;
    // The gate still starts the envelope: segment 0 from 0 V at "Rate 0" (2 V).
    bench.run(1000);
    const float overall = c.plug == ug_8_stage::PN_OVERALL ? c.value : 1.0f;
    EXPECT_NEAR(bench.samples(env, ug_8_stage::PN_OUT)[4000], overall * step_of(2.0f), 1e-7)
        << c.input;
  }
}

TEST(Envelope, StreamingRateEndsSegmentsAtTheirTarget) {
  ModuleTestBench bench(44100, 64);
  ug_adsr* env = add_adsr(bench);
  bench.setStream(0, env, ug_adsr::PN_ATTACK, [](uint32_t) { return 0.0f; });
  bench.run(2000);
  const auto& out = bench.samples(env, ug_adsr::PN_OUT);
  // Per-sample steps reach 10 V on the sample where the level passes it.
  // Per-sample steps pass 10 V at sample 434; the decay starts on that very sample and
  // rewrites it (the counted ramp of a static rate would have ended at 433 with exactly 1.0).
  EXPECT_LT(out[433], 1.0f);
  EXPECT_NEAR(out[433], 434 * step_of(0.0f), 1e-4);
  EXPECT_NEAR(out[434], 1.0f - step_of(5.0f), 1e-7);
  EXPECT_NEAR(out[435], 1.0f - 2 * step_of(5.0f), 1e-7);
}

}  // namespace

namespace {

// A voice that becomes active again reads its gate at once and starts from 0.
TEST(Envelope, ResumeReadsTheGateAndStartsFromZero) {
  ModuleTestBench bench(44100, 64);
  ug_adsr* env = add_adsr(bench);
  bench.setStatic(0, env, ug_adsr::PN_GATE, 0.5f);
  bench.setStatic(100, env, ug_adsr::PN_GATE, 0.0f);
  bench.setStatic(2048, env, ug_adsr::PN_GATE, 0.5f);
  bench.run(2048);
  EXPECT_TRUE(bench.isSleeping(env));
  env->suspend();
  env->resume();
  EXPECT_EQ(env->level(), 0.0f);
  bench.run(256);
  const auto& out = bench.samples(env, ug_adsr::PN_OUT);
  EXPECT_EQ(out[2047], 0.0f);
  EXPECT_NEAR(out[2048], step_of(0.0f), 1e-7);
  EXPECT_NEAR(out[2048 + 99], 100 * step_of(0.0f), 1e-5);
}

}  // namespace
