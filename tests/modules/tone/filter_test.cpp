// "Moog Filter" and "SV Filter": coefficients, measured responses, settling and sleep, the
// single-output routines, and recovery from non-finite state.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>
#include <vector>

#include "modules/tone/ug_filter_biquad.h"
#include "modules/tone/ug_filter_sv.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Moog = ug_filter_biquad;
using Sv = ug_filter_sv;

constexpr double kRate = 44100.0;

// Amplitude at the output of a sine of amplitude `amp` at `hz` after the filter has settled.
template <typename Filter>
double response(int outPin, double hz, float pitch, float resonance, float amp = 0.1f,
                int16_t freqScale = 0) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Filter);
  bench.capture(f, outPin);
  if (freqScale != 0) bench.setEnum(0, f, Filter::PN_FREQ_SCALE, freqScale);
  bench.setStatic(0, f, Filter::PN_PITCH, pitch);
  bench.setStatic(0, f, Filter::PN_RESONANCE, resonance);
  bench.setStream(0, f, Filter::PN_SIGNAL,
                  [hz, amp](uint32_t t) { return tw_test::sine_at(hz, kRate, amp, t); });
  bench.run(22050);
  const auto steady = tw_test::tail(bench.samples(f, outPin), 11025);
  return tw_test::dft_magnitude(steady, kRate, hz) / amp;
}

// The output for a static pitch (1 V/octave, or 1 V/kHz) on a signal of two sines.
template <typename Filter>
std::vector<float> render(int outPin, float pitch, int16_t freqScale = 0) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Filter);
  bench.capture(f, outPin);
  bench.setEnum(0, f, Filter::PN_FREQ_SCALE, freqScale);
  bench.setStatic(0, f, Filter::PN_PITCH, pitch);
  bench.setStatic(0, f, Filter::PN_RESONANCE, 0.5f);
  bench.setStream(0, f, Filter::PN_SIGNAL, [](uint32_t t) {
    return tw_test::sine_at(300, kRate, 0.3f, t) + tw_test::sine_at(3000, kRate, 0.2f, t);
  });
  bench.run(4410);
  return bench.samples(f, outPin);
}

TEST(MoogFilter, CutoffFollowsPitchAndHoldsBeyondTheTable) {
  // An octave per volt: a cutoff an octave higher passes 4 kHz about 24 dB more; below 0 V the
  // cutoff goes on falling (computed, not held at the table's first entry).
  EXPECT_NEAR(tw_test::to_db(response<Moog>(Moog::PN_OUT, 4000, 0.6f, 0.0f) /
                             response<Moog>(Moog::PN_OUT, 4000, 0.5f, 0.0f)),
              24.0, 2.0);
  EXPECT_NEAR(tw_test::to_db(response<Moog>(Moog::PN_OUT, 100, 0.0f, 0.0f) /
                             response<Moog>(Moog::PN_OUT, 100, -0.1f, 0.0f)),
              24.0, 2.0);
  // Above 10 V it holds at the table's last entry.
  EXPECT_EQ(render<Moog>(Moog::PN_OUT, 1.0f), render<Moog>(Moog::PN_OUT, 1.7f));
}

TEST(MoogFilter, LowPassWithFourPoleSlope) {
  const float pitch = 0.5f;  // 440 Hz
  const double pass = response<Moog>(Moog::PN_OUT, 50, pitch, 0.0f);
  const double at2k = response<Moog>(Moog::PN_OUT, 2000, pitch, 0.0f);
  const double at4k = response<Moog>(Moog::PN_OUT, 4000, pitch, 0.0f);
  EXPECT_NEAR(pass, 1.0, 0.05);
  EXPECT_LT(tw_test::to_db(at2k / pass), -30.0);
  // About 24 dB per octave well above the cutoff.
  EXPECT_NEAR(tw_test::to_db(at2k / at4k), 24.0, 3.0);
  // Resonance lifts the cutoff region.
  EXPECT_GT(response<Moog>(Moog::PN_OUT, 440, pitch, 0.8f),
            2 * response<Moog>(Moog::PN_OUT, 440, pitch, 0.0f));
}

