/*
 * Carries framed messages from one writer to one reader through a chain of blocks, using running
 * byte numbers instead of wrapping indexes. push() copies behind write_, commit() makes the bytes
 * visible through published_, and pollMessages() reads up to there and reports its progress in
 * consumed_. The writer uses consumed_ both to measure the unread bytes against the bound and to
 * decide when the oldest block can be linked in again at the end. sendLatest() adds a table of the
 * last message per key and overwrites an unread one in place, guarded by the flag pair replacing_
 * and reading_.
 */
#include "engine/gui_to_dsp_queue.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/message_stream.h"

size_t GuiToDspQueue::LatestKeyHash::operator()(const LatestKey& k) const {
  uint64_t h = k.key * 0x9E3779B97F4A7C15ull;
  // The casts to unsigned keep a negative message id from spreading its sign bits over the
  // handle's half.
  h ^= (static_cast<uint64_t>(static_cast<uint32_t>(k.handle)) << 32) |
       static_cast<uint32_t>(k.messageId);
  h *= 0xC2B2AE3D27D4EB4Full;
  return static_cast<size_t>(h ^ (h >> 29));
}

GuiToDspQueue::GuiToDspQueue(int64_t bound)
    : bound_(bound > 0 ? bound : kDefaultBound), oldest_(new Block) {
  write_ = mark_ = read_ = {oldest_, 0, 0};
}

GuiToDspQueue::~GuiToDspQueue() {
  for (Block* b = oldest_; b;) {
    Block* next = b->next.load(std::memory_order_relaxed);
    delete b;
    b = next;
  }
}

// ---------------------------------------------------------------------------- writer

bool GuiToDspQueue::advanceWriteBlock() {
  // A next block can already exist here, left from a rolled back transaction or from before a
  // reset.
  Block* next = write_.block->next.load(std::memory_order_relaxed);
  if (!next) {
    // The oldest block once the reader has moved on from it (it has read a byte beyond it), else
    // a new one.
    if (oldest_ != write_.block &&
        consumed_.load(std::memory_order_acquire) > oldestSeq_ + kBlockBytes) {
      // The test above is strict because a reader that has consumed exactly to the block's end
      // still stands in it and needs its next pointer. With oldestSeq_ 0, 32768 consumed bytes
      // keep the block in place and 32769 release it.
      next = oldest_;
      oldest_ = next->next.load(std::memory_order_relaxed);
      oldestSeq_ += kBlockBytes;
      next->next.store(nullptr, std::memory_order_relaxed);
    } else {
      next = new Block;
      ++blocks_;
    }
    write_.block->next.store(next, std::memory_order_release);
  }
  write_.block = next;
  write_.offset = 0;
  return true;
}

bool GuiToDspQueue::push(int32_t length, const void* bytes) {
  if (failed_) return false;
  if (length <= 0) return true;
  const uint64_t consumed = consumed_.load(std::memory_order_acquire);
  // Counts the transaction's own uncommitted bytes too. A stale consumed_ makes the queue look
  // fuller than it is, so it can cause a refusal but not an overrun of the bound.
  if (static_cast<int64_t>(write_.seq + static_cast<uint64_t>(length) - consumed) > bound_) {
    // Stays set until commit() or abort(), so later pushes of the same transaction are refused and
    // no message is published with a hole in it.
    failed_ = true;
    return false;
  }
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    if (write_.offset == kBlockBytes) advanceWriteBlock();
    const int32_t n = std::min(length, kBlockBytes - write_.offset);
    std::memcpy(write_.block->data + write_.offset, from, static_cast<size_t>(n));
    write_.offset += n;
    write_.seq += static_cast<uint64_t>(n);
    from += n;
    length -= n;
  }
  return true;
}

void GuiToDspQueue::rollback() {
  // Blocks linked behind the mark stay linked: the next writes go into them.
  write_ = mark_;
  failed_ = false;
}

