// The panel-to-audio queue: the reader takes whatever the writer committed, however much, without
// a further call of the writer; the newest state of a key takes the place of its unread message;
// the bound drops whole transactions; and a writer and a reader on two threads (also run under
// ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "engine/gui_to_dsp_queue.h"
#include "engine/message_stream.h"

namespace {

struct Message {
  int32_t handle;
  int32_t id;
  std::vector<uint8_t> payload;
};

struct Recorder : interThreadQueUser {
  void onQueMessage(int32_t handle, int32_t id, my_input_stream& s) override {
    Message m{handle, id, std::vector<uint8_t>(static_cast<size_t>(s.remaining()))};
    s.read(m.payload.data(), s.remaining());
    got.push_back(std::move(m));
  }
  std::vector<Message> got;
};

int32_t word(const Message& m, size_t at = 0) {
  int32_t v = 0;
  std::memcpy(&v, m.payload.data() + at, 4);
  return v;
}

bool send(GuiToDspQueue& q, int32_t handle, int32_t value, int32_t extraBytes = 0) {
  std::vector<uint8_t> payload(4 + static_cast<size_t>(extraBytes), uint8_t(value));
  std::memcpy(payload.data(), &value, 4);
  return queue_message(q, handle, msg_id::prnt, payload.data(),
                       static_cast<int32_t>(payload.size()));
}

bool latest(GuiToDspQueue& q, int32_t handle, uint64_t key, int32_t value, uint8_t kind = 0) {
  const uint8_t payload[5] = {kind, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
  return q.sendLatest(handle, msg_id::ppc, key, payload, 5, 1);
}

int32_t latestValue(const Message& m) { return word(m, 1); }

// Megabytes written while the reader reads nothing, across many blocks and messages that straddle
// them, all read in order at the reader's next service; written and read again and again, the
// blocks the reader has passed are taken back, so the queue holds no more than its longest
// backlog needed.
TEST(GuiToDspQueue, TheReaderTakesEverythingCommittedWhateverItsAmount) {
  GuiToDspQueue q;
  int32_t next = 0, expected = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Messages of 16 to 3000 bytes: about 2.5 MB in all, unread.
    const int32_t before = next;
    for (int i = 0; i < 1700; ++i, ++next) ASSERT_TRUE(send(q, 7, next, (next * 37) % 2984));
    EXPECT_FALSE(q.isEmpty());
    EXPECT_GT(q.readable(), 2 << 20);
    Recorder r;
    q.pollMessages(r);
    ASSERT_EQ(r.got.size(), static_cast<size_t>(next - before));
    for (const Message& m : r.got) {
      ASSERT_EQ(word(m), expected);
      ASSERT_EQ(m.payload.size(), 4u + static_cast<size_t>((expected * 37) % 2984));
      ASSERT_EQ(m.payload.back(), uint8_t(m.payload.size() == 4 ? expected >> 24 : expected));
      ++expected;
    }
    EXPECT_TRUE(q.isEmpty());
  }
  // About 2.5 MB at most unread at once, in 32 KB blocks.
  EXPECT_LE(q.blockCount(), 2 * (3 << 20) / GuiToDspQueue::kBlockBytes);
  EXPECT_EQ(q.droppedCount(), 0u);
}

// Changes of a few slots while nothing is read keep the newest per slot and kind, in the place of
// the slot's unread message: the queue stays as long as the slots, every slot ends on its last
// value, and a slot's values keep their order. A change of another kind, or length, goes behind.
TEST(GuiToDspQueue, TheNewestStateOfAKeyTakesThePlaceOfItsUnreadMessage) {
  GuiToDspQueue q;
  ASSERT_TRUE(send(q, 1, -1));  // a message of its own before them
  for (int32_t i = 0; i < 200000; ++i) ASSERT_TRUE(latest(q, 9, static_cast<uint64_t>(i % 5), i));
  EXPECT_LT(q.readable(), 200);
  ASSERT_TRUE(latest(q, 9, 2, 1000000, 1));  // another kind of change of slot 2: behind
  ASSERT_TRUE(latest(q, 9, 2, 1000001));     // and the next of the first kind behind that
  ASSERT_TRUE(latest(q, 8, 2, 5));           // another handle
  Recorder r;
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 9u);
  EXPECT_EQ(word(r.got[0]), -1);
  // Slots 0 to 4 in their first places, each with its last value.
  for (int32_t slot = 0; slot < 5; ++slot)
    EXPECT_EQ(latestValue(r.got[1 + static_cast<size_t>(slot)]), 199995 + slot) << slot;
  EXPECT_EQ(r.got[6].payload[0], 1);
  EXPECT_EQ(latestValue(r.got[6]), 1000000);
  EXPECT_EQ(latestValue(r.got[7]), 1000001);
  EXPECT_EQ(r.got[8].handle, 8);

