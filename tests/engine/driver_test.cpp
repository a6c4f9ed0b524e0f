// Engine driver: sub-block size, the sub-block grid, the active list, notifications, handles
// and host time.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>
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

// Records its pieces; its copies run side by side (a group runs each copy in turn). With
// `leaveEvery`, it leaves the active list at the end of one piece in that many (as a module that
// falls asleep), at pieces that depend on `salt`.
class LaneLog : public ug_base {
 public:
  LaneLog() { setProcess<&LaneLog::run, &ug_base::eachClone<&LaneLog::run>>(); }
  ug_base* create() override { return new LaneLog; }
  std::vector<std::pair<uint32_t, int32_t>> pieces;
  uint32_t leaveEvery = 0;
  uint32_t salt = 0;

 private:
  void run(int32_t, int32_t count) {
    pieces.emplace_back(position, count);
    if (leaveEvery && (position / 8 + salt) % leaveEvery == 0) master->deactivate(this);
  }
};

// Chains of copies of lane modules and single modules in one root container, opened in an order
// that mixes them. `copies` of each chain, at the orders given. `among`: one more module (not
// listed in `all`) that opens among them.
struct MixedGraph {
  explicit MixedGraph(TwAudioMaster& master, ug_base* among = nullptr) {
    root.master = &master;
    root.sortOrder = 100;
    const std::pair<int32_t, int32_t> chainShapes[] = {{5, 6}, {5, 5}, {3, 4}};  // order, copies
    for (auto [order, copies] : chainShapes) {
      auto* first = new LaneLog;
      first->master = &master;
      first->sortOrder = order;
      chains.push_back({first});
      for (int32_t i = 1; i < copies; ++i) chains.back().push_back(first->clone());
    }
    const int32_t singleOrders[] = {5, 3, 5, 7, 5, 3, 7, 5};
    for (int32_t order : singleOrders) {
      auto* m = new LaneLog;
      m->master = &master;
      m->sortOrder = order;
      singles.push_back(m);
    }
    for (size_t i = 0; i < 8; ++i) {
      for (auto& chain : chains) {
        if (i < chain.size()) add(chain[i]);
      }
      if (i < singles.size()) add(singles[i]);
      if (i == 2 && among) root.addModule(among);
    }
  }
  void add(ug_base* m) {
    root.addModule(m);
    all.push_back(m);
  }
  // The chain and place of a copy, or {-1, -1}.
  std::pair<int, int> copyPlace(const ug_base* m) const {
    for (size_t c = 0; c < chains.size(); ++c) {
      for (size_t k = 0; k < chains[c].size(); ++k) {
        if (chains[c][k] == m) return {static_cast<int>(c), static_cast<int>(k)};
      }
    }
    return {-1, -1};
  }
  ug_container root;
  std::vector<std::vector<ug_base*>> chains;
  std::vector<ug_base*> singles;
  std::vector<ug_base*> all;  // in the order they were added
};

std::vector<EventProcessor*> listed(const TwAudioMaster& master) {
  std::vector<EventProcessor*> seen;
  for (EventProcessor* p = master.activeListHead(); p; p = p->activeNext) seen.push_back(p);
  return seen;
}

// Between blocks, a copy joins right behind the nearest listed copy before it in its chain, else
// right in front of the first listed copy after it; any other module (or a copy with none
// listed) joins behind every module of its order or higher. At opening that holds at once;
// later once the chain has run side by side.
TEST_F(DriverTest, CopiesJoinNextToTheirListedCopiesInTheOrderOfTheChain) {
  master.setLanesEnabled(true);
  MixedGraph g(master);
  master.subBlockSize = 16;
  master.attachMainContainer(&g.root);

  std::vector<EventProcessor*> model{&g.root};
  auto modelJoin = [&](ug_base* x) {
    auto [c, k] = g.copyPlace(x);
    if (c >= 0) {
      const auto& chain = g.chains[static_cast<size_t>(c)];
      for (int j = k - 1; j >= 0; --j) {
        auto at = std::find(model.begin(), model.end(), chain[static_cast<size_t>(j)]);
        if (at != model.end()) {
          model.insert(at + 1, x);
          return;
        }
      }
      for (size_t j = static_cast<size_t>(k) + 1; j < chain.size(); ++j) {
        auto at = std::find(model.begin(), model.end(), chain[j]);
        if (at != model.end()) {
          model.insert(at, x);
          return;
        }
      }
    }
    auto at = model.begin();
    while (at != model.end() && (*at)->sortOrder >= x->sortOrder) ++at;
    model.insert(at, x);
  };
  for (ug_base* m : g.all) modelJoin(m);
  ASSERT_EQ(listed(master), model);

  master.process(32);  // the second piece runs the chains side by side
  ASSERT_GT(master.laneGroupCount(), 0u);
  ASSERT_FALSE(g.root.inActiveList);  // the container has nothing to run: it sleeps
  model.erase(model.begin());
  uint32_t seed = 777;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 3000; ++step) {
    ug_base* x = g.all[next(static_cast<uint32_t>(g.all.size()))];
    if (x->inActiveList) {
      master.deactivate(x);
      model.erase(std::find(model.begin(), model.end(), x));
    } else {
      master.activate(x);
      modelJoin(x);
    }
    ASSERT_EQ(listed(master), model) << "step " << step;
    if (step % 16 == 0) {
      master.process(16);
      for (EventProcessor* p : listed(master)) ASSERT_EQ(p->position, master.clock) << step;
    }
  }
}

