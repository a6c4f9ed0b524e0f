/*
 * Moves framed messages from a writer to a reader through a fixed ring, with linked blocks taking
 * what the ring has no room for. interThreadQue::push() fills the ring first and switches to the
 * overflow when it is full; commit() publishes or takes back everything since the mark.
 * sendPendingClients() must then be called regularly on the writer's side: it moves the overflow
 * into the ring, and once that is done lets waiting clients write their state. pollMessages()
 * reads from the ring alone and keeps its progress in members, so a message can arrive over
 * several calls.
 */
#include "engine/inter_thread_queue.h"

#include <cassert>
#include <cstring>

#include "engine/message_stream.h"

// ---------------------------------------------------------------------------- lock_free_fifo

// The ring is zero-filled here so that its pages are touched now, on the thread that builds the
// queue, and never for the first time by the audio thread when it posts.
lock_free_fifo::lock_free_fifo(int32_t s)
    : size(s > 1 ? s : 2), buffer(new uint8_t[static_cast<size_t>(size)]()) {}

// Does not check for room: the caller must keep length within freeSpace(). In a ring of 10 with
// writeIndex 8, 5 bytes go as 2 at the end and 3 at the start, and the index becomes 3. The reader
// sees none of them before commit().
bool lock_free_fifo::push(int32_t length, const void* bytes) {
  const auto* src = static_cast<const uint8_t*>(bytes);
  const int32_t first = length < size - writeIndex ? length : size - writeIndex;
  std::memcpy(buffer.get() + writeIndex, src, static_cast<size_t>(first));
  if (length > first) std::memcpy(buffer.get(), src + first, static_cast<size_t>(length - first));
  writeIndex += length;
  if (writeIndex >= size) writeIndex -= size;
  return true;
}

void lock_free_fifo::pop(int32_t length, void* destination) {
  auto* dst = static_cast<uint8_t*>(destination);
  int32_t r = readIndex.load(std::memory_order_relaxed);
  const int32_t first = length < size - r ? length : size - r;
  std::memcpy(dst, buffer.get() + r, static_cast<size_t>(first));
  if (length > first) std::memcpy(dst + first, buffer.get(), static_cast<size_t>(length - first));
  r += length;
  if (r >= size) r -= size;
  // Stored after the copy with release order, so the writer cannot reuse these bytes while they
  // are still being read.
  readIndex.store(r, std::memory_order_release);
}

int32_t lock_free_fifo::discard(int32_t length) {
  const int32_t avail = readable();
  const int32_t n = length < avail ? length : avail;
  int32_t r = readIndex.load(std::memory_order_relaxed) + n;
  if (r >= size) r -= size;
  readIndex.store(r, std::memory_order_release);
  return n;
}

bool lock_free_fifo::commit() {
  publishedWriteIndex.store(writeIndex, std::memory_order_release);
  return true;
}

bool lock_free_fifo::isEmpty() const {
  return publishedWriteIndex.load(std::memory_order_acquire) ==
         readIndex.load(std::memory_order_relaxed);
}

int32_t lock_free_fifo::readable() const {
  const int32_t d = publishedWriteIndex.load(std::memory_order_acquire) -
                    readIndex.load(std::memory_order_relaxed);
  // A negative difference means the written part wraps: in a ring of 10 with the write index at 3
  // and the read index at 8, -5 becomes 5 bytes.
  return d < 0 ? d + size : d;
}

int32_t lock_free_fifo::freeSpace() const {
  int32_t d = readIndex.load(std::memory_order_acquire) - writeIndex;
  // Equal indexes mean empty, so one byte must stay unused to tell a full ring from an empty one:
  // an empty ring of 10 has 9 free. The private writeIndex is used, so uncommitted bytes already
  // count as taken.
  if (d <= 0) d += size;
  return d - 1;
}

void lock_free_fifo::reset() {
  writeIndex = 0;
  publishedWriteIndex.store(0, std::memory_order_relaxed);
  readIndex.store(0, std::memory_order_relaxed);
}

void lock_free_fifo::moveTo(InterThreadQueBase& destination, int32_t total) {
  int32_t n = total - destination.readable();
  const int32_t r = readIndex.load(std::memory_order_relaxed);
  const int32_t w = publishedWriteIndex.load(std::memory_order_acquire);
  // Moves one unbroken run per call; bytes beyond the wrap are left for the next call. In a ring
  // of 10 with r at 7 and w at 4, at most 3 bytes move now and the other 4 later.
  const int32_t contiguous = w >= r ? w - r : size - r;
  if (n > contiguous) n = contiguous;
  if (n <= 0) return;
  destination.push(n, buffer.get() + r);
  int32_t nr = r + n;
  if (nr >= size) nr -= size;
  readIndex.store(nr, std::memory_order_release);
}

