/*
 * Hands out events and data blocks from free lists, and takes them back on release. Memory comes
 * in chunks that the pool keeps until it is destroyed, so pointers stay valid while the lists
 * grow. Only data too large for the biggest size class is allocated and freed singly.
 */
#include "engine/event_pool.h"

#include <algorithm>
#include <new>

EventPool::EventPool() { reserve(256, 32); }

EventPool::~EventPool() = default;

void EventPool::reserve(size_t events, size_t blocksPerClass) {
  // While this is set, growth is planned and stays out of the growth count.
  reserving_ = true;
  if (freeEventCount_ < events) growEvents(events - freeEventCount_);
  for (int c = 0; c < kClassCount; ++c) {
    // With 32 blocks per class the largest class gets 8; it never gets fewer than 4.
    size_t want = c == kClassCount - 1 ? std::max<size_t>(blocksPerClass / 4, 4) : blocksPerClass;
    if (freeBlockCount_[c] < want) growClass(c, want - freeBlockCount_[c]);
  }
  reserving_ = false;
}

void EventPool::growEvents(size_t count) {
  if (!reserving_) ++growths_;
  auto chunk = std::make_unique<TonweaverEvent[]>(count);
  for (size_t i = 0; i < count; ++i) {
    chunk[i].next = freeEvents_;
    freeEvents_ = &chunk[i];
  }
  freeEventCount_ += count;
  eventChunks_.push_back(std::move(chunk));
}

void EventPool::growClass(int cls, size_t count) {
  if (!reserving_) ++growths_;
  const size_t size = kClassSize[cls];
  auto chunk = std::make_unique<uint8_t[]>(size * count);
  for (size_t i = 0; i < count; ++i) {
    // A free block holds its list link in its own first bytes, so handing it out overwrites the
    // link.
    auto* block = new (chunk.get() + i * size) FreeBlock{freeBlocks_[cls]};
    freeBlocks_[cls] = block;
  }
  freeBlockCount_[cls] += count;
  blockChunks_.push_back(std::move(chunk));
}

TonweaverEvent* EventPool::allocate(uint32_t time, int32_t type, int32_t parm1, int32_t parm2,
                                    int32_t parm3, int32_t parm4, void* parmPtr) {
  // Growth follows the load: 1000 events in use add 500, while anything up to 512 adds 256.
  if (!freeEvents_) growEvents(std::max<size_t>(256, eventsInUse_ / 2));
  TonweaverEvent* e = freeEvents_;
  freeEvents_ = e->next;
  --freeEventCount_;
  ++eventsInUse_;
  *e = TonweaverEvent{};
  e->timeStamp = time;
  e->eventType = type;
  e->parm1 = parm1;
  e->parm2 = parm2;
  e->parm3 = parm3;
  e->parm4 = parm4;
  e->parmPtr = parmPtr;
  return e;
}

// Takes the smallest class that fits: 65 bytes get a 256-byte block. The event must not already
// hold data, because its pointer is overwritten.
uint8_t* EventPool::allocateExtra(TonweaverEvent* event, size_t size) {
  int cls = 0;
  while (cls < kClassCount && kClassSize[cls] < size) ++cls;
  if (cls == kClassCount) {
    ++largeAllocations_;
    event->extraData = new uint8_t[size];
    // A negative capacity marks heap data for release(); otherwise the field is the class index.
    event->extraCapacity = -1;
    return event->extraData;
  }
  if (!freeBlocks_[cls]) growClass(cls, 32);
  FreeBlock* block = freeBlocks_[cls];
  freeBlocks_[cls] = block->next;
  --freeBlockCount_[cls];
  event->extraData = reinterpret_cast<uint8_t*>(block);
  event->extraCapacity = cls;
  return event->extraData;
}

void EventPool::release(TonweaverEvent* event) {
  if (event->extraData) {
    if (event->extraCapacity < 0) {
      delete[] event->extraData;
    } else {
      const int cls = event->extraCapacity;
      auto* block = new (event->extraData) FreeBlock{freeBlocks_[cls]};
      freeBlocks_[cls] = block;
      ++freeBlockCount_[cls];
    }
    event->extraData = nullptr;
  }
  event->next = freeEvents_;
  event->prev = nullptr;
  freeEvents_ = event;
  ++freeEventCount_;
  --eventsInUse_;
}