// Joins and leaves inside the pieces, from a module that runs before all others and from one
// that runs after them, and modules that leave as they run, while copies run side by side and
// the driver passes a group's members in one step: every listed module runs every piece once,
// and each module's pieces are those it has with the copies run one by one.
class Shuffler : public ug_base {
 public:
  Shuffler() { setProcess<&Shuffler::run>(); }
  ug_base* create() override { return new Shuffler; }
  std::vector<ug_base*>* targets = nullptr;
  uint32_t seed = 1;

 private:
  void run(int32_t, int32_t) {
    for (int i = 0; i < 2; ++i) {
      seed = seed * 1103515245u + 12345u;
      ug_base* t = (*targets)[(seed >> 8) % targets->size()];
      if (t->inActiveList) {
        master->deactivate(t);
      } else {
        master->activate(t);
      }
    }
  }
};

// `middle`: a third one runs among the modules of order 5 (whose order among themselves then
// decides which of them have run when it acts); it stays behind the first chain and the first
// two copies of the second, which then neither join nor leave.
std::vector<std::vector<std::pair<uint32_t, int32_t>>> shuffled_run(bool lanes, uint64_t* groups,
                                                                    bool middle = false) {
  TestEngineHost host;
  TwAudioMaster master(host);
  master.setLanesEnabled(lanes);
  auto* among = middle ? new Shuffler : nullptr;  // the container deletes its modules
  MixedGraph g(master, among);
  std::vector<std::tuple<Shuffler*, int32_t, uint32_t>> shufflers{{new Shuffler, 9, 11u},
                                                                  {new Shuffler, 1, 23u}};
  if (among) shufflers.emplace_back(among, 5, 37u);
  std::vector<ug_base*> movable;
  for (ug_base* m : g.all) {
    const auto [c, k] = g.copyPlace(m);
    if (!among || c < 0 || c > 1 || (c == 1 && k > 1)) movable.push_back(m);
  }
  for (auto [s, order, seed] : shufflers) {
    s->master = &master;
    s->sortOrder = order;
    s->seed = seed;
    s->targets = &movable;
    if (s != among) g.root.addModule(s);
  }
  for (size_t i = 0; i < movable.size(); ++i) {
    auto* m = static_cast<LaneLog*>(movable[i]);
    m->leaveEvery = 29;
    m->salt = static_cast<uint32_t>(i * 7);
  }
  master.subBlockSize = 8;
  master.attachMainContainer(&g.root);
  for (int block = 0; block < 600; ++block) {
    master.process(8);
    for (EventProcessor* p : listed(master)) {
      EXPECT_EQ(p->position, master.clock) << "block " << block;
    }
  }
  *groups = master.laneGroupCount();
  std::vector<std::vector<std::pair<uint32_t, int32_t>>> logs;
  for (ug_base* m : g.all) logs.push_back(static_cast<LaneLog*>(m)->pieces);
  return logs;
}

TEST(DriverLanes, JoinsAndLeavesInsidePiecesLeaveNoModuleBehind) {
  uint64_t groupsOn = 0, groupsOff = 0;
  const auto on = shuffled_run(true, &groupsOn);
  const auto off = shuffled_run(false, &groupsOff);
  EXPECT_GT(groupsOn, 100u);
  EXPECT_EQ(groupsOff, 0u);
  ASSERT_EQ(on.size(), off.size());
  for (size_t i = 0; i < on.size(); ++i) EXPECT_EQ(on[i], off[i]) << "module " << i;

  // Joins from among the modules of one order (a copy may join behind or in front of copies that
  // have run, or the module that runs): still none is left behind.
  uint64_t groups = 0;
  shuffled_run(true, &groups, true);
  EXPECT_GT(groups, 100u);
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