bool GuiToDspQueue::commit() {
  if (failed_) {
    rollback();
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // The release order makes the copied bytes and the block links visible to a reader that sees the
  // new count.
  published_.store(write_.seq, std::memory_order_release);
  mark_ = write_;
  return true;
}

void GuiToDspQueue::abort() {
  rollback();
  dropped_.fetch_add(1, std::memory_order_relaxed);
}

void GuiToDspQueue::overwrite(Position header, const uint8_t* payload, int32_t length) {
  Block* b = header.block;
  int32_t offset = header.offset + static_cast<int32_t>(sizeof(QueMessageHeader));
  // The header may straddle two blocks or end exactly at a boundary: from offset 32760 the 12
  // header bytes lead to 32772, which is offset 4 of the next block.
  while (offset >= kBlockBytes) {
    b = b->next.load(std::memory_order_relaxed);
    offset -= kBlockBytes;
  }
  while (length > 0) {
    if (offset == kBlockBytes) {
      b = b->next.load(std::memory_order_relaxed);
      offset = 0;
    }
    const int32_t n = std::min(length, kBlockBytes - offset);
    std::memcpy(b->data + offset, payload, static_cast<size_t>(n));
    offset += n;
    payload += n;
    length -= n;
  }
}

bool GuiToDspQueue::sendLatest(int32_t handle, int32_t messageId, uint64_t key, const void* payload,
                               int32_t length, int32_t kindBytes) {
  if (length < 0) return false;
  // At most 8 bytes, so that they fit into kind, whose unused bytes stay zero and compare equal.
  kindBytes = std::clamp(kindBytes, 0, std::min(length, 8));
  uint64_t kind = 0;
  if (kindBytes > 0) std::memcpy(&kind, payload, static_cast<size_t>(kindBytes));
  const uint64_t consumed = consumed_.load(std::memory_order_acquire);
  // All read: no message is left to take the place of (cleared once: clearing an empty table
  // still walks its buckets).
  if (consumed == mark_.seq && !latest_.empty()) latest_.clear();
  const LatestKey k{handle, messageId, key};
  auto it = latest_.find(k);
  if (it != latest_.end()) {
    const Latest& l = it->second;
    // The sequence test also protects the block pointer: once the message has been read, its block
    // may have been reused for other bytes.
    if (l.at.seq >= consumed && l.length == length && l.kindBytes == kindBytes && l.kind == kind) {
      // The reader is kept out while the bytes change; one that reads now wins, and this message
      // goes behind the rest instead.
      replacing_.store(true);
      // This store and load, and the reader's pair in pollMessages(), rely on the default
      // sequentially consistent order, which rules out both sides missing the other's flag.
      // consumed_ is loaded again because the reader may have taken the message since the first
      // test.
      const bool free = !reading_.load() && l.at.seq >= consumed_.load(std::memory_order_acquire);
      if (free) overwrite(l.at, static_cast<const uint8_t*>(payload), length);
      replacing_.store(false, std::memory_order_release);
      if (free) {
        replaced_.fetch_add(1, std::memory_order_relaxed);
        return true;
      }
    }
  }
  // The write position is copied before the message is queued, so it marks the header. If queueing
  // fails, the table keeps its entry for the earlier message.
  const Latest appended{write_, length, kind, kindBytes};
  if (!queue_message(*this, handle, messageId, payload, length)) return false;
  if (it != latest_.end()) {
    it->second = appended;
  } else {
    latest_.emplace(k, appended);
  }
  return true;
}

// ---------------------------------------------------------------------------- reader

void GuiToDspQueue::enterNextReadBlock() {
  read_.block = read_.block->next.load(std::memory_order_acquire);
  read_.offset = 0;
}

// Moves read_ but leaves consumed_ alone: pollMessages() stores that after a whole message, so the
// writer cannot reuse a block while its message is still being read. A null destination skips the
// bytes.
void GuiToDspQueue::pop(int32_t length, void* destination) {
  auto* to = static_cast<uint8_t*>(destination);
  while (length > 0) {
    if (read_.offset == kBlockBytes) enterNextReadBlock();
    const int32_t n = std::min(length, kBlockBytes - read_.offset);
    if (to) {
      std::memcpy(to, read_.block->data + read_.offset, static_cast<size_t>(n));
      to += n;
    }
    read_.offset += n;
    read_.seq += static_cast<uint64_t>(n);
    length -= n;
  }
}

void GuiToDspQueue::pollMessages(interThreadQueUser& receiver) {
  reading_.store(true);
  // A replacement in progress: its message and those behind it are read at the next service.
  if (replacing_.load()) {
    reading_.store(false, std::memory_order_release);
    return;
  }
  for (;;) {
    // Loaded again in each round, so messages committed while the receiver works are delivered in
    // this same call.
    const uint64_t published = published_.load(std::memory_order_acquire);
    if (published - read_.seq < sizeof(QueMessageHeader)) break;
    const Position start = read_;
    QueMessageHeader header{};
    pop(static_cast<int32_t>(sizeof header), &header);
    const int32_t length = header.payloadLength < 0 ? 0 : header.payloadLength;
    // The writer publishes whole messages; a header without its payload waits for it.
    if (published - read_.seq < static_cast<uint64_t>(length)) {
      read_ = start;
      break;
    }
    my_msg_que_input_stream stream(this, length);
    receiver.onQueMessage(header.handle, header.messageId, stream);
    stream.skipRest();  // whatever the receiver left unread
    consumed_.store(read_.seq, std::memory_order_release);
  }
  reading_.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------- either side

bool GuiToDspQueue::isEmpty() const {
  return published_.load(std::memory_order_acquire) == consumed_.load(std::memory_order_acquire);
}

int32_t GuiToDspQueue::readable() const {
  const uint64_t unread =
      published_.load(std::memory_order_acquire) - consumed_.load(std::memory_order_acquire);
  return static_cast<int32_t>(
      std::min<uint64_t>(unread, static_cast<uint64_t>(std::numeric_limits<int32_t>::max())));
}

void GuiToDspQueue::reset() {
  oldestSeq_ = 0;
  // The chain from oldest_ is kept and the next writes walk through it again.
  write_ = mark_ = read_ = {oldest_, 0, 0};
  failed_ = false;
  // Needed because the byte numbers restart at 0: an old entry would look unread and sendLatest()
  // would overwrite unrelated bytes.
  latest_.clear();
  published_.store(0, std::memory_order_relaxed);
  consumed_.store(0, std::memory_order_relaxed);
}
