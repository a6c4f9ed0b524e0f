// "VCA": the four response curves, their shared tables, static outputs and sleep.
#include <gtest/gtest.h>

#include <cmath>

#include "modules/tone/ug_vca.h"
#include "modules/tone/vca_curves.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

// Sets only the curve. A test that leaves the volume pin alone gets its default of 8 V.
ug_vca* add_vca(ModuleTestBench& bench, int16_t curve) {
  auto* m = dynamic_cast<ug_vca*>(bench.addById(u"VCA"));
  EXPECT_NE(m, nullptr);
  bench.capture(m, ug_vca::PN_OUT);
  bench.setEnum(0, m, ug_vca::PN_CURVE, curve);
  return m;
}

// `gain` is the output expected for a signal of 1.0, and `volts` is divided by 10 to get the pin
// value.
struct GainCase {
  int16_t curve;
  float volts;
  double gain;
  double tolerance;
};

// The exponential law is 1 - (1 - e^(-3(1 - v))) / (1 - e^-3) with v = volts / 10; 8 V gives 1 -
// 0.4512 / 0.9502 = 0.5252. The old dB law runs at 5 dB per volt up to 0 dB at 10 V: 8 V is -10
// dB, a gain of 0.1. At 1 V the plain slope would give -45 dB; the 5 dB below the knee at -40 are
// tripled, making -55 dB or 10^-5.5.
const GainCase kGains[] = {
    {ug_vca::CURVE_EXPONENTIAL, 8.0f, 0.5252, 0.0005},
    {ug_vca::CURVE_EXPONENTIAL, 10.0f, 1.0, 1e-6},
    {ug_vca::CURVE_EXPONENTIAL, 5.0f, 1 - (1 - std::exp(-1.5)) / (1 - std::exp(-3.0)), 1e-5},
    {ug_vca::CURVE_DECIBEL, 8.0f, 0.4084, 0.0005},
    {ug_vca::CURVE_DECIBEL, 10.0f, 1.0, 1e-6},
    {ug_vca::CURVE_DECIBEL, 12.0f, 2.448, 0.001},  // the formula goes on above 10 V
    {ug_vca::CURVE_DECIBEL, 0.5f, std::pow(10.0, -0.95 * 35 / 9 / 2) * std::sin(M_PI / 4), 1e-6},
    {ug_vca::CURVE_DB_OLD, 8.0f, 0.1, 1e-6},
    {ug_vca::CURVE_DB_OLD, 2.0f, 1e-4, 1e-9},
    {ug_vca::CURVE_DB_OLD, 1.0f, std::pow(10.0, -5.5), 1e-9},  // tripled slope below 2 V
    {ug_vca::CURVE_LINEAR, 8.0f, 0.8, 1e-6},
    {ug_vca::CURVE_LINEAR, 13.0f, 1.3, 1e-6},
    // Below 0.01 V the gain fades out linearly: g * v * 1000.
    {ug_vca::CURVE_EXPONENTIAL, 0.005f,
     0.5 * (1 - (1 - std::exp(-3 * 0.9995)) / (1 - std::exp(-3.0))), 1e-7},
};

TEST(Vca, StaticVolumeGainsOnEveryCurve) {
  for (const GainCase& c : kGains) {
    ModuleTestBench bench(44100, 32);
    ug_vca* vca = add_vca(bench, c.curve);
    // With a signal of 1.0 the output is the gain itself.
    bench.setStatic(0, vca, ug_vca::PN_SIGNAL, 1.0f);
    bench.setStatic(0, vca, ug_vca::PN_VOLUME, c.volts / 10.0f);
    bench.run(64);
    const auto& out = bench.samples(vca, ug_vca::PN_OUT);
    EXPECT_NEAR(out[10], c.gain, c.tolerance) << c.curve << " at " << c.volts << " V";
    // Samples 10 and 63 lie in different blocks of 32, so the gain must not shift from one block
    // to the next.
    EXPECT_EQ(out[10], out[63]);
  }
}

