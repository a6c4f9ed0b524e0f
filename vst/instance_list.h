#pragma once
// The live plug-in instances of the process, in the order they joined, and the idle pass that
// gives each of them its GUI-side idle work (queues in both directions, idle clients). The
// plug-in starts no thread or timer of its own: the pass runs from the host's calls (editor
// idle, effIdle, and any GUI-side entry once 25 ms have passed since the last pass).
//
// An instance calls its host back with no lock held, at the end of an entry into it or on its
// own GUI thread (see HostCallQueue): a pass on any thread only queues the callbacks of the
// instances it visits, and every GUI-side entry that ends holding no lock makes the entered
// instance's callbacks and those of every instance created on its thread (deliverHostCalls).
//
// Threads: add, remove, the pass and the delivery run on the host's non-audio threads. The list
// is changed under one lock, which no visit of an instance holds (a visit may be long, and the
// delivery calls the host): the pass and the delivery mark the instance they visit, and remove
// waits until no other thread visits the instance, so one that has left the list is never
// visited afterwards. The pass never waits: it skips an instance whose GUI-side lock another
// thread holds, and a pass that finds another one running skips itself.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class InstanceList {
 public:
  // What the pass and the delivery ask of an instance.
  class Member {
   public:
    virtual ~Member() = default;
    // Runs the instance's idle work unless another thread holds its GUI-side lock; answers
    // whether it ran. Makes no host callback (it queues them).
    virtual bool idleIfFree() = 0;
    // Whether host callbacks wait for the calling thread (its GUI thread).
    virtual bool hostCallsWaitHere() const = 0;
    // Makes the instance's waiting callbacks, in order, when the calling thread holds no
    // GUI-side lock and is not the audio thread; the list calls it only where they wait for the
    // calling thread.
    virtual void deliverHostCalls() = 0;
  };

  static constexpr uint64_t kPeriodMs = 25;

  // The process-wide list, made on first use.
  static InstanceList& instance();

  // Appends the instance (end of its construction, on the thread that made it).
  void add(Member* member);
  // Removes the first entry equal to the instance, keeping the order of the others; an
  // instance that is not listed changes nothing (start of its destruction). Waits until no
  // other thread visits it.
  void remove(Member* member);
  // One pass over the listed instances in list order; false when it did not run (a pass runs
  // on another thread, or on this one further out).
  bool onTimer();
  // onTimer when kPeriodMs have passed since the last pass began.
  void onTimerIfDue();
  // The host callbacks that wait for the calling thread, of every listed instance, in list
  // order. For the end of a GUI-side entry that holds no lock any more.
  void deliverHostCalls();

  std::vector<Member*> members() const;
  uint64_t passCount() const { return passes_.load(); }

 private:
  struct Visit {
    Member* member;
    std::thread::id thread;
  };
  // Calls `work` for each instance listed now and still listed when its turn comes, in list
  // order, with the list's lock let go of during each call (the instance marked visited).
  template <typename Work>
  void visitEach(Work work);

  mutable std::mutex mutex_;
  std::condition_variable visitEnded_;
  std::vector<Member*> members_;
  std::vector<Visit> visits_;
  std::atomic<bool> passRunning_{false};
  std::atomic<uint64_t> lastPassMs_{0};
  std::atomic<uint64_t> passes_{0};
};
