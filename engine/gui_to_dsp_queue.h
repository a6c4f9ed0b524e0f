#pragma once
// The panel side's messages to the audio side of one engine: a single-writer single-reader queue
// of linked blocks that the reader reads by itself, however much the writer has written while it
// did not read. Nothing the writer committed waits for a later call of the writer: a host that
// makes thousands of changes while no block runs and then only plays blocks has all of them
// heard at the next block.
//
// Messages are whole (a 12-byte header and its payload, see message_stream.h): everything pushed
// since the last commit is one transaction, published at once or, when it would take the queue
// past its bound of unread bytes, taken back whole and counted.
//
// A message that carries only the newest state of something (a parameter's value in one program
// slot, the current program) is sent with sendLatest and a key: while the newest message of that
// key is unread, a new one of the same length and kind takes its place there instead of being
// appended. So changes made while no block runs keep, per key, the newest only, the queue stays
// as long as the state it carries whatever their number, and no state is dropped for want of
// room; the values of one key keep their order. The writer replaces only while the reader is not
// reading (each announces itself and looks at the other's flag, neither waits: the reader leaves
// the queue for its next service when it meets a replacement in progress, the writer appends
// instead when it meets a read).
//
// Threads: the writer side (push, commit, abort, sendLatest) is one thread at a time (the panel
// side, under the instance's GUI-side lock); the reader side (pop, pollMessages) is the audio
// thread, or the thread that owns the engine while no block can run. The reader never allocates
// or frees: the writer makes the blocks and takes back those the reader has passed. reset() only
// while neither side runs; the counts and fills from any thread.

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "engine/inter_thread_queue.h"

class GuiToDspQueue final : public InterThreadQueBase {
 public:
  static constexpr int32_t kBlockBytes = 32768;
  static constexpr int64_t kDefaultBound = int64_t{4} << 20;

  // `bound`: the most unread bytes the queue holds (a transaction past it is dropped).
  explicit GuiToDspQueue(int64_t bound = kDefaultBound);
  ~GuiToDspQueue() override;
  GuiToDspQueue(const GuiToDspQueue&) = delete;
  GuiToDspQueue& operator=(const GuiToDspQueue&) = delete;

  // --- Writer side ---
  bool push(int32_t length, const void* bytes) override;
  // Publishes the transaction; false (taken back, counted) when it did not fit the bound.
  bool commit() override;
  void abort() override;
  // One whole message that carries only the newest state of what `key` names for the handle and
  // message id. When the newest message sent with that handle, id and key is unread, as long as
  // this one and begins with the same `kindBytes` payload bytes (what kind of change it is, at
  // most 8), this payload replaces its payload; otherwise the message is appended. Called
  // between transactions. False when dropped.
  bool sendLatest(int32_t handle, int32_t messageId, uint64_t key, const void* payload,
                  int32_t length, int32_t kindBytes = 0);

  // --- Reader side ---
  // Reads `length` published bytes (the caller knows they are there).
  void pop(int32_t length, void* destination) override;
  // Hands every published message to the receiver, in order.
  void pollMessages(interThreadQueUser& receiver);

  // Momentary answers from either side.
  bool isEmpty() const override;
  // Published bytes the reader has not read (at most INT32_MAX).
  int32_t readable() const override;
  // Neither side running: empties the queue, keeps the blocks.
  void reset();

  uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }
  // Messages that took the place of an unread one of their key.
  uint64_t replacedCount() const { return replaced_.load(std::memory_order_relaxed); }
  // Writer: the blocks it holds (the queue keeps the most it ever needed).
  int32_t blockCount() const { return blocks_; }

 private:
  struct Block {
    std::atomic<Block*> next{nullptr};
    uint8_t data[kBlockBytes];
  };
  // A place in the queue: the block, the offset in it (kBlockBytes: the start of the next) and
  // the byte's number counted from the start.
  struct Position {
    Block* block;
    int32_t offset;
    uint64_t seq;
  };
  struct LatestKey {
    int32_t handle;
    int32_t messageId;
    uint64_t key;
    bool operator==(const LatestKey&) const = default;
  };
  struct LatestKeyHash {
    size_t operator()(const LatestKey& k) const;
  };
  struct Latest {
    Position at;  // the message's header
    int32_t length;
    uint64_t kind;  // its first kindBytes payload bytes
    int32_t kindBytes;
  };

  // Writer: a block to write into behind the write position (one the reader has passed, or a new
  // one); false when the bound stops it.
  bool advanceWriteBlock();
  void rollback();
  // Writer, while the reader is kept out: the payload bytes at the message's place.
  static void overwrite(Position header, const uint8_t* payload, int32_t length);
  // Reader: moves past the end of a block.
  void enterNextReadBlock();

  const int64_t bound_;

  // Writer side.
  Position write_;
  Position mark_;  // the start of the transaction
  bool failed_ = false;
  Block* oldest_;  // the first block the writer holds, and the number of its first byte
  uint64_t oldestSeq_ = 0;
  int32_t blocks_ = 1;
  std::unordered_map<LatestKey, Latest, LatestKeyHash> latest_;
  alignas(64) std::atomic<uint64_t> published_{0};
  std::atomic<bool> replacing_{false};

  // Reader side.
  alignas(64) Position read_;
  std::atomic<uint64_t> consumed_{0};
  std::atomic<bool> reading_{false};

  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> replaced_{0};
};