// ---------------------------------------------------------------------------- MyLinkedBlockQue

MyLinkedBlockQue::MyLinkedBlockQue(int32_t maxBlocks, int32_t preallocatedBlocks)
    : maxBlocks_(maxBlocks) {
  if (preallocatedBlocks < 2) preallocatedBlocks = 2;
  // A limit below the preallocation is raised to it; a limit of 0 means no limit.
  if (maxBlocks_ > 0 && maxBlocks_ < preallocatedBlocks) maxBlocks_ = preallocatedBlocks;
  Block* first = new Block;
  // The blocks form a circle. Those from readBlock to writeBlock hold data, and those after
  // writeBlock up to readBlock are free.
  first->next = first;
  blockCount_ = 1;
  Block* last = first;
  while (blockCount_ < preallocatedBlocks) {
    Block* b = new Block;
    b->next = first;
    last->next = b;
    last = b;
    ++blockCount_;
  }
  readBlock = writeBlock = first;
}

void MyLinkedBlockQue::reserve(int32_t blocks) {
  if (maxBlocks_ > 0 && blocks > maxBlocks_) blocks = maxBlocks_;
  while (blockCount_ < blocks) {
    Block* b = new Block;
    // Inserted directly behind the write block, in the free part of the circle, so the order of
    // the unread data is untouched.
    b->next = writeBlock->next;
    writeBlock->next = b;
    ++blockCount_;
  }
}

MyLinkedBlockQue::~MyLinkedBlockQue() {
  // Starts behind readBlock and deletes that one last, because it marks the end of the walk round
  // the circle.
  Block* b = readBlock->next;
  while (b != readBlock) {
    Block* n = b->next;
    delete b;
    b = n;
  }
  delete readBlock;
}

bool MyLinkedBlockQue::advanceWriteBlock() {
  if (writeOffset < kBlockSize) return true;
  // The next block still belongs to the reader, so the circle is full and needs a new block in
  // between. At the limit the position stays as it was and the push fails.
  if (writeBlock->next == readBlock) {
    if (maxBlocks_ > 0 && blockCount_ >= maxBlocks_) return false;
    Block* b = new Block;
    b->next = readBlock;
    writeBlock->next = b;
    ++blockCount_;
  }
  writeBlock = writeBlock->next;
  writeOffset = 0;
  return true;
}

bool MyLinkedBlockQue::push(int32_t length, const void* bytes) {
  const auto* src = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    // On failure the bytes copied so far stay in the queue; interThreadQue takes them back by
    // rewinding to its mark.
    if (!advanceWriteBlock()) return false;
    const int32_t n = length < kBlockSize - writeOffset ? length : kBlockSize - writeOffset;
    std::memcpy(writeBlock->data + writeOffset, src, static_cast<size_t>(n));
    writeOffset += n;
    src += n;
    length -= n;
  }
  return true;
}

void MyLinkedBlockQue::pop(int32_t length, void* destination) {
  auto* dst = static_cast<uint8_t*>(destination);
  while (length > 0) {
    if (readOffset == kBlockSize && readBlock != writeBlock) {
      readBlock = readBlock->next;
      readOffset = 0;
    }
    const int32_t end = readBlock == writeBlock ? writeOffset : kBlockSize;
    int32_t n = end - readOffset;
    if (n <= 0) return;  // nothing more (the caller asked for more than readable())
    if (n > length) n = length;
    if (dst) {
      std::memcpy(dst, readBlock->data + readOffset, static_cast<size_t>(n));
      dst += n;
    }
    readOffset += n;
    length -= n;
  }
}

int32_t MyLinkedBlockQue::discard(int32_t length) {
  const int32_t avail = readable();
  const int32_t n = length < avail ? length : avail;
  pop(n, nullptr);
  return n;
}

bool MyLinkedBlockQue::isEmpty() const {
  // Comparing positions is enough, because push() enters a new block only when it has a byte to
  // put there.
  return readBlock == writeBlock && readOffset == writeOffset;
}

int32_t MyLinkedBlockQue::readable() const {
  // May start out negative: reading at offset 100 and writing at offset 40 of the following block
  // gives -60, and the loop adds one kBlockSize.
  int32_t n = writeOffset - readOffset;
  for (const Block* b = readBlock; b != writeBlock; b = b->next) n += kBlockSize;
  return n;
}

void MyLinkedBlockQue::reset() {
  readBlock = writeBlock;
  readOffset = writeOffset = 0;
}

void MyLinkedBlockQue::rewindTo(WritePosition p) {
  // Blocks added since that position stay in the circle and are used by later pushes.
  writeBlock = static_cast<Block*>(p.block);
  writeOffset = p.offset;
}

