// Voices side by side: polyphonic patches rendered with the clones of each filter run in lanes
// (vectors of four floats, and of eight where the processor has AVX2) and one voice after
// another give the same samples, bit for bit, in every voice; the filters'
// denormal flush, moved out of the per-sample recursion, leaves a normal signal's output as it
// was and still lets a tail ring out to 0 and sleep; and the oscillator's and the VCA's table
// reads, four samples at a time, give each sample what the per-sample expression gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/modules/ug_midi_to_cv.h"
#include "engine/modules/ug_voice_combiner.h"
#include "engine/tw_audio_master.h"
#include "modules/tone/ug_adsr.h"
#include "modules/tone/ug_filter_biquad.h"
#include "modules/tone/ug_filter_sv.h"
#include "modules/tone/ug_multiplier.h"
#include "modules/tone/ug_oscillator2.h"
#include "modules/tone/ug_vca.h"
#include "modules/tone/vca_curves.h"
#include "modules/tone/wave_tables.h"
#include "tests/support/audio_analysis.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Moog = ug_filter_biquad;
using Sv = ug_filter_sv;

constexpr double kRate = 44100.0;
// The first round of notes has rung out and every filter slept by then (the filters check for
// quiet once a second while their signal streams).
constexpr uint32_t kSecondRound = 100000;

enum class Filter {
  kSvLow,       // low pass only, static cutoff
  kSvHigh,      // high pass only, static cutoff
  kSvLowSwept,  // low pass only, streaming cutoff
  kSvAll,       // every output, streaming cutoff
  kSvAllKhz,    // every output, 1 V/kHz
  kMoog,        // static cutoff
  kMoogSwept,   // streaming cutoff
};

