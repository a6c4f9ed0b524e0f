// Engine benchmarks: cost of streaming against sleeping modules, event insertion, and the
// sub-block split of host blocks.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "tests/support/engine_test_host.h"
#include "tests/support/module_test_bench.h"
#include "tests/support/test_modules.h"

namespace {

using tw_test::ModuleTestBench;
using tw_test::ug_test_copy;
using tw_test::ug_test_ramp;

// One second of audio at 44.1 kHz through N copy modules, in host blocks of 512 (sub-blocks of
// 128). Streaming: every copy follows a free-running ramp. Static: every copy holds a default
// value, so after one sub-block it sleeps.
void run_modules(benchmark::State& state, bool streaming) {
  const int n = static_cast<int>(state.range(0));
  ModuleTestBench bench(44100, 128);
  ug_base* ramp = streaming ? bench.add(new ug_test_ramp) : nullptr;
  for (int i = 0; i < n; ++i) {
    auto* c = bench.add(new ug_test_copy);
    if (ramp) bench.connect(ramp, 0, c, 0);
  }
  bench.run(44100, 512);  // settle: static modules fall asleep
  const uint64_t growthsBefore = bench.master().eventPool().growthCount();
  for (auto _ : state) bench.run(44100, 512);
  state.counters["modules"] = n;
  state.counters["pool_growths"] =
      static_cast<double>(bench.master().eventPool().growthCount() - growthsBefore);
  state.SetItemsProcessed(state.iterations() * 44100);
}

void BM_StreamingModulesOneSecond(benchmark::State& state) { run_modules(state, true); }
void BM_StaticModulesOneSecond(benchmark::State& state) { run_modules(state, false); }
BENCHMARK(BM_StreamingModulesOneSecond)->Arg(1)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticModulesOneSecond)->Arg(1)->Arg(16)->Arg(128)->Unit(benchmark::kMicrosecond);

// A module that does nothing, as an event receiver and as the driver's only active module.
class Idle : public ug_base {
 public:
  ug_base* create() override { return new Idle; }
};

void insert_events(benchmark::State& state, bool reversed) {
  const int n = static_cast<int>(state.range(0));
  tw_test::TestEngineHost host;
  TwAudioMaster master(host);
  master.eventPool().reserve(static_cast<size_t>(n) + 16, 16);
  Idle m;
  m.master = &master;
  for (auto _ : state) {
    for (int i = 0; i < n; ++i) {
      const uint32_t t = reversed ? static_cast<uint32_t>(n - i) : static_cast<uint32_t>(i);
      m.addEvent(master.eventPool().allocate(t, UET_UI_NOTIFY, i), false);
    }
    m.deleteAllEvents();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_EventInsertInOrder(benchmark::State& state) { insert_events(state, false); }
void BM_EventInsertReversed(benchmark::State& state) { insert_events(state, true); }
BENCHMARK(BM_EventInsertInOrder)->Arg(16)->Arg(256);
BENCHMARK(BM_EventInsertReversed)->Arg(16)->Arg(256);

// The driver's split of one host block into pieces on the sub-block grid.
void BM_SubBlockSplit(benchmark::State& state) {
  const int32_t hostBlock = static_cast<int32_t>(state.range(0));
  tw_test::TestEngineHost host;
  TwAudioMaster master(host);
  master.subBlockSize = static_cast<int32_t>(state.range(1));
  Idle m;
  m.master = &master;
  m.sortOrder = 0;
  master.activate(&m);
  for (auto _ : state) master.process(hostBlock);
  master.deactivate(&m);
  state.SetItemsProcessed(state.iterations() * hostBlock);
}
BENCHMARK(BM_SubBlockSplit)->ArgsProduct({{64, 441, 1024}, {32, 64, 128}});

}  // namespace
