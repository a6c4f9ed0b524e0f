#pragma once
// Byte queues between the panel side and the audio side: one writer thread and one reader
// thread per queue, no locks.
//
// A fixed lock-free ring (`lock_free_fifo`) carries the bytes. A write that does not fit goes on
// into a bounded overflow of linked 1024-byte blocks on the writer's side (`MyLinkedBlockQue`),
// which the writer moves into the ring at its service points (`sendPendingClients`). Writers that
// would rather wait than overflow (`QueClient`) join a pending list and write themselves when the
// ring has room. The reader takes whole messages (a 12-byte header and its payload, see
// message_stream.h) and hands each to an `interThreadQueUser`.
//
// Messages are all or nothing: everything pushed since the last commit is one transaction, and a
// transaction that does not fit the ring and the overflow is taken back whole and counted, so the
// reader never sees a torn message. The reader skips whatever payload its receiver left unread,
// so a receiver that ignores or drops a message never desynchronises the stream. A payload longer
// than the reader may gather is skipped and counted.
//
// Threads: the writer side (push, commit, abort, sendPendingClients, requestWrite,
// removePendingClient) is one thread at a time; the reader side (pop, pollMessages) is one thread
// at a time; reset() only while neither side runs. Which threads those are is said where each
// queue is owned (TwAudioMaster, AudioToGuiQueue).

#include <atomic>
#include <cstdint>
#include <memory>

class my_output_stream;
class my_input_stream;
class my_msg_que_output_stream;

class InterThreadQueBase {
 public:
  virtual ~InterThreadQueBase() = default;
  // Writer: appends bytes; false when they could not all be stored (the transaction then fails).
  virtual bool push(int32_t length, const void* bytes) = 0;
  // Reader: takes bytes; the caller first asks readable().
  virtual void pop(int32_t length, void* destination) = 0;
  // Writer: ends a transaction; false when it was dropped.
  virtual bool commit() = 0;
  // Writer: takes back everything pushed since the last commit.
  virtual void abort() {}
  virtual bool isEmpty() const = 0;
  virtual int32_t readable() const = 0;
};

// A fixed ring of bytes. Only readIndex (written by the reader) and publishedWriteIndex (written
// by the writer) are shared: both are stored with release and loaded with acquire semantics.
// One byte always stays free, so the ring holds at most size - 1 bytes.
class lock_free_fifo : public InterThreadQueBase {
 public:
  explicit lock_free_fifo(int32_t size);
  lock_free_fifo(const lock_free_fifo&) = delete;
  lock_free_fifo& operator=(const lock_free_fifo&) = delete;

  // Writer. Does not check for room: the caller first asks freeSpace().
  bool push(int32_t length, const void* bytes) override;
  // Reader. Does not check: the caller first asks readable().
  void pop(int32_t length, void* destination) override;
  // Writer: publishes what was pushed.
  bool commit() override;
  // Writer: forgets what was pushed since the last commit.
  void abort() override { writeIndex = publishedWriteIndex.load(std::memory_order_relaxed); }
  bool isEmpty() const override;
  int32_t readable() const override;
  // Neither side running.
  virtual void reset();

  // Writer: room for further bytes; written but uncommitted bytes count as used.
  int32_t freeSpace() const;
  int32_t capacity() const { return size - 1; }
  int32_t getSize() const { return size; }
  // Reader: moves at most total - destination.readable() bytes into `destination`, taking only
  // the contiguous stretch that starts at the read position.
  void moveTo(InterThreadQueBase& destination, int32_t total);
  // Reader: drops up to `length` readable bytes; answers how many.
  int32_t discard(int32_t length);

  // Writer: the private write position (to take a transaction back).
  int32_t getWriteIndex() const { return writeIndex; }
  void setWriteIndex(int32_t index) { writeIndex = index; }

 private:
  int32_t size;
  std::unique_ptr<uint8_t[]> buffer;
  alignas(64) std::atomic<int32_t> readIndex{0};
  alignas(64) int32_t writeIndex = 0;
  std::atomic<int32_t> publishedWriteIndex{0};
};

// An overflow queue of linked 1024-byte blocks, used by one thread at a time. The blocks form a
// ring and are kept until the destructor, so the queue keeps the largest size it ever needed. It
// holds at most `maxBlocks` blocks (0: no limit); a push that needs more fails.
class MyLinkedBlockQue : public InterThreadQueBase {
 public:
  static constexpr int32_t kBlockSize = 1024;

  // `preallocatedBlocks` (at least 2) are made now; more are made on demand up to the limit.
  explicit MyLinkedBlockQue(int32_t maxBlocks = 0, int32_t preallocatedBlocks = 2);
  ~MyLinkedBlockQue() override;
  MyLinkedBlockQue(const MyLinkedBlockQue&) = delete;
  MyLinkedBlockQue& operator=(const MyLinkedBlockQue&) = delete;

  bool push(int32_t length, const void* bytes) override;
  void pop(int32_t length, void* destination) override;
  bool commit() override { return true; }
  bool isEmpty() const override;
  int32_t readable() const override;
  // Keeps the blocks.
  void reset();
  // Moves as much as the fifo's free space allows into it, in contiguous pieces (no commit).
  void moveInto(lock_free_fifo& fifo);
  // Drops up to `length` bytes; answers how many.
  int32_t discard(int32_t length);

