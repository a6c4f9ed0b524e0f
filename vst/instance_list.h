#pragma once
// The live plug-in instances of the process, in the order they joined, and the idle pass that
// gives each of them its GUI-side idle work (queues in both directions, idle clients). The
// plug-in starts no thread or timer of its own: the pass runs from the host's calls (editor
// idle, effIdle, and any GUI-side entry once 25 ms have passed since the last pass).
//
// Threads: add, remove and the pass run on the host's non-audio threads. The list is changed
// under one lock; the pass holds it while it runs, so an instance that has left the list is
// never visited afterwards. The pass never waits: it skips an instance whose GUI-side lock
// another thread holds, and a pass that finds another one running skips itself.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class InstanceList {
 public:
  // What the pass asks of an instance.
  class Member {
   public:
    virtual ~Member() = default;
    // Runs the instance's idle work unless another thread holds its GUI-side lock; answers
    // whether it ran.
    virtual bool idleIfFree() = 0;
  };

  static constexpr uint64_t kPeriodMs = 25;

  // The process-wide list, made on first use.
  static InstanceList& instance();

  // Appends the instance (end of its construction).
  void add(Member* member);
  // Removes the first entry equal to the instance, keeping the order of the others; an
  // instance that is not listed changes nothing (start of its destruction). Waits for a
  // running pass to end.
  void remove(Member* member);
  // One pass over the listed instances in list order; false when it did not run (a pass runs
  // on another thread, or on this one further out).
  bool onTimer();
  // onTimer when kPeriodMs have passed since the last pass began.
  void onTimerIfDue();

  std::vector<Member*> members() const;
  uint64_t passCount() const { return passes_.load(); }

 private:
  mutable std::mutex mutex_;
  std::vector<Member*> members_;
  std::atomic<uint64_t> lastPassMs_{0};
  std::atomic<uint64_t> passes_{0};
};
