// "Freq Analyser" on the module bench, writing into arrays that a test document module lends
// it: its transform against a direct DFT, the decibel levels of silence and of sines, the bands
// above half the sample rate, and the pacing by the document's refresh-pending flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "core/cug.h"
#include "core/spectrum_arrays.h"
#include "gui_modules/ctl_freq_an.h"
#include "modules/signal/ug_freq_anal.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/project_builder.h"
#include "tests/support/test_audio_app.h"

namespace {

using tw_test::ModuleTestBench;

// The document module's part: the lent arrays and the refresh-pending flag.
class SpectrumDoc : public CUG, public SpectrumArrays {
 public:
  SpectrumDoc() {
    for (auto& v : linear) v = -100.0f;
    for (auto& v : bands) v = 0.0f;
  }
  std::atomic<float>* linearLevels() override { return linear; }
  std::atomic<float>* bandLevels() override { return bands; }
  std::vector<float> linearNow() const { return std::vector<float>(linear, linear + kLinearBins); }
  std::vector<float> bandsNow() const { return std::vector<float>(bands, bands + kBandCount); }

  std::atomic<float> linear[kLinearSize];
  std::atomic<float> bands[kBandCount];
};

// A bench with an analyser whose document lends the arrays.
struct Analyser {
  explicit Analyser(double rate, std::function<float(uint32_t)> signal) : bench(rate, 64) {
    module = bench.add(new ug_freq_anal);
    module->setDocument(&doc);
    bench.setStream(0, module, ug_freq_anal::PN_IN, std::move(signal));
    bench.start();
  }
  // Runs until the analyser has asked for the next refresh, then takes it as the panel would.
  void nextAnalysis() {
    const int32_t before = bench.host().refreshRequests;
    for (int i = 0; i < 64 && bench.host().refreshRequests == before; ++i) bench.run(64);
    ASSERT_GT(bench.host().refreshRequests, before) << "an analysis within 64 sub-blocks";
    doc.refreshPending = false;
  }
  ModuleTestBench bench;
  SpectrumDoc doc;
  ug_freq_anal* module = nullptr;
};

const float kBandFloor = 10.0f * std::log10(1e-11f * 0.1025390625f);  // about -119.9
const float kBinFloor = 10.0f * std::log10(1e-11f * 0.008398438f);    // about -130.8

TEST(FreqAnalyser, TheTransformIsTheDiscreteFourierTransform) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> x(1024);
  for (float& v : x) v = uniform(random);
  std::vector<float> data = x;
  freq_anal_real_fft(data.data());

  std::vector<double> direct(513);
  double largest = 0;
  for (int k = 0; k <= 512; ++k) {
    std::complex<double> sum;
    for (int n = 0; n < 1024; ++n) sum += double(x[n]) * std::polar(1.0, -2 * M_PI * k * n / 1024);
    direct[k] = std::abs(sum);
    largest = std::max(largest, direct[k]);
  }
  const double tolerance = 1e-4 * largest;
  EXPECT_NEAR(std::fabs(data[0]), direct[0], tolerance);
  EXPECT_NEAR(std::fabs(data[1]), direct[512], tolerance);
  for (int k = 1; k < 512; ++k) {
    EXPECT_NEAR(std::hypot(data[2 * k], data[2 * k + 1]), direct[k], tolerance) << "bin " << k;
  }
}

TEST(FreqAnalyser, SilenceReadsTheFloorAndLinearBinsFallAQuarterOfTheWayPerAnalysis) {
  Analyser a(44100, [](uint32_t) { return 0.0f; });
  a.nextAnalysis();
  for (float v : a.doc.bandsNow()) EXPECT_FLOAT_EQ(v, kBandFloor);
  float previous = a.doc.linearNow()[5];
  for (int i = 0; i < 4; ++i) {
    a.nextAnalysis();
    const float now = a.doc.linearNow()[5];
    EXPECT_NEAR(now - kBinFloor, 0.75f * (previous - kBinFloor), 1e-3f) << "analysis " << i;
    for (float v : a.doc.linearNow()) EXPECT_FLOAT_EQ(v, now) << "every bin alike";
    previous = now;
  }
}