TEST(MoogFilter, RingsOutSettlesAndSleeps) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Moog);
  bench.capture(f, Moog::PN_OUT);
  bench.setStream(0, f, Moog::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(300, kRate, 0.3f, t); });
  bench.setStatic(2000, f, Moog::PN_SIGNAL, 0.0f);
  bench.run(2000);
  EXPECT_FALSE(bench.isSleeping(f));
  bench.run(44100);
  EXPECT_TRUE(bench.isSleeping(f));
  EXPECT_TRUE(f->stopped());
  const auto& out = bench.samples(f, Moog::PN_OUT);
  EXPECT_EQ(tw_test::peak(tw_test::tail(out, 1000)), 0.0);
  EXPECT_EQ(bench.states(f, Moog::PN_OUT).back().second, ST_STATIC);
  // A static non-zero input settles too.
  ModuleTestBench b2(kRate, 64);
  auto* g = b2.add(new Moog);
  b2.capture(g, Moog::PN_OUT);
  b2.setStatic(0, g, Moog::PN_SIGNAL, 0.4f);
  b2.run(44100);
  EXPECT_TRUE(b2.isSleeping(g));
  const auto& o2 = b2.samples(g, Moog::PN_OUT);
  EXPECT_GT(std::fabs(o2.back()), 0.01f);
  EXPECT_EQ(o2.back(), o2[o2.size() - 64]);
}

// The check chain does not wait out the second it waits between checks of a streaming signal:
// once the input is static the filter sleeps as soon as it has rung out.
TEST(MoogFilter, SleepsSoonAfterItsInputGoesStatic) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Moog);
  bench.capture(f, Moog::PN_OUT);
  bench.setStream(0, f, Moog::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(300, kRate, 0.3f, t); });
  bench.setStatic(3000, f, Moog::PN_SIGNAL, 0.0f);
  bench.run(3000 + 8820);  // 0.2 s after the input stopped
  EXPECT_TRUE(bench.isSleeping(f));
  EXPECT_TRUE(f->stopped());
  const auto states = bench.states(f, Moog::PN_OUT);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().second, ST_STATIC);
  EXPECT_LT(states.back().first, 3000u + 8820u);
  EXPECT_EQ(bench.samples(f, Moog::PN_OUT).back(), 0.0f);
  // Streaming again wakes it and restarts the chain; static again, it sleeps again as soon.
  bench.setStream(12000, f, Moog::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(300, kRate, 0.3f, t); });
  bench.setStatic(15000, f, Moog::PN_SIGNAL, 0.0f);
  bench.run(14000 - 11820);
  EXPECT_FALSE(bench.isSleeping(f));
  bench.run(15000 + 8820 - 14000);
  EXPECT_TRUE(bench.isSleeping(f));
}

TEST(MoogFilter, StreamingSignalNeverSleeps) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Moog);
  bench.capture(f, Moog::PN_OUT);
  bench.setStream(0, f, Moog::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(300, kRate, 0.3f, t); });
  bench.run(3 * 44100);
  EXPECT_FALSE(bench.isSleeping(f));
  EXPECT_FALSE(f->stopped());
}

TEST(MoogFilter, NonFiniteStateIsReset) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Moog);
  bench.capture(f, Moog::PN_OUT);
  bench.setStream(0, f, Moog::PN_SIGNAL, [](uint32_t t) { return t == 10 ? INFINITY : 0.0f; });
  bench.setStatic(500, f, Moog::PN_SIGNAL, 0.0f);
  // The check runs once a second while the signal streamed; then the state is reset.
  bench.setStream(50000, f, Moog::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(100, kRate, 0.3f, t); });
  // A filter that never saw the infinity, for reference.
  auto* ref = bench.add(new Moog);
  bench.capture(ref, Moog::PN_OUT);
  bench.setStatic(0, ref, Moog::PN_SIGNAL, 0.0f);
  bench.setStream(50000, ref, Moog::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(100, kRate, 0.3f, t); });
  bench.run(50000);
  EXPECT_TRUE(bench.isSleeping(f));
  bench.run(4410);
  const auto steady = tw_test::tail(bench.samples(f, Moog::PN_OUT), 4410);
  const auto expected = tw_test::tail(bench.samples(ref, Moog::PN_OUT), 4410);
  EXPECT_GT(tw_test::peak(expected), 0.05);
  for (size_t i = 0; i < steady.size(); ++i) ASSERT_EQ(steady[i], expected[i]) << i;
}

