/*
 * Orders the producers and the one consumer through a sequence number in each slot. Equal to the
 * position it means free, position + 1 means filled, and pop() moves it a whole capacity ahead for
 * the next round.
 */
#include "engine/parameter_ring.h"

PendingParameterRing::PendingParameterRing(uint32_t minCapacity) {
  uint32_t cap = 2;
  while (cap < minCapacity && cap < (1u << 30)) cap <<= 1;
  mask_ = cap - 1;
  slots_ = std::make_unique<Slot[]>(cap);
  for (uint32_t i = 0; i < cap; ++i) {
    slots_[i].sequence.store(i, std::memory_order_relaxed);
    slots_[i].parameter = nullptr;
  }
}

bool PendingParameterRing::push(QueuedParameter* parameter) {
  uint64_t pos = writeIndex_.load(std::memory_order_relaxed);
  for (;;) {
    Slot& slot = slots_[pos & mask_];
    const uint64_t seq = slot.sequence.load(std::memory_order_acquire);
    if (seq == pos) {
      // The slot is free for this round: claim it.
      if (writeIndex_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) {
        slot.parameter = parameter;
        // Release pairs with the acquire in pop(): a reader that sees the filled mark also sees
        // the pointer.
        slot.sequence.store(pos + 1, std::memory_order_release);
        return true;
      }
    } else if (seq < pos) {
      // The slot still holds an entry of the previous round: the ring is full.
      rejected_.fetch_add(1, std::memory_order_relaxed);
      return false;
    } else {
      pos = writeIndex_.load(std::memory_order_relaxed);
    }
  }
}

QueuedParameter* PendingParameterRing::pop() {
  Slot& slot = slots_[readIndex_ & mask_];
  if (slot.sequence.load(std::memory_order_acquire) != readIndex_ + 1) return nullptr;
  QueuedParameter* p = slot.parameter;
  slot.parameter = nullptr;
  // With capacity 4, popping position 1 stores 5, the next position that maps to this slot.
  slot.sequence.store(readIndex_ + mask_ + 1, std::memory_order_release);
  ++readIndex_;
  return p;
}
