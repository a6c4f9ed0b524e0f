// The file worker and what the audio side and the worker share: the newest value across threads,
// objects handed over and freed only once the user has moved past them, the worker's idle
// handshake and its last work before the engine goes; and the audio thread's mark, which makes a
// file call there fail the run.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/file_worker.h"
#include "engine/handover.h"
#include "engine/latest_value.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "platform/audio_thread.h"
#include "platform/files.h"
#include "tests/support/engine_test_host.h"

namespace {

TEST(LatestValue, TheReaderGetsWholeValuesInOrderAndTheLastOne) {
  struct Pair {
    uint64_t n = 0, twice = 0;
  };
  LatestValue<Pair> value;
  constexpr uint64_t kCount = 200000;
  std::thread writer([&] {
    for (uint64_t n = 1; n <= kCount; ++n) {
      value.back() = {n, 2 * n};
      value.publish();
    }
  });
  uint64_t last = 0;
  while (last < kCount) {
    if (!value.take()) continue;
    const Pair p = value.front();
    ASSERT_EQ(p.twice, 2 * p.n);  // never half of one and half of another
    ASSERT_GT(p.n, last);         // never an older one again
    last = p.n;
  }
  writer.join();
  EXPECT_FALSE(value.take());
}

TEST(Handover, TheMakerFreesWhatTheUserMovedPastAndNeverWhatItHolds) {
  // Items say when they are gone; the user checks the one it holds is still there.
  struct Item {
    explicit Item(uint64_t n, std::atomic<uint64_t>* live) : n(n), live(live) {
      live->fetch_add(1);
    }
    ~Item() {
      alive = false;
      live->fetch_sub(1);
    }
    uint64_t n;
    std::atomic<uint64_t>* live;
    bool alive = true;
  };
  std::atomic<uint64_t> live{0};
  std::atomic<bool> done{false};
  Handover<Item> handover;
  constexpr uint64_t kCount = 50000;
  std::thread maker([&] {
    for (uint64_t n = 1; n <= kCount; ++n) {
      handover.deliver(std::make_unique<Item>(n, &live));
      handover.collect();
    }
    done = true;
  });
  uint64_t last = 0;
  while (!done || last < kCount) {
    if (Item* item = handover.take()) {
      ASSERT_GT(item->n, last);
      last = item->n;
    }
    if (Item* held = handover.held()) {
      ASSERT_TRUE(held->alive);
    }
  }
  maker.join();
  handover.collect();
  EXPECT_EQ(handover.held()->n, kCount);
  // The one held and nothing else.
  EXPECT_EQ(handover.outstanding(), 1u);
  EXPECT_EQ(live.load(), 1u);
}

// A job with `steps` pieces of work; the host hears of each piece.
class CountingJob : public FileJob {
 public:
  explicit CountingJob(int steps) : left(steps) {}
  bool service(FileWorker& worker) override {
    if (asked.exchange(false)) left += 3;
    if (left == 0) return false;
    --left;
    ++done;
    worker.report(u"job", u"step");
    return true;
  }
  bool finished() override { return left == 0; }
  std::atomic<bool> asked{false};
  std::atomic<int> left;
  std::atomic<int> done{0};
};

TEST(FileWorker, WaitingForItReturnsOnceWhatWasAskedIsDone) {
  tw_test::TestEngineHost host;
  TwAudioMaster master(host);
  FileWorker& worker = master.fileWorker();
  worker.waitUntilIdle();  // no job, no thread: at once
  auto job = std::make_shared<CountingJob>(5);
  worker.add(job);
  worker.waitUntilIdle();
  EXPECT_EQ(job->done.load(), 5);
  job->asked = true;  // as the audio thread asks: a flag, then a wake that never blocks
  worker.wake();
  worker.waitUntilIdle();
  EXPECT_EQ(job->done.load(), 8);
  EXPECT_EQ(host.messages.size(), 8u);
  EXPECT_EQ(host.messages[0], u"job : step");
  EXPECT_GT(worker.cpuSeconds(), 0.0);
}

TEST(FileWorker, TheEngineGoesOnlyOnceItsJobsHaveFinished) {
  tw_test::TestEngineHost host;
  auto job = std::make_shared<CountingJob>(0);
  {
    TwAudioMaster master(host);
    master.fileWorker().add(job);
    master.waitForFiles();
    job->asked = true;  // work left when the engine goes (a take to complete)
    job->release();
  }
  EXPECT_EQ(job->done.load(), 3);
  EXPECT_EQ(job.use_count(), 1);  // the worker let it go
}

// A module whose routine calls the file system: planted, to show that such a call fails.
class PlantedFileCall : public ug_base {
 public:
  ug_base* create() override { return new PlantedFileCall; }
  void open() override {
    ug_base::open();
    setProcess<&PlantedFileCall::run>();
  }
  void run(int32_t, int32_t) {
    sawMark = audio_thread::marked();
    if (callFiles) files::file_exists("/");
  }
  bool callFiles = false;
  bool sawMark = false;
};

TEST(AudioThreadMark, TheEngineMarksTheThreadWhileItRunsABlock) {
  tw_test::TestEngineHost host;
  TwAudioMaster master(host);
  ug_container root;
  root.master = &master;
  auto* m = new PlantedFileCall;
  m->master = &master;
  root.addModule(m);
  master.attachMainContainer(&root);
  EXPECT_FALSE(audio_thread::marked());
  master.process(64);
  EXPECT_TRUE(m->sawMark);
  EXPECT_FALSE(audio_thread::marked());
}

TEST(AudioThreadMarkDeathTest, AFileCallOnTheAudioThreadFailsTheRun) {
  if (!audio_thread::kChecksFileCalls)
    GTEST_SKIP() << "this build does not check file calls (debug and sanitizer builds do)";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        tw_test::TestEngineHost host;
        TwAudioMaster master(host);
        ug_container root;
        root.master = &master;
        auto* m = new PlantedFileCall;
        m->master = &master;
        m->callFiles = true;
        root.addModule(m);
        master.attachMainContainer(&root);
        master.process(64);
      },
      "files::file_exists was called on the audio thread");
}

}  // namespace
