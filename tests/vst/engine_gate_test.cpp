// The gate between one instance's threads and its engine, driven alone: an audio thread running
// blocks, host threads queueing changes, and the GUI side (the GUI thread and an idle pass on
// another thread, both under the GUI-side lock) closing, rebuilding and opening meanwhile.
// Also built and run under ThreadSanitizer (tests_shell_threads, a stage of test.sh), which
// sees any engine used while the GUI side deletes it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/tw_audio_master.h"
#include "platform/text.h"
#include "platform/user_message.h"
#include "tests/support/engine_test_host.h"
#include "vst/engine_gate.h"
#include "vst/gui_lock.h"

namespace {

// One host change made off the GUI thread: queued into the published engine's ring, or kept
// for the GUI side; applied once each time it is made, by a block or by the GUI side. Its host
// thread makes it again once it has been applied.
class Change : public QueuedParameter {
 public:
  enum State : int { kUnmade, kQueued, kKept, kApplied };
  void applyOnAudioThread(TwAudioMaster*) override { apply(); }
  void apply() {
    state.store(kApplied);
    applied.fetch_add(1);
  }
  std::atomic<int> state{kUnmade};
  std::atomic<int> made{0};
  std::atomic<int> applied{0};
};

// One instance's side of the gate, used as the plug-in object uses it.
struct Instance {
  explicit Instance(size_t changeCount = 0) : changes(changeCount) {}

  // Room for every change at once: a change is kept only for want of an engine.
  void build() { engine = std::make_unique<TwAudioMaster>(host, static_cast<uint32_t>(8192)); }

  // A host thread: a change off the GUI thread. A call that found no engine ends before the
  // next open returns (opens counts those), so the GUI side's next look sees what it kept.
  void make(Change& c) {
    c.made.fetch_add(1);
    const EngineGate::RingUse use(gate);
    TwAudioMaster* e = use.engine();
    const int opensSeen = opens.load();
    std::this_thread::yield();  // as a host thread put off inside its call
    if (e) {
      c.state.store(Change::kQueued);
      if (e->queueParameter(&c)) return;
    } else if (opens.load() != opensSeen) {
      callsOutlivingOpen.fetch_add(1);
    }
    c.state.store(Change::kKept);
  }

  // The audio thread: one host block; true when it ran the engine.
  bool block() {
    const EngineGate::Block b(gate);
    if (!b.running()) return false;
    if (!engine) {
      ++blocksWithoutEngine;
      return false;
    }
    engine->process(16);
    return true;
  }

  // The GUI side, the lock held: kept changes join the published engine's ring; without one,
  // what waits in the ring of the engine withdrawn last comes back once that is due, and every
  // kept change is applied here.
  void handOver() {
    if (TwAudioMaster* e = gate.published()) {
      for (Change& c : changes) {
        if (c.state.load() != Change::kKept) continue;
        c.state.store(Change::kQueued);
        if (!e->queueParameter(&c)) c.state.store(Change::kKept);
      }
      return;
    }
    if (gate.takeBackDue(engine != nullptr)) {
      ++takeBacks;
      if (engine) {
        while (QueuedParameter* p = engine->takeQueuedParameter())
          static_cast<Change*>(p)->state.store(Change::kKept);
      } else {
        for (Change& c : changes)
          if (c.state.load() == Change::kQueued) c.state.store(Change::kKept);
      }
    }
    for (Change& c : changes)
      if (c.state.load() == Change::kKept) c.apply();
  }

  // The GUI side, the lock held, after close: hands over until what waited in the ring has
  // been taken back (`before`: the take backs before close). That waits for a moment with no
  // block inside (blocks keep starting, and leave the engine alone); the idle pass may have
  // done it while close waited.
  void handOverUntilTakenBack(int before) {
    while (takeBacks == before) {
      handOver();
      std::this_thread::yield();
    }
  }

  int countIn(Change::State state) const {
    int n = 0;
    for (const Change& c : changes) n += c.state.load() == state ? 1 : 0;
    return n;
  }