void MyLinkedBlockQue::moveInto(lock_free_fifo& fifo) {
  int32_t room = fifo.freeSpace();
  while (room > 0 && !isEmpty()) {
    // The queue is not empty here, so a fully read block cannot be the write block and there is
    // one to move on to.
    if (readOffset == kBlockSize) {
      readBlock = readBlock->next;
      readOffset = 0;
      continue;
    }
    const int32_t end = readBlock == writeBlock ? writeOffset : kBlockSize;
    int32_t n = end - readOffset;
    if (n > room) n = room;
    // Leaves the bytes unpublished; the caller has to commit the ring. A message may be cut at any
    // byte, as the reader waits for the rest.
    fifo.push(n, readBlock->data + readOffset);
    readOffset += n;
    room -= n;
  }
}

// ---------------------------------------------------------------------------- interThreadQue

interThreadQue::interThreadQue(int32_t size, const QueueLimits& limits)
    : fifo(size),
      overflow(limits.overflowBlocks > 2 ? limits.overflowBlocks : 2,
               limits.overflowPreallocated ? limits.overflowBlocks : 2),
      gather(0,
             limits.gatherPreallocated ? limits.gatherBytes / MyLinkedBlockQue::kBlockSize + 2 : 2),
      gatherLimit_(limits.gatherBytes) {
  setMark();
}

interThreadQue::~interThreadQue() = default;

void interThreadQue::reserveOverflow() { overflow.reserve(overflow.maxBlocks()); }

void interThreadQue::setMark() {
  // The mark covers the ring's private write index, the mode and the overflow position together,
  // since one transaction can touch all three.
  markWriteIndex_ = fifo.getWriteIndex();
  markFifoMode_ = fifoMode;
  markOverflow_ = overflow.writePosition();
}

void interThreadQue::rollback() {
  fifo.setWriteIndex(markWriteIndex_);
  fifoMode = markFifoMode_;
  overflow.rewindTo(markOverflow_);
  failed_ = false;
}

bool interThreadQue::push(int32_t length, const void* bytes) {
  if (failed_) return false;
  if (length <= 0) return true;
  if (!fifoMode) {
    // Once the overflow is in use, later bytes go there even if the ring has room again; otherwise
    // they would overtake the older ones.
    if (!overflow.push(length, bytes)) failed_ = true;
    return !failed_;
  }
  const int32_t free = fifo.freeSpace();
  if (length <= free) return fifo.push(length, bytes);
  // Splits the bytes: with 100 free and 160 to write, 100 go into the ring and 60 into the
  // overflow.
  fifo.push(free, bytes);
  fifoMode = false;
  if (!overflow.push(length - free, static_cast<const uint8_t*>(bytes) + free)) failed_ = true;
  return !failed_;
}

