#pragma once
// The newest value from one writer thread to one reader thread, without locks or waiting: three
// slots, one the writer fills, one the reader reads and one between them that they swap through.
// The reader always gets the newest value published; values published meanwhile are skipped.
// The slots are made with the object, so that neither side allocates.
//
// Threads: back() and publish() one writer at a time; take() and front() one reader at a time.

#include <atomic>
#include <cstdint>

template <typename T>
class LatestValue {
 public:
  LatestValue() = default;
  LatestValue(const LatestValue&) = delete;
  LatestValue& operator=(const LatestValue&) = delete;

  // Writer: the slot to fill before publish().
  T& back() { return slots_[back_]; }
  // Writer: makes the back slot the newest value.
  void publish() {
    back_ = static_cast<uint8_t>(middle_.exchange(back_ | kFresh, std::memory_order_acq_rel) & 3);
  }

  // Reader: true when a value was published since the last take(); front() is then the newest.
  bool take() {
    if (!(middle_.load(std::memory_order_acquire) & kFresh)) return false;
    front_ = static_cast<uint8_t>(middle_.exchange(front_, std::memory_order_acq_rel) & 3);
    return true;
  }
  const T& front() const { return slots_[front_]; }

 private:
  static constexpr uint8_t kFresh = 4;
  T slots_[3]{};
  uint8_t back_ = 0;
  std::atomic<uint8_t> middle_{1};
  uint8_t front_ = 2;
};
