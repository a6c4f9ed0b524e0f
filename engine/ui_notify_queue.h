#pragma once
// Panel-to-audio notifications ("noti": a module, a code and a value), one writer (the panel
// thread) and one reader (the audio thread), lock-free, fixed size. A notification that does not
// fit is dropped and counted. The general message queue between the two sides carries these once
// it exists; until then the engine driver uses this one.

#include <atomic>
#include <cstdint>

class ug_base;

struct UiNotifyRecord {
  int32_t handle;
  ug_base* module;
  int32_t code;
  int32_t value;
};

class UiNotifyQueue {
 public:
  static constexpr uint32_t kCapacity = 1024;

  // Panel thread.
  bool push(const UiNotifyRecord& record) {
    const uint32_t w = write_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) >= kCapacity) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    records_[w % kCapacity] = record;
    write_.store(w + 1, std::memory_order_release);
    return true;
  }
  // Audio thread.
  bool pop(UiNotifyRecord& record) {
    const uint32_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    record = records_[r % kCapacity];
    read_.store(r + 1, std::memory_order_release);
    return true;
  }
  uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  UiNotifyRecord records_[kCapacity];
  alignas(64) std::atomic<uint32_t> write_{0};
  alignas(64) std::atomic<uint32_t> read_{0};
  std::atomic<uint64_t> dropped_{0};
};