TEST(Vca, StreamingVolumeReadsTheSharedTables) {
  for (const GainCase& c : kGains) {
    // Skips only the 0.005 V row. The 12 V and 13 V rows stay in, although the tables end just
    // above 10 V, so the streaming path must also give the right gain beyond them.
    if (c.volts < 0.1f) continue;  // the table omits the fade below 0.01 V
    ModuleTestBench bench(44100, 32);
    ug_vca* vca = add_vca(bench, c.curve);
    bench.setStatic(0, vca, ug_vca::PN_SIGNAL, 1.0f);
    const float v = c.volts / 10.0f;
    // A constant fed as a stream selects the per-sample path while the expected gain stays the
    // same as in the static test.
    bench.setStream(0, vca, ug_vca::PN_VOLUME, [v](uint32_t) { return v; });
    bench.run(64);
    const auto& out = bench.samples(vca, ug_vca::PN_OUT);
    // Linear interpolation between table points: within 1.5 % of the law.
    EXPECT_NEAR(out[10], c.gain, std::max(c.tolerance, c.gain * 0.015))
        << c.curve << " at " << c.volts << " V";
  }
}

// Point i stands for a volume of i / 512, so 512 is 10 V and 513 is one point beyond it. Point 0
// is exactly 0 on all three curves, whatever the formula gives there.
TEST(Vca, SharedTablesAtTheirPoints) {
  ModuleTestBench bench(44100, 32);
  // One VCA is enough: all three tables must be ready after the start, not just the one for its
  // own curve.
  add_vca(bench, 1);
  bench.start();
  auto table = [&](const char16_t* name) {
    auto* t = static_cast<ULookup*>(bench.host().tables.getLookupTable(name, -1, LOOKUP_FLOAT));
    EXPECT_TRUE(t && t->ready && t->size == 514) << text::to_utf8(name);
    return t;
  };
  ULookup* exp = table(kTruncExpCurveName);
  ULookup* db = table(kDbCurveName);
  ULookup* old = table(kDbCurveOldName);
  for (ULookup* t : {exp, db, old}) {
    EXPECT_EQ(t->getValue(0), 0.0f);
    EXPECT_NEAR(t->getValue(512), 1.0f, 1e-6);
  }
  // These points are about 0.02, 1, 5, 8, 9.98 and 10.02 V: both ends, the middle and the extra
  // point.
  for (int i : {1, 51, 256, 410, 511, 513}) {
    const float v = i * 0.001953125f;
    EXPECT_NEAR(exp->getValue(i), trunc_exp_gain(v), 1e-6) << i;
    EXPECT_NEAR(db->getValue(i), db_curve_gain(v), 1e-6) << i;
    // The tolerance scales with the gain because the old curve gets tiny: at point 1 it is about
    // 1e-7, where a fixed 1e-6 would accept even 0.
    EXPECT_NEAR(old->getValue(i), db_old_gain(v), 1e-6 * db_old_gain(v) + 1e-12) << i;
  }
  // Point 102 is 1.99 V, just below the knee at 2 V: -40.04 dB becomes -40.12 dB with the tripled
  // slope.
  EXPECT_NEAR(old->getValue(102), std::pow(10.0, ((102 * 50.0 / 512 - 50 + 40) * 3 - 40) / 10),
              1e-9);
}

TEST(Vca, ZeroVolumeOrZeroSignalGoesStaticAndSleeps) {
  // `signal` is used only when `streamSignal` is false.
  struct Case {
    int16_t curve;
    bool streamSignal;
    float signal;
    float volume;
  };
  const Case cases[] = {
      {ug_vca::CURVE_EXPONENTIAL, true, 0.0f,
       0.0f},  // volume 0: static even with a streaming signal
      {ug_vca::CURVE_LINEAR, true, 0.0f, 0.0f},
      {ug_vca::CURVE_DECIBEL, true, 0.0f, -0.3f},      // at or below 0 on the curved laws
      {ug_vca::CURVE_EXPONENTIAL, false, 0.0f, 0.8f},  // signal static at 0
  };
  for (const Case& c : cases) {
    ModuleTestBench bench(44100, 32);
    ug_vca* vca = add_vca(bench, c.curve);
    if (c.streamSignal) {
      bench.setStream(0, vca, ug_vca::PN_SIGNAL, [](uint32_t t) { return std::sin(t * 0.1f); });
    } else {
      bench.setStatic(0, vca, ug_vca::PN_SIGNAL, c.signal);
    }
    bench.setStatic(0, vca, ug_vca::PN_VOLUME, c.volume);
    bench.run(256);
    EXPECT_TRUE(bench.isSleeping(vca)) << c.curve;
    const auto states = bench.states(vca, ug_vca::PN_OUT);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().second, ST_STATIC);
    // The whole recording must be zero, so no signal may leak out before the module falls asleep.
    EXPECT_EQ(tw_test::peak(bench.samples(vca, ug_vca::PN_OUT)), 0.0);
  }
}

