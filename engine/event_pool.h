#pragma once
// Pools of events and of event data copies for one engine driver. Sized when the graph is built
// so that the audio thread does not allocate in steady state. When a pool runs dry it grows
// (nothing is dropped) and counts the growth, which tests and benchmarks watch.
// Audio thread only (or the building thread before audio runs).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/tw_event.h"

class EventPool {
 public:
  EventPool();
  ~EventPool();
  EventPool(const EventPool&) = delete;
  EventPool& operator=(const EventPool&) = delete;

  // Makes sure at least `events` events and `blocksPerClass` data blocks of each size class are
  // free (the largest class gets a quarter of that).
  void reserve(size_t events, size_t blocksPerClass);

  TonweaverEvent* allocate(uint32_t time, int32_t type, int32_t parm1 = 0, int32_t parm2 = 0,
                           int32_t parm3 = 0, int32_t parm4 = 0, void* parmPtr = nullptr);
  // Gives the event a data block of at least `size` bytes (uninitialised) and returns it.
  uint8_t* allocateExtra(TonweaverEvent* event, size_t size);
  // Returns the event and its data block to the pool.
  void release(TonweaverEvent* event);

  // Number of times a pool had to grow, and of data copies too large for any size class (these
  // use the heap).
  uint64_t growthCount() const { return growths_; }
  uint64_t largeAllocationCount() const { return largeAllocations_; }
  size_t eventsInUse() const { return eventsInUse_; }

  static constexpr size_t kLargestBlock = 4096;

 private:
  static constexpr int kClassCount = 5;
  static constexpr size_t kClassSize[kClassCount] = {16, 64, 256, 1024, 4096};
  struct FreeBlock {
    FreeBlock* next;
  };

  void growEvents(size_t count);
  void growClass(int cls, size_t count);

  TonweaverEvent* freeEvents_ = nullptr;
  size_t freeEventCount_ = 0;
  size_t eventsInUse_ = 0;
  FreeBlock* freeBlocks_[kClassCount] = {};
  size_t freeBlockCount_[kClassCount] = {};
  std::vector<std::unique_ptr<TonweaverEvent[]>> eventChunks_;
  std::vector<std::unique_ptr<uint8_t[]>> blockChunks_;
  uint64_t growths_ = 0;
  uint64_t largeAllocations_ = 0;
  bool reserving_ = false;
};
