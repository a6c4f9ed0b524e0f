// Engine driver: sub-block size, the sub-block grid, the active list, notifications, handles
// and host time.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "tests/support/engine_test_host.h"

namespace {

using tw_test::TestEngineHost;

TEST(SubBlockSize, FollowsTheHostBlockSize) {
  const std::pair<int32_t, int32_t> cases[] = {{64, 64},    {95, 95},   {96, 96},    {128, 128},
                                               {256, 128},  {441, 63},  {480, 96},   {512, 128},
                                               {1000, 100}, {1023, 93}, {1024, 128}, {2048, 128},
                                               {0, 1},      {-5, 1},    {1, 1}};
  for (auto [host, sub] : cases) {
    EXPECT_EQ(TwAudioMaster::choose_sub_block_size(host), sub) << "host block " << host;
  }
}

// Records (clock at start of piece, buffer offset, count) of every piece.
class PieceLog : public ug_base {
 public:
  PieceLog() { setProcess<&PieceLog::run>(); }
  ug_base* create() override { return new PieceLog; }
  struct Piece {
    uint32_t start;
    int32_t offset;
    int32_t count;
  };
  std::vector<Piece> pieces;

 private:
  void run(int32_t offset, int32_t count) { pieces.push_back({position, offset, count}); }
};

class DriverTest : public ::testing::Test {
 protected:
  DriverTest() : master(host) {}
  void join(ug_base& m, int32_t order) {
    m.master = &master;
    m.sortOrder = order;
    master.activate(&m);
  }
  TestEngineHost host;
  TwAudioMaster master;
};

TEST_F(DriverTest, GridRunsOnAcrossHostBlocks) {
  PieceLog m;
  join(m, 0);
  master.subBlockSize = 128;
  for (int i = 0; i < 4; ++i) master.process(100);
  const std::vector<std::vector<int32_t>> want = {{0, 0, 100},   {100, 100, 28}, {128, 0, 72},
                                                  {200, 72, 56}, {256, 0, 44},   {300, 44, 84},
                                                  {384, 0, 16}};
  ASSERT_EQ(m.pieces.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(m.pieces[i].start, static_cast<uint32_t>(want[i][0])) << i;
    EXPECT_EQ(m.pieces[i].offset, want[i][1]) << i;
    EXPECT_EQ(m.pieces[i].count, want[i][2]) << i;
  }
  EXPECT_EQ(master.clock, 400u);
  master.deactivate(&m);
}

TEST_F(DriverTest, BlockSizeChoiceForEveryHostBlockKeepsTheGrid) {
  // The grid does not depend on how the host cuts its blocks.
  for (int32_t host_block : {64, 441, 1024, 7, 1}) {
    TwAudioMaster d(host);
    PieceLog m;
    m.master = &d;
    m.sortOrder = 0;
    d.chooseBlockSize(1024);  // 128
    d.activate(&m);
    int32_t left = 4096;
    while (left > 0) {
      const int32_t n = std::min(left, host_block);
      d.process(n);
      left -= n;
    }
    uint32_t expect = 0;
    for (const auto& p : m.pieces) {
      EXPECT_EQ(p.start, expect);
      EXPECT_EQ(p.offset, static_cast<int32_t>(p.start % 128));
      EXPECT_LE(p.offset + p.count, 128);
      expect += p.count;
    }
    EXPECT_EQ(expect, 4096u);
    d.deactivate(&m);
  }
}

TEST_F(DriverTest, ZeroSampleBlocksAndZeroHostBlockSizeAreHarmless) {
  PieceLog m;
  join(m, 0);
  master.chooseBlockSize(0);
  EXPECT_EQ(master.subBlockSize, 1);
  master.process(0);
  master.process(-3);
  EXPECT_TRUE(m.pieces.empty());
  master.process(3);
  EXPECT_EQ(m.pieces.size(), 3u);
  master.deactivate(&m);
}

TEST_F(DriverTest, ActiveListRunsInDescendingSortOrder) {
  PieceLog a, b, c;
  join(b, 4);
  join(c, 0);
  join(a, 8);
  std::vector<EventProcessor*> seen;
  for (EventProcessor* p = master.activeListHead(); p; p = p->activeNext) seen.push_back(p);
  EXPECT_EQ(seen, (std::vector<EventProcessor*>{&a, &b, &c}));
  master.deactivate(&b);
  master.deactivate(&b);  // not linked: unchanged
  seen.clear();
  for (EventProcessor* p = master.activeListHead(); p; p = p->activeNext) seen.push_back(p);
  EXPECT_EQ(seen, (std::vector<EventProcessor*>{&a, &c}));
  master.deactivate(&a);
  master.deactivate(&c);
}

// Modules of an attached graph leave and join the active list in a random order (the order
// index of the graph, negative orders like a probe's, and an order above the index): the list
// always equals a plain model where a module joins behind every module of its own order or
// higher.
TEST_F(DriverTest, ActiveListKeepsItsOrderThroughJoinsAndLeaves) {
  ug_container root;
  root.master = &master;
  root.sortOrder = 100;
  std::vector<PieceLog*> modules;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int i = 0; i < 300; ++i) {
    auto* m = new PieceLog;
    m->sortOrder = static_cast<int32_t>(next(44)) - 3;
    root.addModule(m);
    modules.push_back(m);
  }
  master.attachMainContainer(&root);