// The decibel curve sleeps at a negative volume, but the linear one must stay awake and keep its
// output marked as running, even though every sample is 0.
TEST(Vca, LinearNegativeVolumeStillFollowsAStreamingSignal) {
  ModuleTestBench bench(44100, 32);
  ug_vca* vca = add_vca(bench, ug_vca::CURVE_LINEAR);
  bench.setStream(0, vca, ug_vca::PN_SIGNAL, [](uint32_t t) { return std::sin(t * 0.1f); });
  bench.setStatic(0, vca, ug_vca::PN_VOLUME, -0.2f);
  bench.run(256);
  EXPECT_FALSE(bench.isSleeping(vca));
  EXPECT_EQ(bench.states(vca, ug_vca::PN_OUT).back().second, ST_RUN);
  EXPECT_EQ(tw_test::peak(bench.samples(vca, ug_vca::PN_OUT)), 0.0);
}

TEST(Vca, StreamingSignalTimesStaticGain) {
  ModuleTestBench bench(44100, 32);
  ug_vca* vca = add_vca(bench, ug_vca::CURVE_EXPONENTIAL);
  bench.setStream(0, vca, ug_vca::PN_SIGNAL, [](uint32_t t) { return std::sin(t * 0.05f) * 0.5f; });
  bench.run(2000);
  const auto& out = bench.samples(vca, ug_vca::PN_OUT);
  const float g = vca->staticGain();
  EXPECT_NEAR(g, 0.5252, 0.0005);  // the default 8 V
  // The brackets matter: float multiplication isn't associative, and exact equality needs the
  // signal rounded first, then multiplied by the gain.
  for (uint32_t t = 0; t < 2000; ++t) ASSERT_EQ(out[t], g * (std::sin(t * 0.05f) * 0.5f)) << t;
}

TEST(Vca, NewCurveOnStaticInputsAnnouncesTheChangedOutput) {
  ModuleTestBench bench(44100, 32);
  ug_vca* vca = add_vca(bench, ug_vca::CURVE_EXPONENTIAL);
  bench.setStatic(0, vca, ug_vca::PN_SIGNAL, 1.0f);
  // By now both inputs are static, so the curve change alone has to bring the output from 0.5252
  // to 0.8. The last state must be a static one stamped 1000, as without it modules downstream
  // would not learn of the new level.
  bench.setEnum(1000, vca, ug_vca::PN_CURVE, ug_vca::CURVE_LINEAR);
  bench.run(2000);
  const auto& out = bench.samples(vca, ug_vca::PN_OUT);
  EXPECT_NEAR(out[999], 0.5252f, 0.0005f);
  EXPECT_EQ(out[1999], 0.8f);
  const auto states = bench.states(vca, ug_vca::PN_OUT);
  EXPECT_EQ(states.back(), std::make_pair(1000u, int32_t{ST_STATIC}));
  EXPECT_TRUE(bench.isSleeping(vca));
}

TEST(Vca, NonNumbersReadNoTableOutOfBounds) {
  ModuleTestBench bench(44100, 32);
  ug_vca* vca = add_vca(bench, ug_vca::CURVE_DECIBEL);
  bench.setStatic(0, vca, ug_vca::PN_SIGNAL, 1.0f);
  // NaN fails every ordered comparison, so it can slip past a range check written as "below 0" or
  // "above 1", and converting it or an infinity to an integer index is undefined. NaN and minus
  // infinity must both give 0.
  bench.setStream(0, vca, ug_vca::PN_VOLUME, [](uint32_t t) {
    return t % 3 == 0 ? std::nanf("") : (t % 3 == 1 ? -INFINITY : INFINITY);
  });
  bench.run(64);
  const auto& out = bench.samples(vca, ug_vca::PN_OUT);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  ModuleTestBench bench2(44100, 32);
  ug_vca* v2 = add_vca(bench2, ug_vca::CURVE_EXPONENTIAL);
  bench2.setStatic(0, v2, ug_vca::PN_SIGNAL, 1.0f);
  // The same for a static volume, where the gain is worked out without streaming: NaN has to end
  // as a gain of 0.
  bench2.setStatic(0, v2, ug_vca::PN_VOLUME, std::nanf(""));
  bench2.run(64);
  EXPECT_EQ(v2->staticGain(), 0.0f);
}

}  // namespace