  int32_t blockCount() const { return blockCount_; }
  int32_t maxBlocks() const { return maxBlocks_; }  // 0: no limit
  // Writer side, while the writer does not write: grows the ring of blocks to `blocks` (at most
  // the limit) now, so that writing that much never allocates.
  void reserve(int32_t blocks);

  struct WritePosition {
    void* block;
    int32_t offset;
  };
  WritePosition writePosition() const { return {writeBlock, writeOffset}; }
  void rewindTo(WritePosition p);

 private:
  struct Block {
    Block* next;
    uint8_t data[kBlockSize];
  };
  // Makes the write position usable: a full block moves on to the next, growing when the next is
  // the read block. False when the limit stops it.
  bool advanceWriteBlock();

  Block* readBlock = nullptr;
  Block* writeBlock = nullptr;
  int32_t readOffset = 0;
  int32_t writeOffset = 0;
  int32_t blockCount_ = 0;
  int32_t maxBlocks_ = 0;
};

// A writer that waits for room instead of overflowing (the audio-side patch parameters). Its
// owner takes it off the queue's pending list (removePendingClient or reset) before deleting it.
class QueClient {
 public:
  virtual ~QueClient() = default;
  // Writes one or more whole messages, each with its own header, into the stream.
  virtual void writeToQue(my_output_stream& stream) = 0;

  QueClient* next = nullptr;
  bool waiting = false;
};

// The receiver of a queue's messages. The stream is limited to the payload.
class interThreadQueUser {
 public:
  virtual ~interThreadQueUser() = default;
  virtual void onQueMessage(int32_t handle, int32_t messageId, my_input_stream& stream) = 0;
};

// How much a queue may hold beyond its ring, and whether that memory is made up front (a writer
// or reader on the audio thread must never allocate).
struct QueueLimits {
  int32_t overflowBlocks = 64;        // writer's overflow, in 1024-byte blocks
  bool overflowPreallocated = false;  // made now, or by reserveOverflow() when the owner says
  int32_t gatherBytes = 1 << 20;      // the longest payload the reader gathers when it is
                                      // longer than the ring; longer ones are skipped
  bool gatherPreallocated = false;
};

class interThreadQue : public InterThreadQueBase {
 public:
  interThreadQue(int32_t size, const QueueLimits& limits = QueueLimits());
  ~interThreadQue() override;
  interThreadQue(const interThreadQue&) = delete;
  interThreadQue& operator=(const interThreadQue&) = delete;

  // --- Writer side ---
  bool push(int32_t length, const void* bytes) override;
  // Publishes the transaction (in overflow mode it waits in the overflow for the next service).
  // A transaction that did not fit is taken back whole, counted, and false is answered.
  bool commit() override;
  void abort() override;
  // Moves the overflow into the ring and publishes it; with an empty overflow, lets the pending
  // clients write while more than 1000 bytes are free.
  void sendPendingClients();
  // Makes the whole overflow now (a queue whose owner deferred it until an audio-thread writer
  // exists). Called by the thread that would write, before the audio thread does.
  void reserveOverflow();
  // Immediately: the client writes now. Otherwise it joins the pending list (once).
  void requestWrite(QueClient* client, bool immediately);
  // Takes a client off the pending list.
  void removePendingClient(QueClient* client);

  // --- Reader side ---
  void pop(int32_t length, void* destination) override;
  // Hands every complete message to the receiver, in order.
  void pollMessages(interThreadQueUser& receiver);

  // Momentary answers mixing both sides.
  bool isEmpty() const override;
  int32_t readable() const override;
  // Neither side running: empties everything, keeps the blocks, forgets the pending clients.
  void reset();

  // Writer: free space in the ring (the queue monitor shows it).
  int32_t freeSpace() const { return fifo.freeSpace(); }
  int32_t fifoSize() const { return fifo.getSize(); }
  bool isFifoMode() const { return fifoMode.load(std::memory_order_relaxed); }
  // Bytes published in the ring and not read yet; from either side (both ends are atomics).
  int32_t ringReadable() const { return fifo.readable(); }
  int32_t overflowBlockCount() const { return overflow.blockCount(); }
  // Messages the writer dropped (no room) and the reader skipped (payload too long).
  uint64_t droppedCount() const { return dropped_.load(std::memory_order_relaxed); }
  uint64_t skippedCount() const { return skipped_.load(std::memory_order_relaxed); }

 private:
  void setMark();
  void rollback();
  bool endClientWrite(my_msg_que_output_stream& stream);
  void deliver(interThreadQueUser& receiver, InterThreadQueBase& source);

  // Writer side.
  // Atomic so that the queue monitor may read it from the other side.
  std::atomic<bool> fifoMode{true};
  lock_free_fifo fifo;
  MyLinkedBlockQue overflow;
  QueClient* pendingHead = nullptr;
  QueClient* pendingTail = nullptr;
  bool failed_ = false;
  int32_t markWriteIndex_ = 0;
  bool markFifoMode_ = true;
  MyLinkedBlockQue::WritePosition markOverflow_{};
  std::atomic<uint64_t> dropped_{0};

  // Reader side.
  enum class Hold { kNone, kRing, kGather, kSkip };
  MyLinkedBlockQue gather;
  int32_t gatherLimit_;
  Hold hold_ = Hold::kNone;
  bool headerRead = false;
  int32_t handle = 0;
  int32_t messageId = 0;
  int32_t payloadLength = 0;
  int32_t skipLeft_ = 0;
  std::atomic<uint64_t> skipped_{0};
};