TEST(MoogFilter, ModeAndBoostChangeNothing) {
  std::vector<float> outs[2];
  for (int run = 0; run < 2; ++run) {
    ModuleTestBench bench(kRate, 64);
    auto* f = bench.add(new Moog);
    bench.capture(f, Moog::PN_OUT);
    bench.setStream(0, f, Moog::PN_SIGNAL,
                    [](uint32_t t) { return tw_test::sine_at(300, kRate, 0.3f, t); });
    if (run == 1) {
      bench.setEnum(100, f, Moog::PN_MODE, 3);
      bench.setStatic(200, f, Moog::PN_BOOST, 0.7f);
    }
    bench.run(1000);
    outs[run] = bench.samples(f, Moog::PN_OUT);
  }
  EXPECT_EQ(outs[0], outs[1]);
}

TEST(SvFilter, CoefficientsAtDefaultsAndLimits) {
  struct Case {
    float pitch, resonance;
    double rate;
    float F, q, limit;
  };
  const float limit256 = (0.000025f * 256 * 256 + 0.009f * 256 + 7.8f) * 0.1f;
  const Case cases[] = {
      {0.5f, 0.5f, 44100, 6.2831855f * 440.0f / 44100.0f, 1.0f, limit256},
      {0.5f, 1.0f, 44100, 6.2831855f * 440.0f / 44100.0f, 0.0016f, 0.0f},
      {0.5f, 0.9992f, 44100, 6.2831855f * 440.0f / 44100.0f, 0.0016f, 0.0f},
      {0.5f, -0.3f, 44100, 6.2831855f * 440.0f / 44100.0f, 2.0f, 0.78f},
      {1.3f, 0.0f, 192000, 6.2831855f * 14080.0f / 192000.0f, 2.0f, 0.78f},  // entry 512
      {1.3f, 0.0f, 44100, 0.78f, 2.0f, 0.78f},                               // held by the limit
  };
  for (const Case& c : cases) {
    ModuleTestBench bench(c.rate, 64);
    auto* f = dynamic_cast<Sv*>(bench.addById(u"SV Filter"));
    ASSERT_NE(f, nullptr);
    bench.setStatic(0, f, Sv::PN_PITCH, c.pitch);
    bench.setStatic(0, f, Sv::PN_RESONANCE, c.resonance);
    bench.run(64);
    EXPECT_NEAR(f->frequencyCoefficient(), c.F, 2e-6) << c.pitch << " " << c.resonance;
    EXPECT_NEAR(f->damping(), c.q, 1e-6) << c.resonance;
    if (c.limit > 0) {
      EXPECT_NEAR(f->frequencyLimit(), c.limit, 1e-6) << c.resonance;
    }
  }
}

TEST(SvFilter, FourOutputsHaveTheirResponses) {
  const float pitch = 0.5f;  // 440 Hz
  const float res = 0.0f;    // q = 2
  const auto gain = [&](int pin, double hz) { return response<Sv>(pin, hz, pitch, res); };
  // Unity where each output passes.
  const std::tuple<int, double, double> passes[] = {
      {Sv::PN_LOW, 50, 0.05},
      {Sv::PN_HIGH, 8000, 0.1},
      {Sv::PN_REJECT, 50, 0.05},
      {Sv::PN_REJECT, 8000, 0.1},
  };
  for (auto [pin, hz, tolerance] : passes)
    EXPECT_NEAR(gain(pin, hz), 1.0, tolerance) << pin << " " << hz;
  // Slopes: the gain at the first frequency over the gain at the second, in dB: 12 dB per
  // octave for the low and high pass, 6 on each side of the band pass.
  const std::tuple<int, double, double, double, double> slopes[] = {
      {Sv::PN_LOW, 4000, 8000, 12.0, 2.0},
      {Sv::PN_HIGH, 100, 50, 12.0, 2.0},
      {Sv::PN_BAND, 100, 50, 6.0, 1.5},
      {Sv::PN_BAND, 2000, 4000, 6.0, 1.5},
  };
  for (auto [pin, a, b, db, tolerance] : slopes) {
    EXPECT_NEAR(tw_test::to_db(gain(pin, a) / gain(pin, b)), db, tolerance) << pin << " " << a;
  }
  // The band pass peaks at the cutoff, the band reject has its notch there.
  const double bp440 = gain(Sv::PN_BAND, 440);
  EXPECT_GT(bp440, 4 * gain(Sv::PN_BAND, 50));
  EXPECT_GT(bp440, 4 * gain(Sv::PN_BAND, 6000));
  EXPECT_LT(gain(Sv::PN_REJECT, 440), 0.1);
}