struct Case {
  const char* name;
  Filter filter;
  int voices;  // polyphony (plus one reserve voice)
  int subBlock;
  int hostBlock;
  uint32_t start = 0;      // the engine clock at the start (the sample clock wraps past 2^32 - 1)
  uint32_t spacing = 113;  // samples between the first round's note-ons
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

bool isSv(Filter f) { return f != Filter::kMoog && f != Filter::kMoogSwept; }

struct Render {
  std::vector<std::vector<std::vector<float>>> out;  // [captured output][voice] samples
  uint64_t laneGroups = 0;
  int voicesAsleep = 0;
  ug_base::LaneFn filterLanes = nullptr;  // a playing filter's lane routine
  ug_base::LaneFn envelopeLanes = nullptr;
};

// Saw oscillator -> VCA under an ADSR -> filter -> "Voice Combiner", per voice. Notes start
// and stop inside pieces, more notes than voices (voices are stolen), and the voices ring out,
// fall asleep and are woken again. `width`: floats per vector of the lanes, 0 for none.
Render render(const Case& c, int32_t width) {
  ModuleTestBench bench(kRate, c.subBlock);
  bench.startClock = c.start;
  const uint32_t t0 = c.start;
  bench.master().setLanesEnabled(width != 0);
  bench.master().setLaneWidth(width);
  bench.root().SetPolyphony(c.voices);
  bench.root().SetPolyphonyReserve(1);
  auto* mtc = bench.add(new ug_midi_to_cv);
  auto* osc = bench.add(new ug_oscillator2);
  auto* adsr = bench.add(new ug_adsr);
  auto* vca = bench.add(new ug_vca);
  auto* combiner = bench.add(new ug_voice_combiner);
  bench.connect(mtc, ug_midi_to_cv::PN_PITCH, osc, ug_oscillator2::PN_PITCH);
  bench.connect(mtc, ug_midi_to_cv::PN_GATE, adsr, ug_adsr::PN_GATE);
  bench.connect(osc, ug_oscillator2::PN_OUT, vca, ug_vca::PN_SIGNAL);
  bench.connect(adsr, ug_adsr::PN_OUT, vca, ug_vca::PN_VOLUME);
  bench.setStatic(t0, adsr, ug_adsr::PN_ATTACK, 0.1f);
  bench.setStatic(t0, adsr, ug_adsr::PN_RELEASE, 0.2f);

  const bool sv = isSv(c.filter);
  ug_base* f = sv ? static_cast<ug_base*>(bench.add(new Sv)) : bench.add(new Moog);
  const int32_t signal = sv ? int32_t{Sv::PN_SIGNAL} : int32_t{Moog::PN_SIGNAL};
  const int32_t pitch = sv ? int32_t{Sv::PN_PITCH} : int32_t{Moog::PN_PITCH};
  const int32_t resonance = sv ? int32_t{Sv::PN_RESONANCE} : int32_t{Moog::PN_RESONANCE};
  bench.connect(vca, ug_vca::PN_OUT, f, signal);
  // Static cutoff: each voice's from its velocity. Swept: a shared slow triangle around 0 V (the
  // table and the direct path), each voice's resonance from its velocity.
  const bool swept = c.filter == Filter::kSvLowSwept || c.filter == Filter::kSvAll ||
                     c.filter == Filter::kSvAllKhz || c.filter == Filter::kMoogSwept;
  if (swept) {
    auto* lfo = bench.add(new ug_oscillator2);
    bench.setEnum(t0, lfo, ug_oscillator2::PN_WAVEFORM, ug_oscillator2::WS_TRIANGLE);
    bench.setStatic(t0, lfo, ug_oscillator2::PN_PITCH, -0.2f);
    bench.connect(lfo, ug_oscillator2::PN_OUT, f, pitch);
    bench.connect(mtc, ug_midi_to_cv::PN_VELOCITY, f, resonance);
  } else {
    bench.connect(mtc, ug_midi_to_cv::PN_VELOCITY, f, pitch);
    bench.setStatic(t0, f, resonance, 0.6f);
  }
  if (c.filter == Filter::kSvAllKhz) bench.setEnum(t0, f, Sv::PN_FREQ_SCALE, 1);

  std::vector<int32_t> outs = {Moog::PN_OUT};
  if (c.filter == Filter::kSvLow || c.filter == Filter::kSvLowSwept) outs = {Sv::PN_LOW};
  if (c.filter == Filter::kSvHigh) outs = {Sv::PN_HIGH};
  if (c.filter == Filter::kSvAll || c.filter == Filter::kSvAllKhz) {
    outs = {Sv::PN_LOW, Sv::PN_HIGH, Sv::PN_BAND, Sv::PN_REJECT};
  }
  bench.connect(f, outs[0], combiner, 1);
  std::vector<std::pair<ug_base*, int32_t>> captured;
  for (int32_t out : outs) captured.emplace_back(f, out);
  captured.emplace_back(adsr, ug_adsr::PN_OUT);  // the envelopes' ramps run side by side too
  for (auto [m, out] : captured) bench.captureVoices(m, out);
  bench.sendMidi(t0, mtc, 0, {0xFE});

  // Two rounds of staggered notes at odd times; the second round has more notes than voices.
  const int notes1 = c.voices;
  for (int v = 0; v < notes1; ++v) {
    const uint32_t on = t0 + 17 + c.spacing * static_cast<uint32_t>(v);
    bench.noteOn(on, mtc, 36 + 5 * v, 40 + (11 * v) % 80);
    bench.noteOff(on + 2500 + 61 * static_cast<uint32_t>(v), mtc, 36 + 5 * v);
  }
  for (int v = 0; v < c.voices + 3; ++v) {
    const uint32_t on = t0 + kSecondRound + 11 + 97 * static_cast<uint32_t>(v);
    bench.noteOn(on, mtc, 40 + (7 * v) % 60, 30 + 13 * (v % 7));
    bench.noteOff(on + 1500 + 41 * static_cast<uint32_t>(v), mtc, 40 + (7 * v) % 60);
  }
  bench.start();
  bench.run(kSecondRound, c.hostBlock);
  Render r;
  for (int v = 0; v < bench.voiceCount(); ++v) {
    if (bench.isSleeping(ModuleTestBench::voiceModule(f, v))) ++r.voicesAsleep;
  }
  // Into the second round's notes: the filters and envelopes play.
  bench.run(3000, c.hostBlock);
  for (int v = 0; v < bench.voiceCount(); ++v) {
    if (!r.filterLanes) r.filterLanes = ModuleTestBench::voiceModule(f, v)->laneFunction();
    if (!r.envelopeLanes) r.envelopeLanes = ModuleTestBench::voiceModule(adsr, v)->laneFunction();
  }
  bench.run(37000, c.hostBlock);
  r.laneGroups = bench.master().laneGroupCount();
  r.out.resize(captured.size());
  for (size_t o = 0; o < captured.size(); ++o) {
    for (int v = 0; v < bench.voiceCount(); ++v) {
      r.out[o].push_back(bench.voiceSamples(captured[o].first, captured[o].second, v));
    }
  }
  return r;
}

// Floats per vector: SSE2, AVX2.
constexpr int32_t kWidths[] = {4, 8};

class LanesTest : public testing::TestWithParam<std::tuple<Case, int32_t>> {};

TEST_P(LanesTest, LanesGiveEveryVoiceTheSameSamples) {
  const auto& [c, width] = GetParam();
  if (width > TwAudioMaster::widestLaneWidth()) {
    GTEST_SKIP() << "this processor has no lanes of " << width << " floats";
  }
  const Render alone = render(c, 0);
  const Render lanes = render(c, width);
  EXPECT_EQ(alone.laneGroups, 0u);
  // Each width runs routines of its own (the narrow ones for what is left of a wide group).
  ASSERT_NE(lanes.filterLanes, nullptr);
  ASSERT_NE(lanes.envelopeLanes, nullptr);
  if (width > kWidths[0]) {
    const Render narrow = render(c, kWidths[0]);
    EXPECT_NE(lanes.filterLanes, narrow.filterLanes);
    EXPECT_NE(lanes.envelopeLanes, narrow.envelopeLanes);
  }
  EXPECT_GT(lanes.laneGroups, 0u);  // the clones did run side by side
  // Between the rounds the voices rang out and their filters slept, either way.
  EXPECT_EQ(alone.voicesAsleep, c.voices + 1);
  EXPECT_EQ(lanes.voicesAsleep, c.voices + 1);
  ASSERT_EQ(alone.out.size(), lanes.out.size());
  int sounding = 0;
  for (size_t o = 0; o < alone.out.size(); ++o) {
    ASSERT_EQ(alone.out[o].size(), lanes.out[o].size());
    for (size_t v = 0; v < alone.out[o].size(); ++v) {
      const auto& a = alone.out[o][v];
      const auto& b = lanes.out[o][v];
      ASSERT_EQ(a.size(), b.size());
      if (tw_test::peak(a) > 0.01) ++sounding;
      size_t first = a.size();
      for (size_t i = 0; i < a.size() && first == a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) first = i;
      }
      EXPECT_EQ(first, a.size()) << "output " << o << " voice " << v << " differs from sample "
                                 << first << ": " << a[first] << " vs " << b[first];
    }
  }
  EXPECT_GE(sounding, c.voices * static_cast<int>(alone.out.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Patches, LanesTest,
    testing::Combine(
        testing::Values(Case{"SvLow_6voices_block100", Filter::kSvLow, 6, 64, 100},
                        Case{"SvLow_3voices_block37", Filter::kSvLow, 3, 64, 37},
                        Case{"SvHigh_9voices_block1000", Filter::kSvHigh, 9, 96, 1000},
                        Case{"SvLowSwept_6voices_block64", Filter::kSvLowSwept, 6, 64, 64},
                        Case{"SvAll_10voices_block100", Filter::kSvAll, 10, 64, 100},
                        Case{"SvAllKhz_5voices_block37", Filter::kSvAllKhz, 5, 32, 37},
                        Case{"Moog_6voices_block100", Filter::kMoog, 6, 64, 100},
                        Case{"Moog_13voices_block1000", Filter::kMoog, 13, 96, 1000},
                        Case{"MoogSwept_7voices_block37", Filter::kMoogSwept, 7, 64, 37},
                        // More clones than a group takes: each chain keeps several groups.
                        Case{"SvLow_18voices_block100", Filter::kSvLow, 18, 64, 100},
                        Case{"Moog_17voices_block37", Filter::kMoog, 17, 32, 37},
                        // Voices are freed on a clock past 2^31 samples (about 13.5 hours).
                        Case{"SvLow_5voices_clockPastHalf", Filter::kSvLow, 5, 64, 100,
                             0x80001000u},
                        Case{"SvLow_5voices_acrossTheClockWrap", Filter::kSvLow, 5, 64, 100,
                             0xFFFFFFFFu - 120000u},
                        // Notes struck together: the envelopes ramp side by side for many
                        // pieces, and the staggered note-offs take one clone out at a time.
                        Case{"SvLow_6voices_together", Filter::kSvLow, 6, 64, 100, 0, 1},
                        Case{"Moog_16voices_together_block32", Filter::kMoog, 16, 32, 32, 0, 1}),
        testing::ValuesIn(kWidths)),
    [](const testing::TestParamInfo<std::tuple<Case, int32_t>>& info) {
      return std::string(std::get<0>(info.param).name) + "_lanesOf" +
             std::to_string(std::get<1>(info.param));
    });

// The recursions as they were with the denormal flush inside them, one sample after another:
// a normal signal's output is the same sample for sample once the flush runs once per piece.
float old_sv_step(float s, float F, float q, float& low, float& band) {
  low = low + F * band;
  const float high = s - q * band - low;
  band = band + F * high;
  band = (band + 1e-18f) - 1e-18f;
  return high;
}

float old_flush(float v) { return (v + 1e-18f) - 1e-18f; }

struct OldLadder {
  float prevIn = 0, y1 = 0, y2 = 0, y3 = 0, y4 = 0, prev1 = 0, prev2 = 0, prev3 = 0;
  float step(float in, float p, float k, float r) {
    const float x = in - r * y4;
    y1 = (x + prevIn) * p - k * y1;
    y2 = (y1 + prev1) * p - k * y2;
    y3 = (y2 + prev2) * p - k * y3;
    y4 = (y3 + prev3) * p - k * y4;
    float c = y4 - y4 * y4 * y4 * 0.16666667f;
    if (std::signbit(c) != std::signbit(y4)) c = 0.0f;
    y4 = old_flush(c);
    prevIn = x;
    prev1 = y1;
    prev2 = y2;
    prev3 = y3;
    return y4;
  }
};

float normal_signal(uint32_t t) {
  return tw_test::sine_at(300, kRate, 0.3f, t) + tw_test::sine_at(3100, kRate, 0.2f, t);
}

TEST(DenormalFlush, NormalSignalsKeepTheirSamplesAndTailsRingOutToZero) {
  constexpr uint32_t kStop = 20000;
  for (int moog = 0; moog < 2; ++moog) {
    SCOPED_TRACE(moog ? "Moog Filter" : "SV Filter");
    ModuleTestBench bench(kRate, 64);
    ug_base* f = moog ? static_cast<ug_base*>(bench.add(new Moog)) : bench.add(new Sv);
    auto pin = [moog](int32_t moogPin, int32_t svPin) { return moog ? moogPin : svPin; };
    const int32_t out = pin(Moog::PN_OUT, Sv::PN_LOW);
    bench.capture(f, out);
    bench.setStatic(0, f, pin(Moog::PN_PITCH, Sv::PN_PITCH), 0.55f);
    bench.setStatic(0, f, pin(Moog::PN_RESONANCE, Sv::PN_RESONANCE), 0.7f);
    bench.setStream(0, f, pin(Moog::PN_SIGNAL, Sv::PN_SIGNAL), normal_signal);
    bench.setStatic(kStop, f, pin(Moog::PN_SIGNAL, Sv::PN_SIGNAL), 0.0f);
    bench.run(kStop, 100);
    const std::vector<float> got = bench.samples(f, out);
    ASSERT_EQ(got.size(), kStop);
    size_t first = kStop;
    float low = 0.0f, band = 0.0f;
    OldLadder ladder;
    for (uint32_t t = 0; t < kStop && first == kStop; ++t) {
      float want;
      if (moog) {
        auto* m = static_cast<Moog*>(f);
        want =
            ladder.step(normal_signal(t), m->coefficientP(), m->coefficientK(), m->coefficientR());
      } else {
        auto* s = static_cast<Sv*>(f);
        old_sv_step(normal_signal(t), s->frequencyCoefficient(), s->damping(), low, band);
        want = low;
      }
      if (std::memcmp(&want, &got[t], sizeof(float)) != 0) first = t;
    }
    EXPECT_EQ(first, kStop) << "differs from sample " << first;
    // The signal stops: the tail rings out to exactly 0 and the filter sleeps.
    bench.run(44100, 100);
    EXPECT_TRUE(bench.isSleeping(f));
    const std::vector<float>& all = bench.samples(f, out);
    EXPECT_EQ(tw_test::peak(tw_test::tail(all, 1000)), 0.0);
  }
}

bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

TEST(SideBySideSamples, OscillatorTableReadsGiveThePerSampleResult) {
  for (int16_t wave : {ug_oscillator2::WS_SAW, ug_oscillator2::WS_RAMP}) {
    SCOPED_TRACE(wave);
    ModuleTestBench bench(kRate, 64);
    auto* osc = bench.add(new ug_oscillator2);
    bench.capture(osc, ug_oscillator2::PN_OUT);
    bench.setEnum(0, osc, ug_oscillator2::PN_WAVEFORM, wave);
    bench.setStatic(0, osc, ug_oscillator2::PN_PITCH, 0.637f);
    bench.run(300, 37);  // past the start and any table change
    const size_t from = bench.samples(osc, ug_oscillator2::PN_OUT).size();
    const uint32_t phase0 = osc->phase();
    const float* table = osc->currentTable()->data.get();
    bench.run(3000, 37);
    const auto& got = bench.samples(osc, ug_oscillator2::PN_OUT);
    const uint32_t inc = osc->pitchToIncrement(0.637f);
    ASSERT_EQ(osc->phase(), phase0 + 3000u * inc);
    uint32_t ph = phase0;
    for (size_t i = from; i < got.size(); ++i, ph += inc) {
      const float r = wave_table_read(table, ph);
      ASSERT_TRUE(same_bits(got[i], wave == ug_oscillator2::WS_RAMP ? -r : r)) << "sample " << i;
    }
  }
}

TEST(SideBySideSamples, VcaCurveGivesThePerSampleResult) {
  ModuleTestBench bench(kRate, 64);
  auto* vca = bench.add(new ug_vca);
  bench.capture(vca, ug_vca::PN_OUT);
  auto volume = [](uint32_t t) {
    if (t % 97 == 5) return std::nanf("");
    if (t % 89 == 7) return 1e-40f;                                // a denormal
    return -0.2f + 1.5f * static_cast<float>(t % 1000) / 1000.0f;  // -2 V to 13 V
  };
  auto signal = [](uint32_t t) { return tw_test::sine_at(220, kRate, 0.4f, t); };
  bench.setStream(0, vca, ug_vca::PN_SIGNAL, signal);
  bench.setStream(0, vca, ug_vca::PN_VOLUME, volume);
  bench.run(4000, 37);
  ULookup* curve = nullptr;
  fill_trunc_exp_curve(vca, curve);
  const float* e = curve->data.get();
  const auto& got = bench.samples(vca, ug_vca::PN_OUT);
  ASSERT_EQ(got.size(), 4000u);
  for (uint32_t t = 1; t < 4000; ++t) {  // sample 0 precedes the streams' start
    const float v0 = volume(t);
    const float v = v0 > 0.0f ? v0 : 0.0f;
    float want;
    if (v > 1.0f) {
      want = ((trunc_exp_gain(v) + 1e-18f) - 1e-18f) * signal(t);
    } else {
      const float x = 512.0f * v;
      const int32_t j = static_cast<int32_t>(x);
      want = (e[j] + (x - static_cast<float>(j)) * (e[j + 1] - e[j])) * signal(t);
    }
    ASSERT_TRUE(same_bits(got[t], want)) << "sample " << t << ": " << got[t] << " vs " << want;
  }
}

TEST(SideBySideSamples, StaticGainsGiveThePerSampleProduct) {
  // A VCA at a held volume and a "Level Adj" with a held factor scale four samples at a time;
  // pieces of 37 samples leave every tail length.
  auto signal = [](uint32_t t) { return tw_test::sine_at(331, kRate, 0.7f, t) + 1e-39f * t; };
  {
    ModuleTestBench bench(kRate, 64);
    auto* vca = bench.add(new ug_vca);
    bench.capture(vca, ug_vca::PN_OUT);
    bench.setStream(0, vca, ug_vca::PN_SIGNAL, signal);
    bench.setStatic(0, vca, ug_vca::PN_VOLUME, 0.63f);
    bench.run(2000, 37);
    const float g = vca->volumeToGain(0.63f);
    const auto& got = bench.samples(vca, ug_vca::PN_OUT);
    for (uint32_t t = 1; t < 2000; ++t)
      ASSERT_TRUE(same_bits(got[t], g * signal(t))) << "VCA, sample " << t;
  }
  {
    ModuleTestBench bench(kRate, 64);
    auto* level = bench.add(new ug_multiplier);
    bench.capture(level, ug_multiplier::PN_OUT);
    bench.setStream(0, level, ug_multiplier::PN_IN1, signal);
    bench.setStatic(0, level, ug_multiplier::PN_IN2, 0.37f);
    bench.run(2000, 37);
    const auto& got = bench.samples(level, ug_multiplier::PN_OUT);
    for (uint32_t t = 1; t < 2000; ++t)
      ASSERT_TRUE(same_bits(got[t], 0.37f * signal(t))) << "Level Adj, sample " << t;
  }
}

}  // namespace