  std::vector<EventProcessor*> model;
  auto modelJoin = [&model](EventProcessor* x) {
    auto at = model.begin();
    while (at != model.end() && (*at)->sortOrder >= x->sortOrder) ++at;
    model.insert(at, x);
  };
  // Opening joined the container, then its modules in the order they were added.
  modelJoin(&root);
  for (PieceLog* m : modules) modelJoin(m);
  std::vector<EventProcessor*> seen;
  for (EventProcessor* p = master.activeListHead(); p; p = p->activeNext) seen.push_back(p);
  ASSERT_EQ(seen, model);

  PieceLog above;
  above.master = &master;
  above.sortOrder = 5000;
  std::vector<EventProcessor*> all(modules.begin(), modules.end());
  all.push_back(&above);
  for (int step = 0; step < 4000; ++step) {
    EventProcessor* x = all[next(static_cast<uint32_t>(all.size()))];
    if (x->inActiveList) {
      master.deactivate(x);
      model.erase(std::find(model.begin(), model.end(), x));
    } else {
      master.activate(x);
      modelJoin(x);
    }
    seen.clear();
    for (EventProcessor* p = master.activeListHead(); p; p = p->activeNext) seen.push_back(p);
    ASSERT_EQ(seen, model) << "step " << step;
  }
  master.deactivate(&above);
}

// While it runs, pokes a sleeping module with a notification stamped 5 samples into the piece.
class Poker : public ug_base {
 public:
  Poker() { setProcess<&Poker::run>(); }
  ug_base* create() override { return new Poker; }
  ug_base* target = nullptr;

 private:
  void run(int32_t, int32_t) {
    if (!target) return;
    target->addEvent(master->eventPool().allocate(position + 5, UET_UI_NOTIFY, 1, 0));
    target = nullptr;
  }
};

class NotifyLog : public ug_base {
 public:
  NotifyLog() { setProcess<&NotifyLog::run>(); }
  ug_base* create() override { return new NotifyLog; }
  void onUiNotify(int32_t code, int32_t value) override { at.push_back(position); }
  std::vector<uint32_t> at;
  int32_t samples = 0;

 private:
  void run(int32_t, int32_t count) { samples += count; }
};

TEST_F(DriverTest, WokenModuleDownstreamRunsTheRestOfThePieceOnTime) {
  Poker poker;
  NotifyLog target;
  join(poker, 10);
  target.master = &master;
  target.sortOrder = 0;
  target.sleeping = 1;
  master.subBlockSize = 64;
  master.process(64);  // clock 64
  poker.target = &target;
  master.process(64);
  ASSERT_EQ(target.at.size(), 1u);
  EXPECT_EQ(target.at[0], 69u);   // at its own sample inside the piece
  EXPECT_EQ(target.samples, 64);  // ran the whole piece it joined
  EXPECT_EQ(target.position, 128u);
  master.deactivate(&poker);
  master.deactivate(&target);
}

TEST_F(DriverTest, WokenModuleUpstreamStartsWithTheNextPiece) {
  Poker poker;
  NotifyLog target;
  join(poker, 0);
  target.master = &master;
  target.sortOrder = 10;  // runs before the poker: the piece has already passed it
  target.sleeping = 1;
  master.subBlockSize = 64;
  master.process(64);
  poker.target = &target;
  master.process(64);
  EXPECT_TRUE(target.at.empty());
  EXPECT_EQ(target.position, 128u);
  EXPECT_EQ(target.samples, 0);
  master.process(64);
  ASSERT_EQ(target.at.size(), 1u);
  EXPECT_EQ(target.at[0], 128u);  // the overdue event takes effect at the start of its next piece
  EXPECT_EQ(target.samples, 64);
  master.deactivate(&poker);
  master.deactivate(&target);
}