TEST(FreqAnalyser, ASineAtABinFrequencyPeaksAtThatBinAndInTheBandAroundIt) {
  for (const int bin : {1, 37, 200, 480}) {
    SCOPED_TRACE(bin);
    const double f = bin * 44100.0 / 1024;
    Analyser a(44100, [f](uint32_t t) { return 0.5f * float(std::sin(2 * M_PI * f * t / 44100)); });
    for (int i = 0; i < 3; ++i) a.nextAnalysis();
    const auto lin = a.doc.linearNow();
    EXPECT_EQ(std::max_element(lin.begin(), lin.end()) - lin.begin(), bin);
    // Band i is centred on 10 × 2^(i / 48) Hz (where bands are wider than a bin; below, a band
    // integrates a fraction of one bin's interpolated level).
    const auto bands = a.doc.bandsNow();
    const long loudest = std::max_element(bands.begin(), bands.end()) - bands.begin();
    if (f > 1000.0 && f < 15000.0) {
      EXPECT_NEAR(loudest, 48 * std::log2(f / 10), 2.0);
    }
  }
}

TEST(FreqAnalyser, BandsAboveHalfTheSampleRateReadTheFloor) {
  // The 528 bands reach 20.5 kHz, so at 44.1 kHz every band lies below half the sample rate;
  // at lower rates the bands beyond it read as empty, whatever the signal.
  for (const double rate : {22050.0, 32000.0}) {
    SCOPED_TRACE(rate);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    Analyser a(rate, [&](uint32_t) { return noise(random); });
    a.nextAnalysis();
    const auto bands = a.doc.bandsNow();
    for (int i = 0; i < SpectrumArrays::kBandCount; ++i) {
      const double lowEdge = 10 * std::exp2((i - 0.5) / 48.0);
      if (lowEdge * 1024 / rate + 0.5 > 512.01) {
        EXPECT_FLOAT_EQ(bands[i], kBandFloor) << "band " << i;
      } else if (lowEdge < rate * 0.45 && lowEdge > 100) {
        EXPECT_GT(bands[i], kBandFloor + 20) << "band " << i;
      }
    }
  }
}

TEST(FreqAnalyser, NothingIsCollectedWhileThePanelHasNotTakenItsRefresh) {
  float level = 0.0f;
  Analyser a(44100, [&level](uint32_t t) { return level * float(std::sin(t * 0.3)); });
  a.bench.run(2048);  // the first analysis and the one open scheduled; the refresh stays pending
  ASSERT_TRUE(a.doc.refreshPending);
  const auto before = a.doc.linearNow();
  level = 0.5f;
  a.bench.run(20000);
  EXPECT_EQ(a.doc.linearNow(), before) << "waits for the panel";
  EXPECT_FALSE(a.bench.isSleeping(a.module)) << "and never sleeps";
  a.doc.refreshPending = false;  // the panel took it
  a.bench.run(1024 + 128);
  EXPECT_NE(a.doc.linearNow(), before);
}

TEST(FreqAnalyser, WithoutLentArraysItWritesNothing) {
  ModuleTestBench bench(44100, 64);
  CUG plain;  // a document module that lends no arrays
  auto* m = bench.add(new ug_freq_anal);
  m->setDocument(&plain);
  bench.setStream(0, m, ug_freq_anal::PN_IN, [](uint32_t t) { return float(std::sin(t)); });
  bench.start();
  bench.run(8192);
  EXPECT_EQ(bench.host().refreshRequests, 0);
}

}  // namespace

namespace {

// In a running document: the document module lends its arrays, and each refresh the panel
// side takes at idle lets the next analysis come.
TEST(FreqAnalyserInADocument, AnalysesFollowTheRefreshesTakenAtIdle) {
  tw_test::ProjectBuilder b;
  auto& synth = b.container(u"Synth");
  synth.module(u"Freq Analyser", u"Spectrum");
  tw_test::TestAudioApp app(b.bytes());
  auto* doc = dynamic_cast<Ctl_FreqAn*>(app.module(u"Spectrum"));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->linearLevels()[3].load(), -100.0f);
  app.resume();
  for (int i = 0; i < 40; ++i) {
    app.run(1024);
    app.idle();
  }
  // Silence: every analysis moves the bins a quarter of the way to the floor; after many the
  // bins are close to it, while the bands read it at once.
  EXPECT_NEAR(doc->linearLevels()[3].load(), kBinFloor, 0.1f);
  EXPECT_FLOAT_EQ(doc->bandLevels()[100].load(), kBandFloor);
}

}  // namespace
