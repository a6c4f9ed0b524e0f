#pragma once
// The pending-parameter ring: host parameter changes made on threads other than the panel
// thread wait here until the audio thread applies them at the start of the next block.
// Any number of threads push at once (slots are claimed by compare-and-exchange, no lock); the
// audio thread is the only reader. A slot is never overwritten before it has been read: a push
// into a full ring fails and is counted instead.

#include <atomic>
#include <cstdint>
#include <memory>

class TwAudioMaster;

// A host parameter object as the ring carries it. The patch layer's host parameters derive
// from it; each queues itself at most once until it has been applied, so a ring at least as
// large as the number of host parameters never fills.
class QueuedParameter {
 public:
  virtual ~QueuedParameter() = default;
  // Audio thread: applies the parameter's newest value to the audio side.
  virtual void applyOnAudioThread(TwAudioMaster* master) = 0;
};

class PendingParameterRing {
 public:
  // Capacity: the next power of two of at least `minCapacity` (and at least 2).
  explicit PendingParameterRing(uint32_t minCapacity = 1024);
  PendingParameterRing(const PendingParameterRing&) = delete;
  PendingParameterRing& operator=(const PendingParameterRing&) = delete;

  // Any thread. False (and counted) when the ring is full.
  bool push(QueuedParameter* parameter);
  // Audio thread. The oldest entry, or null when the ring is empty or the oldest slot has been
  // claimed but not yet written (it is taken at a later call).
  QueuedParameter* pop();

  uint32_t capacity() const { return mask_ + 1; }
  uint64_t rejectedCount() const { return rejected_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<uint64_t> sequence;
    QueuedParameter* parameter;
  };
  std::unique_ptr<Slot[]> slots_;
  uint32_t mask_;
  alignas(64) std::atomic<uint64_t> writeIndex_{0};
  alignas(64) uint64_t readIndex_ = 0;
  std::atomic<uint64_t> rejected_{0};
};