TEST_F(DriverTest, NotificationsImmediateWhileStoppedEventAtPieceEndWhileRunning) {
  NotifyLog m;
  join(m, 0);
  master.registerAnonymous(&m);
  master.queueUiNotify(&m, 1, 0);
  master.serviceQueues();
  ASSERT_EQ(m.at.size(), 1u);  // stopped: at once
  m.at.clear();
  master.running = 1;
  master.process(64);
  master.queueUiNotify(&m, 1, 0);
  master.serviceQueues();
  EXPECT_TRUE(m.at.empty());
  EXPECT_EQ(m.firstEvent()->timeStamp, master.pieceEnd);
  master.process(64);
  ASSERT_EQ(m.at.size(), 1u);
  EXPECT_EQ(m.at[0], 64u);
  master.deactivate(&m);
}

TEST_F(DriverTest, UnregisteredHandleIsDroppedAndLaterNotificationsStillArrive) {
  NotifyLog a, b;
  join(a, 0);
  join(b, 0);
  master.registerAnonymous(&a);
  EXPECT_EQ(a.handle, -20);
  master.registerAnonymous(&b);
  EXPECT_EQ(b.handle, -21);
  EXPECT_EQ(master.findByHandle(-4), &master);
  EXPECT_EQ(master.findByHandle(12345), nullptr);
  b.handle = 12345;  // nobody registered this one
  master.queueUiNotify(&b, 1, 0);
  master.queueUiNotify(&a, 1, 0);
  master.serviceQueues();
  EXPECT_TRUE(b.at.empty());
  EXPECT_EQ(a.at.size(), 1u);
  master.deactivate(&a);
  master.deactivate(&b);
}

TEST_F(DriverTest, HostTimeOffsetIsSignedAcrossHostBlocks) {
  host.hasTime = true;
  host.time.samplePos = 1000.0;
  host.time.tempo = 120.0;
  host.time.ppqPos = 4.0;
  host.time.flags = 0;
  master.subBlockSize = 128;
  master.process(100);  // sub-block 0 runs on into the next host block
  // During the next host block (starting at 100), the current sub-block began at 0.
  master.blockStartClock = 100;
  master.subBlockStart = 0;
  const HostTimeInfo* t = master.getHostTime(kHostPpqPosValid);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->samplePos, 900.0);
  EXPECT_EQ(t->ppqPos, 4.0);  // transport stopped: position as the host gave it
  EXPECT_TRUE(t->flags & kHostPpqPosValid);
  EXPECT_EQ(host.lastTimeFlags & 0xA00, 0xA00);

  host.time.flags = kHostTransportPlaying;
  t = master.getHostTime(kHostPpqPosValid | kHostBarsValid);
  // 120 bpm at 44100 Hz: 2 quarter notes per second; -100 samples.
  EXPECT_NEAR(t->ppqPos, 4.0 - 100.0 * 2.0 / 44100.0, 1e-12);
  EXPECT_EQ(t->barStartPos, 3.0);
  host.hasTime = false;
  EXPECT_EQ(master.getHostTime(0), nullptr);
}

class CountingParameter : public QueuedParameter {
 public:
  void applyOnAudioThread(TwAudioMaster*) override { ++applied; }
  int applied = 0;
};

TEST_F(DriverTest, QueuedParametersApplyAtTheNextBlock) {
  CountingParameter p, q;
  EXPECT_TRUE(master.queueParameter(&p));
  EXPECT_TRUE(master.queueParameter(&q));
  EXPECT_EQ(p.applied, 0);
  master.process(16);
  EXPECT_EQ(p.applied, 1);
  EXPECT_EQ(q.applied, 1);
  master.process(16);
  EXPECT_EQ(p.applied, 1);
}

// Queues itself again each time it is applied, as a host thread that never stops would.
class RequeueingParameter : public QueuedParameter {
 public:
  void applyOnAudioThread(TwAudioMaster* master) override {
    ++applied;
    master->queueParameter(this);
  }
  int applied = 0;
};

TEST_F(DriverTest, ParametersQueuedWithoutEndDoNotHoldTheBlock) {
  RequeueingParameter p;
  ASSERT_TRUE(master.queueParameter(&p));
  const int perBlock = static_cast<int>(master.parameterRing().capacity());
  master.process(16);
  EXPECT_EQ(p.applied, perBlock);
  master.process(16);
  EXPECT_EQ(p.applied, 2 * perBlock);
}

}  // namespace