TEST(SvFilter, StaticInputSettlesAndSleeps) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Sv);
  for (int pin = Sv::PN_LOW; pin <= Sv::PN_REJECT; ++pin) bench.capture(f, pin);
  bench.setStream(0, f, Sv::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(200, kRate, 0.3f, t); });
  bench.setStatic(3000, f, Sv::PN_SIGNAL, 0.25f);
  bench.run(3000);
  EXPECT_FALSE(bench.isSleeping(f));
  // The check chain of a streaming signal runs once a second.
  bench.run(44100);
  EXPECT_TRUE(bench.isSleeping(f));
  EXPECT_EQ(bench.samples(f, Sv::PN_LOW).back(), 0.25f);
  EXPECT_EQ(bench.samples(f, Sv::PN_REJECT).back(), 0.25f);
  EXPECT_EQ(bench.samples(f, Sv::PN_HIGH).back(), 0.0f);
  EXPECT_EQ(bench.samples(f, Sv::PN_BAND).back(), 0.0f);
  for (int pin = Sv::PN_LOW; pin <= Sv::PN_REJECT; ++pin) {
    EXPECT_EQ(bench.states(f, pin).back().second, ST_STATIC) << pin;
  }
}

// With only "Hi Pass" connected the settle check reads the high-pass output, the one that routine
// writes: a resonant tail still ringing at the check is not cut off, and the filter settles and
// sleeps once it has rung out.
TEST(SvFilter, HighPassOnlyTailIsNotCutOffByTheSettleCheck) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Sv);
  bench.capture(f, Sv::PN_HIGH);
  bench.setStatic(0, f, Sv::PN_PITCH, 0.2f);       // 55 Hz
  bench.setStatic(0, f, Sv::PN_RESONANCE, 0.99f);  // q = 0.02: rings for seconds
  bench.setStream(0, f, Sv::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(55, kRate, 0.3f, t); });
  bench.setStatic(2000, f, Sv::PN_SIGNAL, 0.0f);
  // The first check after the input stopped comes one second after the chain started.
  bench.run(44100 + 2000);
  EXPECT_TRUE(f->highPassOnly());
  EXPECT_FALSE(bench.isSleeping(f));
  const auto ringing = tw_test::tail(bench.samples(f, Sv::PN_HIGH), 1000);
  EXPECT_GT(tw_test::peak(ringing), 0.05);
  bench.run(20 * 44100);
  EXPECT_TRUE(bench.isSleeping(f));
  EXPECT_EQ(tw_test::peak(tw_test::tail(bench.samples(f, Sv::PN_HIGH), 64)), 0.0);
}

// Renders one filter with the given outputs connected; returns the captures.
std::vector<std::vector<float>> render_sv(std::vector<int> outputs, bool streamPitch,
                                          bool streamRes) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Sv);
  for (int pin : outputs) bench.capture(f, pin);
  bench.setStream(0, f, Sv::PN_SIGNAL, [](uint32_t t) {
    return tw_test::sine_at(300, kRate, 0.3f, t) + tw_test::sine_at(3100, kRate, 0.2f, t);
  });
  if (streamPitch) {
    bench.setStream(0, f, Sv::PN_PITCH,
                    [](uint32_t t) { return 0.45f + 0.2f * std::sin(t * 0.001f); });
  } else {
    bench.setStatic(0, f, Sv::PN_PITCH, 0.62f);
  }
  if (streamRes) {
    bench.setStream(0, f, Sv::PN_RESONANCE, [](uint32_t) { return 0.7f; });
  } else {
    bench.setStatic(0, f, Sv::PN_RESONANCE, 0.7f);
  }
  bench.run(5000);
  EXPECT_EQ(f->lowPassOnly(), outputs == std::vector<int>{Sv::PN_LOW});
  EXPECT_EQ(f->highPassOnly(), outputs == std::vector<int>{Sv::PN_HIGH});
  std::vector<std::vector<float>> out;
  for (int pin : outputs) out.push_back(bench.samples(f, pin));
  return out;
}