  GuiLock lock;
  EngineGate gate{lock};
  tw_test::TestEngineHost host;
  std::vector<Change> changes;
  // GUI side; blocks use it while the gate is open. Goes before the changes its ring holds.
  std::unique_ptr<TwAudioMaster> engine;
  std::atomic<int> blocksWithoutEngine{0};
  // Opens returned so far (the GUI thread counts them), and calls that found no engine still
  // inside when one returned.
  std::atomic<int> opens{0};
  std::atomic<int> callsOutlivingOpen{0};
  // GUI side: how often what waited in a withdrawn engine's ring was taken back.
  int takeBacks = 0;
};

// Blocks run all the time, two host threads make changes all the time (each again once it
// has been applied), an idle pass on another thread hands them over, and the GUI thread closes
// the gate (as resume and suspend), deletes and builds the engine, and opens it again, each
// time once a block has run in the engine. No engine is used after it went (the sanitizers see
// that), nothing waits in a ring once the gate is closed, nothing is kept once it is open
// again, and every change is applied exactly as often as it was made.
TEST(EngineGate, BlocksHostThreadsAndTheGuiSideMeetOnlyThroughTheGate) {
  // Far fewer than the ring holds: a change is kept only for want of an engine.
  constexpr size_t kPerHostThread = 256;
  constexpr int kCycles = 60;
  Instance inst(2 * kPerHostThread);
  user_message::Capture capture;  // a close that gives up under load shows its timeout
  std::atomic<bool> stop{false};
  std::atomic<bool> hostThreadsStop{false};
  std::atomic<int> blocksRun{0};

  std::thread audio([&] {
    while (!stop.load()) {
      if (inst.block()) {
        blocksRun.fetch_add(1);
      } else {
        std::this_thread::yield();
      }
    }
  });
  auto hostThread = [&](size_t first) {
    while (!hostThreadsStop.load()) {
      for (size_t i = first; i < first + kPerHostThread; ++i) {
        Change& c = inst.changes[i];
        const int state = c.state.load();
        if (state != Change::kUnmade && state != Change::kApplied) continue;
        inst.make(c);
        std::this_thread::yield();  // outside a call as long as inside: the gate's waits end
      }
    }
  };
  std::thread host1(hostThread, 0);
  std::thread host2(hostThread, kPerHostThread);
  std::thread idle([&] {
    while (!stop.load()) {
      {
        std::lock_guard<GuiLock> guard(inst.lock);
        inst.handOver();
      }
      std::this_thread::yield();
    }
  });

  for (int cycle = 0; cycle < kCycles; ++cycle) {
    std::lock_guard<GuiLock> guard(inst.lock);
    const EngineGate::Change change(inst.gate);
    const int takeBacks = inst.takeBacks;
    const bool resume = cycle % 2 == 0;
    const bool gave_up =
        !inst.gate.close(resume ? EngineGate::Closing::resume : EngineGate::Closing::suspend);
    // A block that outlasted the bound: the engine is left alone until it has ended.
    if (gave_up) inst.gate.waitForBlockEnd();
    EXPECT_FALSE(inst.gate.running());
    EXPECT_EQ(inst.gate.published(), nullptr);
    if (HasFailure()) break;
    // Every third cycle the engine goes before the GUI side takes back what waits in its ring.
    if (cycle % 3 == 0) inst.engine.reset();
    inst.handOverUntilTakenBack(takeBacks);
    EXPECT_EQ(inst.countIn(Change::kQueued), 0) << "cycle " << cycle;
    if (HasFailure()) break;
    if (resume) inst.engine.reset();
    if (!inst.engine) inst.build();
    inst.gate.open(inst.engine.get());
    inst.opens.fetch_add(1);
    EXPECT_EQ(inst.gate.published(), inst.engine.get());
    inst.handOver();
    EXPECT_EQ(inst.countIn(Change::kKept), 0) << "cycle " << cycle;
    if (HasFailure()) break;
    // The next close meets blocks running in this engine.
    const int before = blocksRun.load();
    GuiLockRelease release(inst.lock);
    while (blocksRun.load() == before) std::this_thread::yield();
  }
  hostThreadsStop = true;
  host1.join();
  host2.join();
  {
    std::lock_guard<GuiLock> guard(inst.lock);
    const EngineGate::Change change(inst.gate);
    const int takeBacks = inst.takeBacks;
    if (!inst.gate.close(EngineGate::Closing::suspend)) inst.gate.waitForBlockEnd();
    inst.handOverUntilTakenBack(takeBacks);
  }
  stop = true;
  audio.join();
  idle.join();
  EXPECT_EQ(inst.blocksWithoutEngine.load(), 0);
  EXPECT_EQ(inst.callsOutlivingOpen.load(), 0);
  for (size_t i = 0; i < inst.changes.size(); ++i) {
    ASSERT_GT(inst.changes[i].made.load(), 0) << "change " << i;
    ASSERT_EQ(inst.changes[i].applied.load(), inst.changes[i].made.load()) << "change " << i;
    ASSERT_EQ(inst.changes[i].state.load(), Change::kApplied) << "change " << i;
  }
}

// A block that does not end: close gives up after its bound with its own message and says so;
// the gate stays closed, and the ring is the GUI side's to take back only once the block has
// ended (or the engine has gone). A later close, no block running, returns at once.
TEST(EngineGate, ABlockThatDoesNotEndMakesCloseGiveUpWithItsMessage) {
  struct Case {
    EngineGate::Closing why;
    const char16_t* text;
  };
  for (const Case& c : {Case{EngineGate::Closing::resume, u"Timeout during resume()"},
                        Case{EngineGate::Closing::suspend, u"Timeout during suspend()"}}) {
    SCOPED_TRACE(text::to_utf8(c.text));
    Instance inst;
    inst.build();
    EXPECT_FALSE(inst.gate.takeBackDue(true));  // nothing was withdrawn yet
    inst.gate.open(inst.engine.get());
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::thread audio([&] {
      const EngineGate::Block block(inst.gate);
      entered = true;
      while (!release.load()) std::this_thread::yield();
    });
    while (!entered.load()) std::this_thread::yield();
    user_message::Capture capture;
    {
      std::lock_guard<GuiLock> guard(inst.lock);
      EXPECT_FALSE(inst.gate.close(c.why));
      EXPECT_TRUE(inst.lock.heldByCaller());
    }
    EXPECT_EQ(capture.texts(), std::vector<CString>{c.text});
    EXPECT_FALSE(inst.gate.running());
    EXPECT_EQ(inst.gate.published(), nullptr);
    EXPECT_TRUE(inst.gate.blockRunning());
    EXPECT_FALSE(inst.gate.takeBackDue(true));
    release = true;
    audio.join();
    EXPECT_FALSE(inst.gate.blockRunning());
    EXPECT_TRUE(inst.gate.takeBackDue(true));
    EXPECT_FALSE(inst.gate.takeBackDue(true));  // once per close
    EXPECT_TRUE(inst.gate.close(c.why));
    EXPECT_EQ(capture.texts().size(), 1u);
    EXPECT_TRUE(inst.gate.takeBackDue(false));
    // While open, nothing is due (blocks may run in the engine).
    inst.gate.close(c.why);
    inst.gate.open(inst.engine.get());
    EXPECT_FALSE(inst.gate.takeBackDue(true));
  }
}

// Blocks that follow each other without a gap: one that starts after close finds the gate
// closed and leaves the engine alone, so the ring is the GUI side's to take back at once, even
// while such a block is inside (a resume looks once before it builds the engine again).
TEST(EngineGate, ABlockStartedAfterCloseDoesNotHoldUpTheTakeBack) {
  Instance inst;
  inst.build();
  {
    std::lock_guard<GuiLock> guard(inst.lock);
    const EngineGate::Change change(inst.gate);
    inst.gate.open(inst.engine.get());
    ASSERT_TRUE(inst.gate.close(EngineGate::Closing::resume));
  }
  std::atomic<bool> entered{false}, release{false}, ranEngine{true};
  std::thread audio([&] {
    const EngineGate::Block block(inst.gate);
    ranEngine = block.running();
    entered = true;
    while (!release.load()) std::this_thread::yield();
  });
  while (!entered.load()) std::this_thread::yield();
  EXPECT_FALSE(ranEngine.load());
  EXPECT_TRUE(inst.gate.blockRunning());
  {
    std::lock_guard<GuiLock> guard(inst.lock);
    EXPECT_TRUE(inst.gate.takeBackDue(true));
    EXPECT_FALSE(inst.gate.takeBackDue(true));  // once per close
  }
  release = true;
  audio.join();
}

// Changes of state take turns whatever threads make them. A change that waits for a block lets
// go of the GUI-side lock but keeps its turn; meanwhile another thread's trying change does not
// get one, and its waiting change waits with the lock let go of, so that the first can take the
// lock back and end; then it has its turn. Changes on one thread nest.
TEST(EngineGate, ChangesTakeTurnsAndWaitWithTheLockLetGo) {
  Instance inst;
  inst.build();
  {
    std::lock_guard<GuiLock> guard(inst.lock);
    const EngineGate::Change change(inst.gate);
    inst.gate.open(inst.engine.get());
  }
  std::atomic<bool> entered{false}, release{false};
  std::thread audio([&] {
    const EngineGate::Block block(inst.gate);
    entered = true;
    while (!release.load()) std::this_thread::yield();
  });
  while (!entered.load()) std::this_thread::yield();

  std::atomic<bool> firstEnded{false}, secondStarted{false};
  std::atomic<bool> secondSawFirstEnded{false}, secondGotTurnByTrying{true};
  std::thread first([&] {
    std::lock_guard<GuiLock> guard(inst.lock);
    const EngineGate::Change change(inst.gate);
    const EngineGate::Change nested(inst.gate, std::try_to_lock);
    EXPECT_TRUE(nested.held());
    EXPECT_TRUE(inst.gate.close(EngineGate::Closing::resume));
    EXPECT_TRUE(inst.lock.heldByCaller());
    inst.gate.open(inst.engine.get());
    firstEnded = true;
  });
  // The first change waits for the block, the lock let go of.
  while (inst.gate.running()) std::this_thread::yield();
  std::thread second([&] {
    std::lock_guard<GuiLock> guard(inst.lock);
    secondGotTurnByTrying = EngineGate::Change(inst.gate, std::try_to_lock).held();
    secondStarted = true;
    const EngineGate::Change change(inst.gate);
    EXPECT_TRUE(inst.lock.heldByCaller());
    secondSawFirstEnded = firstEnded.load();
  });
  // Once the second thread has started its change, the lock is free only while it waits for
  // its turn (it held the lock until then, and holds it again once it has the turn).
  while (!secondStarted.load() || !inst.lock.try_lock()) std::this_thread::yield();
  inst.lock.unlock();
  release = true;
  audio.join();
  first.join();
  second.join();
  EXPECT_FALSE(secondGotTurnByTrying.load());
  EXPECT_TRUE(secondSawFirstEnded.load());
}

// The destruction's wait has no limit and lets go of every level of the GUI-side lock
// meanwhile: a block that ends only once its thread got the lock ends, and the wait with it.
TEST(EngineGate, TheWaitForABlockToEndLetsGoOfTheLock) {
  Instance inst;
  inst.lock.lock();
  inst.lock.lock();  // nested entries
  std::atomic<bool> entered{false};
  std::thread audio([&] {
    const EngineGate::Block block(inst.gate);
    entered = true;
    std::lock_guard<GuiLock> guard(inst.lock);
  });
  while (!entered.load()) std::this_thread::yield();
  inst.gate.waitForBlockEnd();
  EXPECT_FALSE(inst.gate.blockRunning());
  EXPECT_TRUE(inst.lock.heldByCaller());
  inst.lock.unlock();
  inst.lock.unlock();
  audio.join();
  EXPECT_FALSE(inst.lock.heldByCaller());
}

}  // namespace
