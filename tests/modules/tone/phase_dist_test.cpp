// "Phase Dist Osc": pitch, the bent shapes against a model with a full breakpoint search, depth
// limits, Wave2 alternation, the DC filter, and the silent state above the table's limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "modules/tone/ug_oscillator_pd.h"
#include "modules/tone/wave_tables.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Pd = ug_oscillator_pd;
constexpr double kRate = 44100.0;

Pd* add_pd(ModuleTestBench& bench, int16_t wave1, int16_t wave2) {
  auto* m = dynamic_cast<Pd*>(bench.addById(u"Phase Dist Osc"));
  EXPECT_NE(m, nullptr);
  bench.capture(m, Pd::PN_OUT);
  bench.setEnum(0, m, Pd::PN_WAVE1, wave1);
  bench.setEnum(0, m, Pd::PN_WAVE2, wave2);
  return m;
}

float pitch_of(double hz) { return static_cast<float>((5.0 + std::log2(hz / 440.0)) / 10.0); }
// 1 V/kHz pitch of an increment whose cycle is exactly `samples` long (a power of two).
float khz_pitch_for_period(double samples) { return static_cast<float>(kRate / samples / 10000.0); }

// The shape before the DC filter: out = N - dc and dc' = dc - k (dc - N) give dc' = dc + k out,
// so N follows from the rendered output alone.
std::vector<double> undo_dc_filter(const std::vector<float>& out, float k) {
  std::vector<double> n(out.size());
  float dc = 0.0f;
  for (size_t t = 0; t < out.size(); ++t) {
    n[t] = static_cast<double>(out[t]) + dc;
    dc = dc + k * out[t];
  }
  return n;
}

std::span<const float> span_of(const std::vector<float>& x, size_t from, size_t n) {
  return std::span<const float>(x).subspan(from, n);
}

TEST(PhaseDistOsc, SawAtDepthZeroIsACosineAtThePitch) {
  ModuleTestBench bench(kRate, 64);
  Pd* pd = add_pd(bench, Pd::WAVE_SAW, Pd::WAVE_NONE);
  bench.setStatic(0, pd, Pd::PN_DEPTH, 0.0f);  // pitch: its default, 5 V
  bench.run(44100);
  const auto x = span_of(bench.samples(pd, Pd::PN_OUT), 22050, 22050);
  EXPECT_NEAR(tw_test::estimate_frequency(x, kRate), 440.0, 0.5);
  EXPECT_NEAR(tw_test::peak(x), 0.5, 0.005);
  const double fundamental = tw_test::dft_magnitude(x, kRate, 440.0);
  EXPECT_LT(tw_test::dft_magnitude(x, kRate, 880.0), fundamental * 1e-3) << "no overtones";
  EXPECT_FALSE(bench.isSleeping(pd));
  EXPECT_EQ(bench.states(pd, Pd::PN_OUT).front(), std::make_pair(0u, int32_t{ST_RUN}));
}

// The shapes by the breakpoint records with a full search at every sample, the table read and
// the DC filter: what the module's incremental search must reproduce while depth and pitch jump.
struct Model {
  std::vector<std::array<float, 3>> rec;
  bool reso;
};
float model_sample(const Model& m, float f, float d, const float* cosine) {
  d = std::clamp(d, 0.0f, 0.97f);
  const auto x = [&](size_t k) { return m.reso ? m.rec[k][0] : m.rec[k][0] + d * m.rec[k][2]; };
  size_t e = 0;
  while (!(x(e) <= f && f < x(e + 1))) ++e;
  const float q = (f - x(e)) / (x(e + 1) - x(e));
  if (m.reso) {
    const float w = m.rec[e][2] + (m.rec[e + 1][2] - m.rec[e][2]) * q;
    const float cycles = f * (10.0f * d + 1.0f);
    const float c = wave_table_read(
        cosine, static_cast<uint32_t>(static_cast<int64_t>(cycles * 4294967296.0f)));
    return 0.5f - 0.5f * w + w * c;
  }
  const float y = m.rec[e][1] + (m.rec[e + 1][1] - m.rec[e][1]) * q;
  return wave_table_read(cosine, static_cast<uint32_t>(static_cast<int64_t>(y * 4294967296.0f)));
}