  // What was read is never written over: the next change goes behind.
  ASSERT_TRUE(latest(q, 9, 0, 7));
  r.got.clear();
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(latestValue(r.got[0]), 7);
  EXPECT_EQ(q.droppedCount(), 0u);
}

// A transaction past the bound is taken back whole and counted; the queue goes on once read.
TEST(GuiToDspQueue, ATransactionPastTheBoundIsDroppedWhole) {
  GuiToDspQueue q(100000);
  int32_t n = 0;
  while (send(q, 3, n, 1000)) ++n;
  EXPECT_GT(n, 90);
  EXPECT_EQ(q.droppedCount(), 1u);
  // A message begun and abandoned half-way is taken back too.
  {
    my_msg_que_output_stream s(&q, 3, msg_id::prnt);
    s.writeInt(8);
    s.writeInt(1);
  }
  Recorder r;
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(word(r.got[static_cast<size_t>(i)]), i);
  EXPECT_TRUE(send(q, 3, n, 1000));
  r.got.clear();
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(word(r.got[0]), n);
}

// The writer appends numbered messages and changes slots as fast as it can while the reader reads
// on its own thread: every numbered message arrives once and in order, each slot's values only
// rise, and once the writer stops the reader ends on each slot's last value.
TEST(GuiToDspQueue, AWriterAndAReaderOnTwoThreads) {
  GuiToDspQueue q;
  constexpr int32_t kSlots = 8, kChanges = 200000;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    for (int32_t i = 0; i < kChanges; ++i) {
      latest(q, 5, static_cast<uint64_t>(i % kSlots), i);
      if (i % 16 == 0) send(q, 6, i / 16, i % 100);
    }
    written = true;
  });
  struct Reader : interThreadQueUser {
    void onQueMessage(int32_t handle, int32_t id, my_input_stream& s) override {
      (void)id;
      std::vector<uint8_t> payload(static_cast<size_t>(s.remaining()));
      s.read(payload.data(), s.remaining());
      if (handle == 6) {
        int32_t v = 0;
        std::memcpy(&v, payload.data(), 4);
        if (v != nextNumbered) ok = false;
        ++nextNumbered;
        return;
      }
      int32_t v = 0;
      std::memcpy(&v, payload.data() + 1, 4);
      int32_t& last = slots[v % kSlots];
      if (v <= last) ok = false;
      last = v;
    }
    int32_t nextNumbered = 0;
    std::map<int32_t, int32_t> slots;
    bool ok = true;
  } reader;
  for (int32_t s = 0; s < kSlots; ++s) reader.slots[s] = -1;
  while (!written.load()) q.pollMessages(reader);
  writer.join();
  q.pollMessages(reader);
  EXPECT_TRUE(reader.ok);
  EXPECT_EQ(reader.nextNumbered, kChanges / 16);
  for (int32_t s = 0; s < kSlots; ++s) EXPECT_EQ(reader.slots[s], kChanges - kSlots + s) << s;
  EXPECT_EQ(q.droppedCount(), 0u);
}

}  // namespace
