// The pending-parameter ring: several writer threads, one audio thread draining it.
// Also built and run under ThreadSanitizer (tests_concurrency, a stage of test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/parameter_ring.h"
#include "engine/tw_audio_master.h"
#include "tests/support/engine_test_host.h"

namespace {

// A host parameter as the patch layer makes it: it queues itself at most once until applied.
class HostParameter : public QueuedParameter {
 public:
  void set(TwAudioMaster& m, int v) {
    value.store(v, std::memory_order_relaxed);
    bool expected = false;
    if (pending.compare_exchange_strong(expected, true)) {
      if (!m.queueParameter(this)) pending = false;
    }
  }
  void applyOnAudioThread(TwAudioMaster*) override {
    // Cleared before the value is read, so a later change queues the object again.
    pending.store(false);
    applied.fetch_add(1, std::memory_order_relaxed);
    last = value.load(std::memory_order_relaxed);
  }
  std::atomic<int> value{0};
  std::atomic<bool> pending{false};
  std::atomic<int> applied{0};
  int last = -1;
};

TEST(ParameterRing, TwoWritersAndTheAudioThreadLoseNothingAndDuplicateNothing) {
  tw_test::TestEngineHost host;
  TwAudioMaster master(host, 4096);
  // Each writer owns its own parameters; every set is a distinct object, so each must be applied
  // exactly once per queueing.
  constexpr int kPerWriter = 2000;
  std::vector<HostParameter> params(2 * kPerWriter);
  std::atomic<bool> go{false};
  std::atomic<int> writersDone{0};
  auto writer = [&](int first) {
    while (!go.load()) {}
    for (int i = 0; i < kPerWriter; ++i) params[first + i].set(master, first + i);
    writersDone.fetch_add(1);
  };
  std::thread w1(writer, 0);
  std::thread w2(writer, kPerWriter);
  std::thread audio([&] {
    while (!go.load()) {}
    while (writersDone.load() < 2) master.process(32);
    master.process(32);
    master.process(32);
  });
  go = true;
  w1.join();
  w2.join();
  audio.join();
  for (int i = 0; i < 2 * kPerWriter; ++i) {
    ASSERT_EQ(params[i].applied.load(), 1) << i;
    EXPECT_EQ(params[i].last, i);
    EXPECT_FALSE(params[i].pending.load());
  }
  EXPECT_EQ(master.parameterRing().rejectedCount(), 0u);
}

TEST(ParameterRing, RepeatedChangesOfOneParameterApplyTheNewestValue) {
  tw_test::TestEngineHost host;
  TwAudioMaster master(host);
  HostParameter p;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 1; i <= 20000; ++i) p.set(master, i);
    stop = true;
  });
  while (!stop.load()) master.process(16);
  master.process(16);
  writer.join();
  master.process(16);
  EXPECT_EQ(p.last, 20000);
  EXPECT_GE(p.applied.load(), 1);
}

class Counting : public QueuedParameter {
 public:
  void applyOnAudioThread(TwAudioMaster*) override { ++n; }
  int n = 0;
};

TEST(ParameterRing, AFullRingRefusesRatherThanOverwriting) {
  PendingParameterRing ring(4);
  std::vector<Counting> p(6);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.push(&p[i]));
  EXPECT_FALSE(ring.push(&p[4]));
  EXPECT_EQ(ring.rejectedCount(), 1u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ring.pop(), &p[i]);
  EXPECT_EQ(ring.pop(), nullptr);
  EXPECT_TRUE(ring.push(&p[5]));
  EXPECT_EQ(ring.pop(), &p[5]);
}

}  // namespace