bool interThreadQue::commit() {
  if (failed_) {
    rollback();
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // After a spill the ring's share stays unpublished too, until sendPendingClients() commits it
  // together with the first bytes moved from the overflow.
  if (fifoMode) fifo.commit();
  setMark();
  return true;
}

void interThreadQue::abort() {
  rollback();
  dropped_.fetch_add(1, std::memory_order_relaxed);
}

void interThreadQue::sendPendingClients() {
  if (!fifoMode) {
    overflow.moveInto(fifo);
    fifo.commit();
    if (overflow.isEmpty()) {
      overflow.reset();
      fifoMode = true;
    }
    // The move has advanced the ring's write index, so a rollback to the old mark would take back
    // published bytes. For the same reason this function must not run inside an open transaction.
    setMark();
    return;
  }
  if (!pendingHead) return;
  // Ends the pass at the client that was last when it began: one that asks again while writing is
  // linked behind it and waits for the next service.
  QueClient* const lastOfPass = pendingTail;
  my_msg_que_output_stream stream(this);
  for (;;) {
    if (fifo.freeSpace() <= 1000) break;
    QueClient* c = pendingHead;
    pendingHead = c->next;
    if (!pendingHead) pendingTail = nullptr;
    c->next = nullptr;
    // Unlinked and unmarked before it writes, so that the client can request another write from
    // inside writeToQue().
    c->waiting = false;
    c->writeToQue(stream);
    if (!endClientWrite(stream)) {
      // No room for it now: it writes its newest state at a later service.
      requestWrite(c, false);
      break;
    }
    if (c == lastOfPass || !pendingHead) break;
  }
}

bool interThreadQue::endClientWrite(my_msg_que_output_stream& stream) {
  if (!stream.atMessageBoundary()) {
    assert(!"a queue client wrote an incomplete message");
    stream.resetFraming();
    abort();
    return true;  // a broken writer is not retried
  }
  return commit();
}

void interThreadQue::requestWrite(QueClient* client, bool immediately) {
  if (immediately) {
    my_msg_que_output_stream stream(this);
    client->waiting = false;
    client->writeToQue(stream);
    endClientWrite(stream);
    return;
  }
  // Requests made while the client already waits collapse into one write. The list runs through
  // the clients' own next pointers, so queueing allocates nothing.
  if (client->waiting) return;
  client->next = nullptr;
  client->waiting = true;
  if (pendingTail) {
    pendingTail->next = client;
  } else {
    pendingHead = client;
  }
  pendingTail = client;
}

void interThreadQue::removePendingClient(QueClient* client) {
  // A waiting client is itself a link of the list, so it must be removed before it is destroyed.
  if (!client->waiting) return;
  QueClient* prev = nullptr;
  for (QueClient* c = pendingHead; c; prev = c, c = c->next) {
    if (c != client) continue;
    if (prev) {
      prev->next = c->next;
    } else {
      pendingHead = c->next;
    }
    if (pendingTail == c) pendingTail = prev;
    break;
  }
  client->next = nullptr;
  client->waiting = false;
}

void interThreadQue::pop(int32_t length, void* destination) { fifo.pop(length, destination); }

bool interThreadQue::isEmpty() const { return fifo.isEmpty() && overflow.isEmpty(); }

// Includes bytes in the overflow, which pop() cannot reach until they have been moved to the ring.
int32_t interThreadQue::readable() const { return fifo.readable() + overflow.readable(); }

void interThreadQue::reset() {
  fifo.reset();
  overflow.reset();
  gather.reset();
  fifoMode = true;
  failed_ = false;
  headerRead = false;
  hold_ = Hold::kNone;
  handle = messageId = payloadLength = 0;
  skipLeft_ = 0;
  for (QueClient* c = pendingHead; c;) {
    QueClient* n = c->next;
    c->next = nullptr;
    // Without this, requestWrite() would take the client for queued and ignore its later requests.
    c->waiting = false;
    c = n;
  }
  pendingHead = pendingTail = nullptr;
  setMark();
}

void interThreadQue::deliver(interThreadQueUser& receiver, InterThreadQueBase& source) {
  // The stream is limited to this payload, and skipping the unread rest puts the source at the
  // next header.
  my_msg_que_input_stream stream(&source, payloadLength);
  receiver.onQueMessage(handle, messageId, stream);
  stream.skipRest();  // whatever the receiver left unread
}

void interThreadQue::pollMessages(interThreadQueUser& receiver) {
  for (;;) {
    // The header has already left the ring in an earlier round; handle, messageId and
    // payloadLength keep it while the payload arrives.
    if (headerRead) {
      switch (hold_) {
        case Hold::kRing:
          if (fifo.readable() < payloadLength) return;
          headerRead = false;
          hold_ = Hold::kNone;
          deliver(receiver, fifo);
          continue;
        case Hold::kGather:
          // Emptying the ring bit by bit makes room for the writer to send the rest, so a payload
          // larger than the ring gets through over several polls.
          fifo.moveTo(gather, payloadLength);
          if (gather.readable() < payloadLength) return;
          headerRead = false;
          hold_ = Hold::kNone;
          deliver(receiver, gather);
          return;
        case Hold::kSkip:
          // Discards what has arrived: of 5000 bytes with 3000 readable, 2000 remain for a later
          // poll.
          skipLeft_ -= fifo.discard(skipLeft_);
          if (skipLeft_ > 0) return;
          headerRead = false;
          hold_ = Hold::kNone;
          continue;
        case Hold::kNone: headerRead = false; break;
      }
    }
    if (fifo.readable() < 12) return;
    int32_t header[3];
    fifo.pop(12, header);
    handle = header[0];
    messageId = header[1];
    payloadLength = header[2] < 0 ? 0 : header[2];  // writers frame their messages; never negative
    // Waiting in the ring is chosen just for payloads below its capacity. One larger than the ring
    // could not become readable at once, and that wait would not end.
    if (payloadLength < fifo.capacity()) {
      if (fifo.readable() < payloadLength) {
        headerRead = true;
        hold_ = Hold::kRing;
        return;
      }
      deliver(receiver, fifo);
    } else if (payloadLength <= gatherLimit_) {
      gather.reset();  // empty: start at a block's beginning
      headerRead = true;
      hold_ = Hold::kGather;
      return;
    } else {
      skipped_.fetch_add(1, std::memory_order_relaxed);
      headerRead = true;
      hold_ = Hold::kSkip;
      // There is no return here, so the next round starts discarding at once.
      skipLeft_ = payloadLength;
    }
  }
}
