// The plug-in through its entry, as a host drives it: building an instance from the embedded
// demo project, loading the demo's bank chunk, and a 16-voice patch (saw "Oscillator" -> low-pass
// -> "VCA" with "ADSR", notes retriggered every 250 ms) rendered for 60 s at 44.1 kHz in host
// blocks of 512 frames, with the state-variable filter and with the Moog filter; bursts of host
// parameter changes before each block, on the thread that created the instance and on the
// host's audio thread.
//
// Counters: rtf = seconds of audio per second of processing (real-time factor);
// us_per_voice_s = processing microseconds per voice per second of audio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/host_midi_block.h"
#include "platform/resources.h"
#include "platform/vst/vst_abi.h"
#include "tools/twdemo/demo_project.h"
#include "vst/app_vst.h"
#include "vst/tw_vst.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr int kVoices = 16;
constexpr double kSeconds = 60.0;

intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

// A copy of the bare plug-in with the project stamped in, made once per project.
class ProjectLibrary {
 public:
  explicit ProjectLibrary(const demo::DemoOptions& options) {
    path_ = (std::filesystem::temp_directory_path() /
             ("tw_bench_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++) + ".so"))
                .string();
    std::vector<uint8_t> project = demo::demo_project_bytes(options);
    resources::scramble_project(project);
    std::string error;
    ok_ = resources::stamp_resource(TW_BARE_PLUGIN, path_, resources::kProjectType,
                                    resources::kProjectId, project, &error);
    CTonweaverAppVST::SetProjectLibraryForTesting(path_);
  }
  ~ProjectLibrary() {
    CTonweaverAppVST::SetProjectLibraryForTesting({});
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  bool ok() const { return ok_; }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::string path_;
  bool ok_ = false;
};

void close(vst::AEffect* e) { e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f); }

void BM_InstanceConstruction(benchmark::State& state) {
  ProjectLibrary library{demo::DemoOptions{}};
  if (!library.ok()) {
    state.SkipWithError("cannot stamp the demo project");
    return;
  }
  for (auto _ : state) {
    vst::AEffect* e = tw_vst_create(&host);
    if (!e) {
      state.SkipWithError("no instance");
      return;
    }
    benchmark::DoNotOptimize(e);
    close(e);
  }
}
BENCHMARK(BM_InstanceConstruction)->Unit(benchmark::kMillisecond);

// A host restoring the demo's state: effSetChunk of the bank that effGetChunk gave (128
// program names and the parameters' values).
void BM_SetBankChunk(benchmark::State& state) {
  ProjectLibrary library{demo::DemoOptions{}};
  vst::AEffect* e = library.ok() ? tw_vst_create(&host) : nullptr;
  if (!e) {
    state.SkipWithError("no instance");
    return;
  }
  void* data = nullptr;
  const intptr_t size = e->dispatcher(e, vst::effGetChunk, 0, 0, &data, 0.0f);
  const std::vector<uint8_t> bank(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  for (auto _ : state) {
    const intptr_t taken =
        e->dispatcher(e, vst::effSetChunk, 0, size, const_cast<uint8_t*>(bank.data()), 0.0f);
    benchmark::DoNotOptimize(taken);
  }
  state.counters["bytes"] = static_cast<double>(size);
  close(e);
}
BENCHMARK(BM_SetBankChunk)->Unit(benchmark::kMicrosecond);

// Host MIDI for one block: a note-on and a note-off per voice at most.
using Events = HostMidiBlock<2 * kVoices>;

void BM_SixteenVoices(benchmark::State& state) {
  demo::DemoOptions options;
  options.filter = state.range(0) == 0 ? u"SV Filter" : u"Moog Filter";
  options.polyphony = kVoices;
  ProjectLibrary library{options};
  vst::AEffect* e = library.ok() ? tw_vst_create(&host) : nullptr;
  if (!e) {
    state.SkipWithError("no instance");
    return;
  }
  e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  e->dispatcher(e, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
  e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  Events events;
  const int64_t total = static_cast<int64_t>(kSeconds * kRate);
  const int64_t period = kRate / 4;  // 250 ms
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int64_t done = 0; done < total; done += kBlock) {
      events.clear();
      // Retrigger all sixteen keys when a 250 ms boundary falls into this block.
      const int64_t next = (done + period - 1) / period * period;
      if (next < done + kBlock) {
        const auto delta = static_cast<int32_t>(next - done);
        for (int k = 0; k < kVoices; ++k) {
          const auto key = static_cast<uint8_t>(48 + k);
          if (next > 0) events.add(delta, 0x80, key, 0);
          events.add(delta, 0x90, key, 100);
        }
      }
      if (events.count()) e->dispatcher(e, vst::effProcessEvents, 0, 0, events.finish(), 0.0f);
      e->processReplacing(e, nullptr, outputs, kBlock);
      benchmark::ClobberMemory();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double audio = kSeconds * static_cast<double>(state.iterations());
  state.counters["rtf"] = audio / seconds;
  state.counters["us_per_voice_s"] = seconds * 1e6 / (audio * kVoices);
  e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
  close(e);
}
BENCHMARK(BM_SixteenVoices)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("moog")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// An instance built and closed on a thread of its own, which otherwise waits: the benchmark's
// thread is then another host thread (an audio thread once it has played a block). The
// creating thread stays alive while the instance lives, so that no other thread takes its id.
class InstanceOnOwnThread {
 public:
  InstanceOnOwnThread() {
    thread_ = std::thread([this] {
      vst::AEffect* e = tw_vst_create(&host);
      std::unique_lock<std::mutex> lock(mutex_);
      effect_ = e;
      built_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return closing_; });
      if (e) close(e);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return built_; });
  }
  ~InstanceOnOwnThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  vst::AEffect* effect() const { return effect_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool built_ = false;
  bool closing_ = false;
  vst::AEffect* effect_ = nullptr;
  std::thread thread_;
};

// A host that automates: `state.range(0)` setParameter calls (values moving, parameters in
// turn) through the plug-in's entry before each block of 512 frames of the demo, from the
// thread that created the instance (`state.range(1)` 0) or from the host's audio thread (1, a
// thread that has played blocks; the creating thread waits meanwhile). A burst of 0 calls is the
// block alone (the demo without notes: next to nothing). Time per block with its burst.
void BM_SetParameterBurst(benchmark::State& state) {
  const auto calls = static_cast<int32_t>(state.range(0));
  const bool audioThread = state.range(1) != 0;
  ProjectLibrary library{demo::DemoOptions{}};
  if (!library.ok()) {
    state.SkipWithError("cannot stamp the demo project");
    return;
  }
  std::unique_ptr<InstanceOnOwnThread> elsewhere;
  vst::AEffect* e = nullptr;
  if (audioThread) {
    elsewhere = std::make_unique<InstanceOnOwnThread>();
    e = elsewhere->effect();
  } else {
    e = tw_vst_create(&host);
  }
  if (!e || e->numParams <= 0) {
    if (e && !audioThread) close(e);
    state.SkipWithError("no instance with parameters");
    return;
  }
  e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  e->dispatcher(e, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
  e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
  std::vector<float> left(kBlock), right(kBlock);
  float* outputs[2] = {left.data(), right.data()};
  // The first block makes another thread an audio thread (the creating thread stays what it is).
  e->processReplacing(e, nullptr, outputs, kBlock);
  const int32_t params = e->numParams;
  int32_t step = 0;
  for (auto _ : state) {
    for (int32_t k = 0; k < calls; ++k) {
      // A new value every call: on the creating thread an unchanged value changes nothing.
      step = (step + 1) % 1009;
      e->setParameter(e, k % params, static_cast<float>(step) / 1008.0f);
    }
    e->processReplacing(e, nullptr, outputs, kBlock);
    benchmark::ClobberMemory();
  }
  // The instance on its own thread is suspended and closed there.
  if (!audioThread) {
    e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    close(e);
  }
}
BENCHMARK(BM_SetParameterBurst)
    ->ArgsProduct({{0, 1000}, {0, 1}})
    ->ArgNames({"calls", "audio_thread"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
