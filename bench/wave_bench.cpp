// WAV file modules: cost of one second of audio (44.1 kHz, host blocks of 512, sub-blocks of
// 128). The players stream a file from the data folder whose loop keeps them playing (mono and
// stereo, static and streaming pitch), and sleep once a file has ended; the writers write one
// second per iteration (each 60 seconds of audio a new take). Time per iteration = cost of one
// second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "modules/midi_files/ug_wave_in.h"
#include "modules/midi_files/ug_wave_player.h"
#include "modules/midi_files/ug_wave_recorder.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/wave_files.h"

namespace {

using tw_test::ModuleTestBench;
using P = ug_wave_in::Pin;

constexpr int kRate = 44100;

// Plays a precomputed second on its output, streaming, over and over.
class LoopSource : public ug_base {
 public:
  explicit LoopSource(std::vector<float> cycle) : cycle_(std::move(cycle)) {}
  ug_base* create() override { return new LoopSource(cycle_); }
  enum Pin : int32_t { PN_OUT, PN_COUNT };
  static const PinTable<PN_COUNT> kPins;
  PinList pinList() const override { return kPins; }
  void open() override {
    ug_base::open();
    setProcess<&LoopSource::processRun>();
    scheduleCallback<&LoopSource::start>(position);
  }

 private:
  void start() { getPlug(0)->transmitState(position, ST_RUN); }
  void processRun(int32_t offset, int32_t count) {
    while (count > 0) {
      const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(cycle_.size() - at_));
      std::memcpy(out_ + offset, cycle_.data() + at_, sizeof(float) * static_cast<size_t>(n));
      at_ = (at_ + static_cast<size_t>(n)) % cycle_.size();
      offset += n;
      count -= n;
    }
  }
  std::vector<float> cycle_;
  size_t at_ = 0;
  float* out_ = nullptr;
};
const PinTable<LoopSource::PN_COUNT> LoopSource::kPins = pin_table<LoopSource::PN_COUNT>({
    pin<&LoopSource::out_>(PN_OUT, u"Out", DR_OUT),
});

std::vector<float> second(const std::function<float(int)>& f) {
  std::vector<float> c(kRate);
  for (int i = 0; i < kRate; ++i) c[static_cast<size_t>(i)] = f(i);
  return c;
}

// Two seconds of noise-like 16-bit sound whose loop covers all but its first 100 frames.
tw_test::Bytes looping_file(int channels) {
  tw_test::WaveSpec s;
  s.channels = static_cast<uint16_t>(channels);
  std::vector<int16_t> v(static_cast<size_t>(2 * kRate * channels));
  uint32_t seed = 1;
  for (auto& x : v) x = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
  s.data = tw_test::pcm16_bytes(v);
  s.loop = true;
  s.loopStart = 100;
  s.loopEnd = 2 * kRate - 1;
  return tw_test::wave_file(s);
}

void BM_WavePlayer(benchmark::State& state, int channels, bool pitchStreams) {
  ModuleTestBench bench(kRate, 128);
  tw_test::write_bytes(bench.host().dataFile("loop.wav"), looping_file(channels));
  auto* m = bench.add(new ug_wave_player);
  bench.setText(0, m, P::PN_FILE_NAME, u"loop");
  if (pitchStreams) {
    auto* s = bench.add(new LoopSource(
        second([](int i) { return 0.5f + 0.05f * std::sin(6.2831855f * 3.0f * i / kRate); })));
    bench.connect(s, 0, m, P::PN_PITCH);
  }
  bench.start();
  bench.run(kRate, 512);
  for (auto _ : state) bench.run(kRate, 512);
  state.counters["asleep"] = bench.isSleeping(m) ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK_CAPTURE(BM_WavePlayer, Mono, 1, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WavePlayer, Stereo, 2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WavePlayer, MonoPitchStreaming, 1, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WavePlayer, StereoPitchStreaming, 2, true)->Unit(benchmark::kMicrosecond);

void BM_WavePlayerAsleep(benchmark::State& state) {
  ModuleTestBench bench(kRate, 128);
  tw_test::WaveSpec s;
  s.data = tw_test::Bytes(2000, 0);
  tw_test::write_bytes(bench.host().dataFile("short.wav"), tw_test::wave_file(s));
  auto* m = bench.add(new ug_wave_player);
  bench.setText(0, m, P::PN_FILE_NAME, u"short");
  bench.start();
  bench.run(kRate, 512);  // plays its 1000 frames and falls asleep
  for (auto _ : state) bench.run(kRate, 512);
  state.counters["asleep"] = bench.isSleeping(m) ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_WavePlayerAsleep)->Unit(benchmark::kMicrosecond);

void BM_WaveRecorder(benchmark::State& state, int channels, bool isFloat) {
  const auto audio = second([](int i) { return 0.5f * std::sin(6.2831855f * 440.0f * i / kRate); });
  std::unique_ptr<ModuleTestBench> bench;
  int seconds = 0;
  auto take = [&] {
    if (bench) bench->root().close();
    bench = std::make_unique<ModuleTestBench>(kRate, 128);
    auto* m = bench->add(new ug_wave_recorder);
    bench->setText(0, m, 2, u"take");
    bench->setEnum(0, m, 3, isFloat ? 1 : 0);
    for (int c = 0; c < channels; ++c) bench->connect(bench->add(new LoopSource(audio)), 0, m, c);
    bench->start();
    seconds = 0;
  };
  take();
  for (auto _ : state) {
    if (++seconds > 60) {
      state.PauseTiming();
      take();
      state.ResumeTiming();
    }
    bench->run(kRate, 512);
  }
  bench->root().close();
  state.SetItemsProcessed(state.iterations() * kRate);
  state.SetBytesProcessed(state.iterations() * kRate * channels * (isFloat ? 4 : 2));
}
BENCHMARK_CAPTURE(BM_WaveRecorder, Mono16, 1, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WaveRecorder, Stereo16, 2, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WaveRecorder, MonoFloat, 1, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WaveRecorder, StereoFloat, 2, true)->Unit(benchmark::kMicrosecond);

}  // namespace