TEST(SvFilter, SingleOutputRoutinesMatchTheFullRoutine) {
  const std::vector<int> all = {Sv::PN_LOW, Sv::PN_HIGH, Sv::PN_BAND, Sv::PN_REJECT};
  for (bool streamPitch : {false, true}) {
    const auto full = render_sv(all, streamPitch, false);
    const auto lp = render_sv({Sv::PN_LOW}, streamPitch, false);
    EXPECT_EQ(lp[0], full[0]) << "pitch streaming " << streamPitch;
  }
  const auto full = render_sv(all, false, false);
  const auto hp = render_sv({Sv::PN_HIGH}, false, false);
  EXPECT_EQ(hp[0], full[1]);
  // Streaming resonance runs the full routine whatever is connected.
  EXPECT_EQ(render_sv({Sv::PN_LOW}, true, true)[0], render_sv(all, true, true)[0]);
}

TEST(SvFilter, NonFiniteStateIsReset) {
  ModuleTestBench bench(kRate, 64);
  auto* f = bench.add(new Sv);
  bench.capture(f, Sv::PN_LOW);
  bench.setStream(0, f, Sv::PN_SIGNAL, [](uint32_t t) { return t == 10 ? INFINITY : 0.0f; });
  bench.setStatic(500, f, Sv::PN_SIGNAL, 0.0f);
  bench.setStream(50000, f, Sv::PN_SIGNAL,
                  [](uint32_t t) { return tw_test::sine_at(100, kRate, 0.3f, t); });
  bench.run(50000);
  EXPECT_FALSE(std::isfinite(bench.samples(f, Sv::PN_LOW)[100]));
  EXPECT_TRUE(bench.isSleeping(f));
  bench.run(4410);
  const auto steady = tw_test::tail(bench.samples(f, Sv::PN_LOW), 2205);
  for (float v : steady) ASSERT_TRUE(std::isfinite(v));
  EXPECT_NEAR(tw_test::dft_magnitude(steady, kRate, 100), 0.3, 0.03);
  // NaN pitch and resonance keep the coefficients inside their limits.
  ModuleTestBench b2(kRate, 64);
  auto* g = b2.add(new Sv);
  b2.capture(g, Sv::PN_LOW);
  b2.capture(g, Sv::PN_BAND);
  b2.setStream(0, g, Sv::PN_PITCH, [](uint32_t) { return std::nanf(""); });
  b2.setStream(0, g, Sv::PN_RESONANCE, [](uint32_t) { return std::nanf(""); });
  b2.setStream(0, g, Sv::PN_SIGNAL,
               [](uint32_t t) { return tw_test::sine_at(300, kRate, 0.3f, t); });
  b2.run(2000);
  for (float v : b2.samples(g, Sv::PN_LOW)) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace

namespace {

TEST(FilterFreqScale, OneVoltPerKilohertz) {
  // 0.1 (1 V) at 1 V/kHz passes what the pitch of 1 kHz at 1 V/octave does.
  const float octave1k = static_cast<float>((std::log2(1000.0 / 440.0) + 5.0) / 10.0);
  for (double hz : {300.0, 3000.0}) {
    EXPECT_NEAR(tw_test::to_db(response<Moog>(Moog::PN_OUT, hz, 0.1f, 0.0f, 0.1f, 1) /
                               response<Moog>(Moog::PN_OUT, hz, octave1k, 0.0f)),
                0.0, 0.05)
        << hz;
    EXPECT_NEAR(tw_test::to_db(response<Sv>(Sv::PN_LOW, hz, 0.1f, 0.0f, 0.1f, 1) /
                               response<Sv>(Sv::PN_LOW, hz, octave1k, 0.0f)),
                0.0, 0.05)
        << hz;
  }
  // Beyond 0.495 of the rate the ladder's cutoff is held there.
  EXPECT_EQ(render<Moog>(Moog::PN_OUT, 3.0f, 1), render<Moog>(Moog::PN_OUT, 5.0f, 1));
  // Negative pitches take the floor of the static path.
  ModuleTestBench b2(kRate, 64);
  auto* sv2 = b2.add(new Sv);
  b2.setEnum(0, sv2, Sv::PN_FREQ_SCALE, 1);
  b2.setStatic(0, sv2, Sv::PN_PITCH, -0.3f);
  b2.run(64);
  EXPECT_EQ(sv2->frequencyCoefficient(), 0.00001f);
}

}  // namespace