TEST(PhaseDistOsc, IncrementalBreakpointSearchMatchesAFullSearchWhileDepthAndPitchJump) {
  const Model square{{{0, 0, 0},
                      {0, 0, 0.25f},
                      {0.5f, 0.5f, -0.25f},
                      {0.5f, 0.5f, 0.25f},
                      {1, 1, -0.25f},
                      {1, 1, 0}},
                     false};
  const Model reso3{{{0, 0, 1}, {0.5f, 0.5f, 1}, {1, 1, 0}}, true};
  for (const auto& [wave, model] :
       {std::make_pair(Pd::WAVE_SQUARE, square), std::make_pair(Pd::WAVE_RESO3, reso3)}) {
    ModuleTestBench bench(kRate, 64);
    Pd* pd = add_pd(bench, wave, Pd::WAVE_NONE);
    // Depth jumps between far-apart values; the pitch glides over three octaves.
    const auto depth = [](uint32_t t) { return (t / 3) % 2 ? 0.97f : 0.1f * (t % 7); };
    const auto pitch = [](uint32_t t) { return 0.3f + 0.3f * std::sin(0.002f * t); };
    bench.setStream(0, pd, Pd::PN_DEPTH, depth);
    bench.setStream(0, pd, Pd::PN_PITCH, pitch);
    bench.run(20000);
    const auto& out = bench.samples(pd, Pd::PN_OUT);

    build_phase_dist_wave_tables();
    const float* cosine = osc_cosine_tables.poorest()->data.get();
    ULookup_Integer lookup;
    fill_osc_pitch_table(static_cast<float>(kRate), lookup);
    uint32_t phase = 0;
    float dc = 0.0f;
    const float coef = pd->dcCoefficient();
    for (uint32_t t = 0; t < out.size(); ++t) {
      const uint32_t bits = 0x3F800000u | (phase >> 9);
      float f;
      std::memcpy(&f, &bits, 4);
      const float n = model_sample(model, f - 1.0f, depth(t), cosine);
      ASSERT_NEAR(out[t], n - dc, 1e-6) << "sample " << t;
      dc = dc - coef * (dc - n);
      phase += osc_pitch_to_increment(lookup.data.get(), pitch(t));
    }
  }
}

TEST(PhaseDistOsc, DepthCompressesTheSawRiseAndIsLimitedTo0And9Point7Volts) {
  constexpr size_t kPeriod = 4096;
  const auto render = [](float depth) {
    ModuleTestBench bench(kRate, 64);
    Pd* pd = add_pd(bench, Pd::WAVE_SAW, Pd::WAVE_NONE);
    bench.setEnum(0, pd, Pd::PN_FREQ_SCALE, 1);
    bench.setStatic(0, pd, Pd::PN_PITCH, khz_pitch_for_period(kPeriod));
    bench.setStatic(0, pd, Pd::PN_DEPTH, depth);
    bench.run(3 * kPeriod);
    return bench.samples(pd, Pd::PN_OUT);
  };
  // Each cycle starts at a multiple of the period at the cosine's crest; the saw's rise to the
  // trough takes 1.5 % of the cycle at 9.7 V, half of it at 0 V.
  const auto trough = [&](float depth) {
    const auto n = undo_dc_filter(render(depth), 2.0f * std::sin(21.991149f / 44100.0f));
    const auto c = n.begin() + 2 * kPeriod;
    return static_cast<double>(std::min_element(c, c + kPeriod) - c);
  };
  EXPECT_NEAR(trough(0.97f), 0.015 * kPeriod, 1.0);
  EXPECT_NEAR(trough(0.0f), 0.5 * kPeriod, 1.0);

  for (const auto& [beyond, limit] :
       {std::make_pair(1.5f, 0.97f), std::make_pair(-0.3f, 0.0f), std::make_pair(0.98f, 0.97f)}) {
    EXPECT_EQ(render(beyond), render(limit)) << beyond << " plays as " << limit;
  }
}

// Largest difference between cycle c and cycle c - lag of the shape before the DC filter.
double cycle_difference(const std::vector<double>& n, size_t period, size_t c, size_t lag) {
  double m = 0;
  for (size_t i = 0; i < period; ++i) {
    m = std::max(m, std::fabs(n[c * period + i] - n[(c - lag) * period + i]));
  }
  return m;
}

TEST(PhaseDistOsc, Wave2AlternatesWithWave1CycleByCycle) {
  constexpr size_t kPeriod = 1024;
  const auto render = [](int16_t wave2) {
    ModuleTestBench bench(kRate, 64);
    Pd* pd = add_pd(bench, Pd::WAVE_SQUARE, wave2);
    bench.setEnum(0, pd, Pd::PN_FREQ_SCALE, 1);
    bench.setStatic(0, pd, Pd::PN_PITCH, khz_pitch_for_period(kPeriod));
    bench.setStatic(0, pd, Pd::PN_DEPTH, 0.6f);
    bench.run(12 * kPeriod);
    return undo_dc_filter(bench.samples(pd, Pd::PN_OUT), pd->dcCoefficient());
  };
  // "None": every cycle plays Wave1.
  const auto none = render(Pd::WAVE_NONE);
  for (size_t c = 1; c < 12; ++c) EXPECT_LT(cycle_difference(none, kPeriod, c, 1), 1e-4) << c;
  // Saw: square and saw cycles alternate; every second cycle repeats.
  const auto alt = render(Pd::WAVE_SAW);
  for (size_t c = 1; c < 12; ++c) EXPECT_GT(cycle_difference(alt, kPeriod, c, 1), 0.5) << c;
  for (size_t c = 2; c < 12; ++c) EXPECT_LT(cycle_difference(alt, kPeriod, c, 2), 1e-4) << c;
  // The square cycles of both renderings are the same.
  double m = 0;
  for (size_t i = 0; i < kPeriod; ++i)
    m = std::max(m, std::fabs(alt[4 * kPeriod + i] - none[4 * kPeriod + i]));
  EXPECT_LT(m, 1e-4);
  // The default of Wave2 is Saw.
  EXPECT_EQ(std::u16string(Pd().pinList()[Pd::PN_WAVE2].defaultValue), u"0");
}

