// WAV file modules: cost of one second of audio (44.1 kHz, host blocks of 512, sub-blocks of
// 128). The players stream a file from the data folder whose loop keeps them playing (mono and
// stereo, static and streaming pitch), and sleep once a file has ended; the writers write one
// second per iteration (each 60 seconds of audio a new take); players stream a 10-minute file, one
// and sixteen at once. Time per iteration = cost of one second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/tone_rig.h"
#include "engine/file_worker.h"
#include "engine/tw_audio_master.h"
#include "modules/midi_files/ug_wave_in.h"
#include "modules/midi_files/ug_wave_player.h"
#include "modules/midi_files/ug_wave_recorder.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/wave_files.h"

namespace {

using tw_test::ModuleTestBench;
using P = ug_wave_in::Pin;

constexpr int kRate = 44100;

// Two seconds of noise-like 16-bit sound whose loop covers all but its first 100 frames.
tw_test::Bytes looping_file(int channels) {
  tw_test::WaveFormat s;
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
    auto* s = bench.add(new tone_bench::LoopSource(tone_bench::cycle(
        kRate, [](int i) { return 0.5f + 0.05f * std::sin(6.2831855f * 3.0f * i / kRate); })));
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

// Players streaming a 10-minute stereo file (106 MB of samples, far above what is held in memory)
// whose loop covers all but its first 100 frames, with the file worker running free as beside a
// host: time per iteration = the audio thread's cost of one second of audio; "worker_ms" is the
// worker's processor time per second of audio; "late" counts the players that said their stream
// could not be read in time.
void BM_WavePlayerStreamsALongFile(benchmark::State& state) {
  static const tw_test::Bytes file = [] {
    tw_test::WaveFormat s;
    s.channels = 2;
    const int frames = 600 * kRate;
    std::vector<int16_t> v(static_cast<size_t>(frames) * 2);
    uint32_t seed = 1;
    for (auto& x : v) x = static_cast<int16_t>((seed = seed * 1664525u + 1013904223u) >> 16);
    s.data = tw_test::pcm16_bytes(v);
    s.loop = true;
    s.loopStart = 100;
    s.loopEnd = static_cast<uint32_t>(frames - 1);
    return tw_test::wave_file(s);
  }();
  const auto players = static_cast<int>(state.range(0));
  ModuleTestBench bench(kRate, 128);
  bench.waitForFilesEachBlock = false;
  tw_test::write_bytes(bench.host().dataFile("long.wav"), file);
  for (int i = 0; i < players; ++i) {
    auto* m = bench.add(new ug_wave_player);
    bench.setText(0, m, P::PN_FILE_NAME, u"long");
  }
  bench.start();
  bench.run(kRate, 512);
  FileWorker& worker = bench.master().fileWorker();
  const double cpuBefore = worker.cpuSeconds();
  for (auto _ : state) bench.run(kRate, 512);
  const double seconds = static_cast<double>(state.iterations());
  state.counters["worker_ms"] = (worker.cpuSeconds() - cpuBefore) * 1000 / seconds;
  size_t late = 0;
  for (const CString& m : bench.host().messages) late += m.find(u"in time") != CString::npos;
  state.counters["late"] = static_cast<double>(late);
  bench.stop();
  state.SetItemsProcessed(state.iterations() * kRate);
}
BENCHMARK(BM_WavePlayerStreamsALongFile)
    ->Arg(1)
    ->Arg(16)
    ->Iterations(120)
    ->Unit(benchmark::kMicrosecond);

void BM_WavePlayerAsleep(benchmark::State& state) {
  ModuleTestBench bench(kRate, 128);
  tw_test::WaveFormat s;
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
  const auto audio = tone_bench::cycle(
      kRate, [](int i) { return 0.5f * std::sin(6.2831855f * 440.0f * i / kRate); });
  std::unique_ptr<ModuleTestBench> bench;
  int seconds = 0;
  auto take = [&] {
    if (bench) bench->root().close();
    bench = std::make_unique<ModuleTestBench>(kRate, 128);
    auto* m = bench->add(new ug_wave_recorder);
    bench->setText(0, m, 2, u"take");
    bench->setEnum(0, m, 3, isFloat ? 1 : 0);
    for (int c = 0; c < channels; ++c)
      bench->connect(bench->add(new tone_bench::LoopSource(audio)), 0, m, c);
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
