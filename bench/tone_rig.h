#pragma once
// The rig of the tone benchmarks: a module on the test bench with looping sources on its
// streaming inputs and sinks on its outputs. Time per iteration = cost of one second of audio
// (44.1 kHz, host blocks of 512, sub-blocks of 128); `asleep` counts 1 when the module sleeps.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/module.h"
#include "tests/support/module_test_bench.h"

namespace tone_bench {

using tw_test::ModuleTestBench;

constexpr int kRate = 44100;

// Plays a precomputed cycle on its output, streaming.
class LoopSource : public ug_base {
 public:
  explicit LoopSource(std::vector<float> cycle) : cycle_(std::move(cycle)) {}
  ug_base* create() override { return new LoopSource(cycle_); }
  enum Pin : int32_t { PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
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
constexpr PinTable<LoopSource::PN_COUNT> LoopSource::pinTable() {
  return pin_table<LoopSource::PN_COUNT>({
      pin<&LoopSource::out_>(PN_OUT, u"Out", DR_OUT),
  });
}
inline PinList LoopSource::pinList() const { return pin_list<&LoopSource::pinTable>(); }

// An audio input that reads nothing: keeps an output connected.
class Sink : public ug_base {
 public:
  ug_base* create() override { return new Sink; }
  enum Pin : int32_t { PN_IN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

 private:
  float* in_ = nullptr;
};
constexpr PinTable<Sink::PN_COUNT> Sink::pinTable() {
  return pin_table<Sink::PN_COUNT>({
      pin<&Sink::in_>(PN_IN, u"In", DR_IN),
  });
}
inline PinList Sink::pinList() const { return pin_list<&Sink::pinTable>(); }

inline std::vector<float> cycle(int length, const std::function<float(int)>& f) {
  std::vector<float> c(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i) c[static_cast<size_t>(i)] = f(i);
  return c;
}

// 300 Hz-ish signal, slow sweeps and a gate square, all looping over one second.
inline std::vector<float> audio() {
  return cycle(kRate, [](int i) {
    return 0.3f * std::sin(2.0f * 3.14159265f * 300.0f * i / kRate) +
           0.1f * std::sin(2.0f * 3.14159265f * 2100.0f * i / kRate);
  });
}
inline std::vector<float> sweep(float lo, float hi) {
  return cycle(kRate, [lo, hi](int i) {
    return lo + (hi - lo) * 0.5f * (1.0f - std::cos(2.0f * 3.14159265f * i / kRate));
  });
}
inline std::vector<float> square(int period, float high) {
  return cycle(kRate, [period, high](int i) { return (i % period) < period / 2 ? high : 0.0f; });
}

struct Rig {
  ModuleTestBench bench{kRate, 128};
  void feed(ug_base* m, int32_t pin, std::vector<float> c) {
    auto* s = bench.add(new LoopSource(std::move(c)));
    bench.connect(s, 0, m, pin);
  }
  void sink(ug_base* m, int32_t pin) { bench.connect(m, pin, bench.add(new Sink), 0); }
};

using Setup = std::function<ug_base*(Rig&)>;

inline void run(benchmark::State& state, const Setup& setup) {
  Rig rig;
  ug_base* m = setup(rig);
  rig.bench.run(2 * kRate, 512);  // settle: static modules fall asleep
  for (auto _ : state) rig.bench.run(kRate, 512);
  state.counters["asleep"] = m && rig.bench.isSleeping(m) ? 1 : 0;
  state.SetItemsProcessed(state.iterations() * kRate);
}

}  // namespace tone_bench

#define TONE_BENCH(name, ...)                                                           \
  void BM_Tone_##name(benchmark::State& state) { tone_bench::run(state, __VA_ARGS__); } \
  BENCHMARK(BM_Tone_##name)->Unit(benchmark::kMicrosecond)