TEST(PhaseDistOsc, DcFilterCoefficientAndDecay) {
  ModuleTestBench bench(kRate, 64);
  // Pulse at full depth holds the cosine's crest most of the cycle: a large DC step at the start.
  Pd* pd = add_pd(bench, Pd::WAVE_PULSE, Pd::WAVE_NONE);
  bench.setEnum(0, pd, Pd::PN_FREQ_SCALE, 1);
  bench.setStatic(0, pd, Pd::PN_PITCH, khz_pitch_for_period(16));
  bench.setStatic(0, pd, Pd::PN_DEPTH, 0.97f);
  bench.run(6000);
  EXPECT_NEAR(pd->dcCoefficient(), 0.000997, 5e-7);
  const auto& out = bench.samples(pd, Pd::PN_OUT);
  const auto mean_at = [&](size_t t) { return tw_test::mean(span_of(out, t, 16)); };
  const double start = mean_at(0);
  EXPECT_GT(start, 0.4);
  // exp(-t * coefficient): e^-1 after about 1000 samples.
  EXPECT_NEAR(mean_at(1008) / start, std::exp(-1008 * 0.000997), 0.02);
  EXPECT_NEAR(mean_at(4000) / start, std::exp(-4000 * 0.000997), 0.02);
}

TEST(PhaseDistOsc, SilentAboveTheTableLimitAndBackWhenAStreamingPitchFalls) {
  ModuleTestBench bench(kRate, 64);
  Pd* high = add_pd(bench, Pd::WAVE_SAW, Pd::WAVE_NONE);
  Pd* edge = add_pd(bench, Pd::WAVE_SAW, Pd::WAVE_NONE);
  Pd* glide = add_pd(bench, Pd::WAVE_SAW, Pd::WAVE_NONE);
  bench.setStatic(0, high, Pd::PN_PITCH, pitch_of(19700.0));
  bench.setStatic(0, edge, Pd::PN_PITCH, pitch_of(19600.0));
  // 20 kHz for 1000 samples, then 1 kHz.
  bench.setStream(0, glide, Pd::PN_PITCH,
                  [](uint32_t t) { return t < 1000 ? pitch_of(20000.0) : pitch_of(1000.0); });
  bench.run(4000);
  EXPECT_TRUE(high->silent());
  EXPECT_EQ(tw_test::peak(span_of(bench.samples(high, Pd::PN_OUT), 0, 4000)), 0.0);
  EXPECT_FALSE(edge->silent());
  EXPECT_GT(tw_test::rms(span_of(bench.samples(edge, Pd::PN_OUT), 100, 3000)), 0.2);
  const auto& g = bench.samples(glide, Pd::PN_OUT);
  EXPECT_EQ(tw_test::peak(span_of(g, 1, 998)), 0.0);
  EXPECT_FALSE(glide->silent());
  EXPECT_NEAR(tw_test::estimate_frequency(span_of(g, 1500, 2500), kRate), 1000.0, 1.0);
  for (Pd* m : {high, edge, glide}) EXPECT_FALSE(bench.isSleeping(m)) << "never sleeps";

  // The limit itself: 1913190429 plays, one more is silent (1 V/kHz gives exact increments).
  ModuleTestBench exact(kRate, 64);
  Pd* at = add_pd(exact, Pd::WAVE_SAW, Pd::WAVE_NONE);
  exact.setEnum(0, at, Pd::PN_FREQ_SCALE, 1);
  EXPECT_EQ(kFundamentalMaxIncrement, 1913190429u);
  exact.run(64);
  const double hzAtLimit = 1913190429.0 * kRate / 4294967296.0;  // 19644 Hz
  EXPECT_NEAR(hzAtLimit, 19644.0, 1.0);
  at->pitchToIncrement(static_cast<float>((hzAtLimit - 0.01) / 10000.0));
  EXPECT_FALSE(at->silent());
  at->pitchToIncrement(static_cast<float>((hzAtLimit + 0.01) / 10000.0));
  EXPECT_TRUE(at->silent());
}

}  // namespace
