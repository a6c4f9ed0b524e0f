// The meters ("LED Indicator", "Peak Meter", "Volt Meter"), "Freq Analyser", "Monitor" and
// "OS Command": cost of one second of audio streaming through them, and asleep (see tone_rig.h;
// items are samples, so the rate is the cost per sample); and one analysis of the frequency
// analyser (its 1024-point transform, 528 bands and 1040 logarithms).
#include <benchmark/benchmark.h>

#include <atomic>

#include "bench/tone_rig.h"
#include "core/cug.h"
#include "core/spectrum_arrays.h"
#include "modules/signal/ug_freq_anal.h"

namespace {

using namespace tone_bench;

// A module of a registered type whose input 0 streams audio or holds a value.
ug_base* meter(Rig& r, const char16_t* id, bool streaming, int32_t sunk = -1) {
  ug_base* m = r.bench.addById(id);
  if (sunk >= 0) r.sink(m, sunk);
  if (streaming) {
    r.feed(m, 0, audio());
  } else {
    r.bench.setStatic(0, m, 0, 0.3f);
  }
  return m;
}
TONE_BENCH(LedStreaming, [](Rig& r) { return meter(r, u"LED Indicator", true); });
TONE_BENCH(LedAsleep, [](Rig& r) { return meter(r, u"LED Indicator", false); });
TONE_BENCH(PeakMeterStreaming, [](Rig& r) { return meter(r, u"Peak Meter", true); });
TONE_BENCH(PeakMeterAsleep, [](Rig& r) { return meter(r, u"Peak Meter", false); });
TONE_BENCH(VoltMeterStreaming, [](Rig& r) { return meter(r, u"Volt Meter", true); });
TONE_BENCH(VoltMeterAsleep, [](Rig& r) { return meter(r, u"Volt Meter", false); });
TONE_BENCH(MonitorPassing, [](Rig& r) { return meter(r, u"Monitor", true, 3); });
TONE_BENCH(OsCommandStreaming, [](Rig& r) {
  ug_base* m = r.bench.addById(u"OS Command");
  r.feed(m, 0, square(4410, 0.5f));  // ten rises a second (starting programs is off)
  return m;
});
TONE_BENCH(OsCommandAsleep, [](Rig& r) { return meter(r, u"OS Command", false); });

// The panel side that lends the arrays and always takes its refreshes at once.
class Arrays : public CUG, public SpectrumArrays {
 public:
  std::atomic<float>* linearLevels() override { return linear_; }
  std::atomic<float>* bandLevels() override { return bands_; }

 private:
  std::atomic<float> linear_[kLinearSize] = {};
  std::atomic<float> bands_[kBandCount] = {};
};

// Streaming with a panel that never takes its refresh: the analyser waits.
TONE_BENCH(FreqAnalyserWaiting, [](Rig& r) {
  static Arrays arrays;
  auto* m = r.bench.add(new ug_freq_anal);
  m->setDocument(&arrays);
  r.feed(m, 0, audio());
  return m;
});

void BM_FreqAnalyserOneAnalysis(benchmark::State& state) {
  Rig rig;
  Arrays arrays;
  auto* m = rig.bench.add(new ug_freq_anal);
  rig.feed(m, 0, audio());
  m->setDocument(&arrays);
  rig.bench.run(2048, 512);  // collected one block
  for (auto _ : state) {
    m->analyse();
    arrays.refreshPending = false;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreqAnalyserOneAnalysis)->Unit(benchmark::kMicrosecond);

}  // namespace
