// Inter-thread byte queues and messages: the ring, the overflow and gather paths, pending
// writers, whole-message transactions, bounded reading, and a two-thread stress run.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "engine/audio_to_gui_queue.h"
#include "engine/gui_to_dsp_sink.h"
#include "engine/inter_thread_queue.h"
#include "engine/message_stream.h"
#include "engine/raw_value.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "tests/support/engine_test_host.h"

namespace {

// Records every message: handle, id and the payload bytes (or nothing when told to ignore).
struct Recorder : interThreadQueUser {
  struct Msg {
    int32_t handle;
    int32_t id;
    std::vector<uint8_t> payload;
  };
  void onQueMessage(int32_t handle, int32_t id, my_input_stream& s) override {
    Msg m{handle, id, {}};
    if (handle != ignoreHandle) {
      m.payload.resize(static_cast<size_t>(s.remaining()));
      s.read(m.payload.data(), s.remaining());
    }
    got.push_back(std::move(m));
  }
  int32_t ignoreHandle = 0x7FFFFFFF;
  std::vector<Msg> got;
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

bool send(interThreadQue& q, int32_t handle, const std::vector<uint8_t>& payload) {
  return queue_message(q, handle, msg_id::prnt, payload.data(),
                       static_cast<int32_t>(payload.size()));
}

TEST(LockFreeFifo, HoldsOneByteLessThanItsSizeAndPublishesOnCommit) {
  lock_free_fifo f(8);
  EXPECT_EQ(f.freeSpace(), 7);
  EXPECT_EQ(f.capacity(), 7);
  const uint8_t b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  f.push(5, b);
  EXPECT_EQ(f.readable(), 0);  // not committed: not readable, but already used
  EXPECT_EQ(f.freeSpace(), 2);
  f.commit();
  EXPECT_EQ(f.readable(), 5);
  uint8_t out[8] = {};
  f.pop(5, out);
  f.push(3, b);  // exactly up to the end of the buffer
  EXPECT_EQ(f.getWriteIndex(), 0);
  f.push(4, b + 4);  // across the end: stored in two pieces
  f.commit();
  EXPECT_EQ(f.freeSpace(), 0);
  f.pop(7, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 7), std::vector<uint8_t>({1, 2, 3, 5, 6, 7, 8}));
  EXPECT_TRUE(f.isEmpty());
}

TEST(LinkedBlockQue, GrowsWhenTheNextBlockIsTheReadBlockAndKeepsItsBlocks) {
  MyLinkedBlockQue q;
  EXPECT_EQ(q.blockCount(), 2);
  std::vector<uint8_t> in = pattern(3000, 1);
  ASSERT_TRUE(q.push(3000, in.data()));  // three blocks
  EXPECT_EQ(q.blockCount(), 3);
  EXPECT_EQ(q.readable(), 3000);
  std::vector<uint8_t> out(3000);
  q.pop(3000, out.data());
  EXPECT_EQ(out, in);
  EXPECT_TRUE(q.isEmpty());
  EXPECT_EQ(q.blockCount(), 3);  // kept for reuse

  MyLinkedBlockQue bounded(2);
  std::vector<uint8_t> two(2048, 9);
  EXPECT_TRUE(bounded.push(2048, two.data()));
  EXPECT_FALSE(bounded.push(1, two.data()));  // would need a third block
  EXPECT_EQ(bounded.blockCount(), 2);
}

TEST(InterThreadQue, ALongMessageSpillsIntoTheOverflowAndEverythingArrivesWholeInOrder) {
  interThreadQue q(100);
  Recorder r;
  const auto a = pattern(60, 1), b = pattern(70, 2), c = pattern(5, 3);
  ASSERT_TRUE(send(q, 1, a));  // 72 bytes in the ring
  ASSERT_TRUE(send(q, 2, b));  // 82 bytes: 27 in the ring, the rest overflows
  EXPECT_FALSE(q.isFifoMode());
  ASSERT_TRUE(send(q, 3, c));  // follows in the overflow
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 1u);  // the second is not published until the writer's service
  for (int i = 0; i < 10 && r.got.size() < 3; ++i) {
    q.sendPendingClients();
    q.pollMessages(r);
  }
  ASSERT_EQ(r.got.size(), 3u);
  EXPECT_EQ(r.got[0].payload, a);
  EXPECT_EQ(r.got[1].payload, b);
  EXPECT_EQ(r.got[2].payload, c);
  EXPECT_EQ(r.got[2].handle, 3);
  EXPECT_TRUE(q.isFifoMode());
}

// The ring path (a payload shorter than the ring's capacity) and the gather path (capacity or
// longer) through the 10000-byte queue.
TEST(InterThreadQue, RingPathAt9998AndGatherPathAt9999) {
  for (int32_t size : {9998, 9999}) {
    interThreadQue q(10000);
    Recorder r;
    const auto big = pattern(static_cast<size_t>(size), static_cast<uint8_t>(size));
    const auto after = pattern(10, 7);
    ASSERT_TRUE(send(q, 5, big));
    ASSERT_TRUE(send(q, 6, after));
    int rounds = 0;
    while (r.got.size() < 2 && rounds++ < 20) {
      q.pollMessages(r);
      q.sendPendingClients();
    }
    ASSERT_EQ(r.got.size(), 2u) << size;
    EXPECT_EQ(r.got[0].payload, big) << size;
    EXPECT_EQ(r.got[1].payload, after) << size;
  }
}

TEST(InterThreadQue, AHeldHeaderWaitsForItsPayloadAndAnEmptyPayloadArrivesAtOnce) {
  interThreadQue q(64);
  Recorder r;
  ASSERT_TRUE(queue_message(q, 1, msg_id::refr, nullptr, 0));
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_TRUE(r.got[0].payload.empty());
  // A header published without its payload: the writer's service publishes the ring, which
  // ends inside the next message.
  const auto p = pattern(40, 1);
  ASSERT_TRUE(send(q, 2, pattern(36, 9)));  // 48 bytes: 15 stay free
  ASSERT_TRUE(send(q, 3, p));               // header and 3 payload bytes in the ring
  q.sendPendingClients();                   // no room: publishes the ring as it stands
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 2u);  // the third's header is held
  q.pollMessages(r);
  EXPECT_EQ(r.got.size(), 2u);
  q.sendPendingClients();
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 3u);
  EXPECT_EQ(r.got[2].payload, p);
  EXPECT_TRUE(q.isFifoMode());
}

TEST(InterThreadQue, UnreadPayloadIsSkippedSoTheNextMessageReadsCorrectly) {
  interThreadQue q(256);
  Recorder r;
  r.ignoreHandle = 99;
  ASSERT_TRUE(send(q, 99, pattern(50, 1)));
  ASSERT_TRUE(send(q, 7, pattern(20, 2)));
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 2u);
  EXPECT_EQ(r.got[1].handle, 7);
  EXPECT_EQ(r.got[1].payload, pattern(20, 2));
}

TEST(InterThreadQue, AMessageThatDoesNotFitIsDroppedWholeAndCounted) {
  QueueLimits limits;
  limits.overflowBlocks = 2;
  limits.overflowPreallocated = true;
  interThreadQue q(128, limits);
  Recorder r;
  int sent = 0;
  while (send(q, sent, pattern(500, static_cast<uint8_t>(sent)))) ++sent;
  EXPECT_EQ(q.droppedCount(), 1u);
  EXPECT_EQ(q.overflowBlockCount(), 2);       // never grew
  ASSERT_TRUE(send(q, 1000, pattern(3, 1)));  // a short one still fits the overflow
  for (int i = 0; i < 50; ++i) {
    q.sendPendingClients();
    q.pollMessages(r);
  }
  ASSERT_EQ(r.got.size(), static_cast<size_t>(sent) + 1);
  for (int i = 0; i < sent; ++i) EXPECT_EQ(r.got[i].payload, pattern(500, static_cast<uint8_t>(i)));
  EXPECT_EQ(r.got.back().handle, 1000);
}

TEST(InterThreadQue, AWrongLengthWordIsRefusedAndTakenBack) {
  interThreadQue q(256);
  Recorder r;
  {
    my_msg_que_output_stream s(&q, 1, msg_id::lern);
    s.writeInt(8);
    s.writeInt(1);  // 4 of the 8 bytes promised
    EXPECT_FALSE(s.send());
  }
  {
    my_msg_que_output_stream s(&q, 2, msg_id::lern);
    s.writeInt(4);
    s.writeInt(5);
    // Never sent: taken back when the stream goes.
  }
  ASSERT_TRUE(send(q, 3, pattern(4, 4)));
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0].handle, 3);
  EXPECT_EQ(q.droppedCount(), 2u);
}

TEST(InterThreadQue, APayloadLongerThanTheReaderGathersIsSkipped) {
  QueueLimits limits;
  limits.gatherBytes = 200;
  interThreadQue q(100, limits);
  Recorder r;
  ASSERT_TRUE(send(q, 1, pattern(300, 1)));
  ASSERT_TRUE(send(q, 2, pattern(150, 2)));
  for (int i = 0; i < 20; ++i) {
    q.sendPendingClients();
    q.pollMessages(r);
  }
  ASSERT_EQ(r.got.size(), 1u);
  EXPECT_EQ(r.got[0].handle, 2);
  EXPECT_EQ(r.got[0].payload, pattern(150, 2));
  EXPECT_EQ(q.skippedCount(), 1u);
}

struct Client : QueClient {
  explicit Client(int32_t h, int32_t bytes = 8) : handle(h), bytes(bytes) {}
  void writeToQue(my_output_stream& s) override {
    ++writes;
    s.writeInt(handle);
    s.writeInt(msg_id::ppc);
    s.writeInt(bytes);
    const auto p = pattern(static_cast<size_t>(bytes), static_cast<uint8_t>(handle));
    s.write(p.data(), bytes);
  }
  int32_t handle;
  int32_t bytes;
  int writes = 0;
};

TEST(InterThreadQue, PendingClientsWriteOnceWhileMoreThan1000BytesAreFree) {
  interThreadQue q(2048);
  Recorder r;
  Client a(1), b(2), big(3, 1020);
  q.requestWrite(&a, false);
  q.requestWrite(&a, false);  // already waiting: written once
  q.requestWrite(&big, false);
  q.requestWrite(&b, false);
  std::vector<uint8_t> fill(1040, 0);
  ASSERT_TRUE(send(q, 9, fill));  // 1052 used: 995 free
  q.sendPendingClients();
  EXPECT_EQ(a.writes, 0);  // not more than 1000 free
  q.pollMessages(r);
  q.sendPendingClients();
  EXPECT_EQ(a.writes, 1);
  EXPECT_EQ(big.writes, 1);
  EXPECT_EQ(b.writes, 0);  // 2047 - 20 - 1032 = 995 free: waits for the next service
  q.pollMessages(r);
  q.sendPendingClients();
  EXPECT_EQ(b.writes, 1);
  q.pollMessages(r);
  ASSERT_EQ(r.got.size(), 4u);
  EXPECT_EQ(r.got[1].handle, 1);
  EXPECT_EQ(r.got[2].handle, 3);
  EXPECT_EQ(r.got[3].handle, 2);
  EXPECT_FALSE(a.waiting);

  Client now(4);
  q.requestWrite(&now, true);
  EXPECT_EQ(now.writes, 1);
  Client gone(5);
  q.requestWrite(&gone, false);
  q.removePendingClient(&gone);
  q.sendPendingClients();
  EXPECT_EQ(gone.writes, 0);
}

TEST(Messages, FourCharacterIdsPackBigEndian) {
  EXPECT_EQ(msg_id::noti, ('n' << 24) | ('o' << 16) | ('t' << 8) | 'i');
  EXPECT_EQ(msg_id::ppc & 0xFF, 0);
  EXPECT_EQ(msg_id::ppc, ('p' << 24) | ('p' << 16) | ('c' << 8));
  EXPECT_EQ(msg_id::sdk & 0xFF, 0);
  uint8_t mem[4];
  std::memcpy(mem, &msg_id::lern, 4);
  EXPECT_EQ(std::string(mem, mem + 4), "nrel");
}

TEST(Messages, StreamsNeverReadPastThePayload) {
  std::vector<uint8_t> buf;
  struct VecOut : my_output_stream {
    std::vector<uint8_t>& b;
    explicit VecOut(std::vector<uint8_t>& b) : b(b) {}
    void write(const void* p, int32_t n) override {
      // Grown, then copied into: GCC 12 misreads an insert at the end of an empty vector as an
      // overflow (-Wstringop-overflow).
      const size_t at = b.size();
      b.resize(at + static_cast<size_t>(n));
      if (n > 0) std::memcpy(b.data() + at, p, static_cast<size_t>(n));
    }
  } out(buf);
  out.writeInt(5);
  out.writeWString(u"");
  out.writeWString(u"héllo");
  MpBlob blob;
  const uint8_t bytes[3] = {1, 2, 3};
  blob.setData(3, bytes);
  out.writeBlob(blob);
  EXPECT_EQ(buf.size(), 4u + 4u + (4u + 10u) + (4u + 3u));
  EXPECT_EQ(my_output_stream::textSize(u"héllo"), 14);

  byte_buffer_input_stream in(buf.data(), static_cast<int32_t>(buf.size()));
  EXPECT_EQ(in.readInt(), 5);
  CString s;
  EXPECT_TRUE(in.readString(s));
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(in.readString(s));
  EXPECT_EQ(s, u"héllo");
  MpBlob back;
  EXPECT_TRUE(in.readBlob(back));
  EXPECT_EQ(back.getSize(), 3);
  EXPECT_EQ(in.remaining(), 0);
  EXPECT_EQ(in.readInt(), 0);  // past the end: zeros
  EXPECT_TRUE(in.overrun());

  // Hostile counts are refused without allocating.
  const int32_t huge[2] = {0x7FFFFFFF, 1};
  byte_buffer_input_stream h1(huge, 8);
  EXPECT_FALSE(h1.readString(s));
  EXPECT_TRUE(s.empty());
  byte_buffer_input_stream h2(huge, 8);
  EXPECT_FALSE(h2.readBlob(back));
  EXPECT_EQ(back.getSize(), 3);
  const int32_t negative[1] = {-4};
  byte_buffer_input_stream h3(negative, 4);
  EXPECT_FALSE(h3.readString(s));
}

TEST(Messages, MemoryPayloadsAndCountedReads) {
  byte_buffer_output_stream out;
  out.writeInt(3);
  const uint8_t bytes[3] = {7, 8, 9};
  out.write(bytes, 3);
  out.write(nullptr, 4);  // nothing to write
  ASSERT_EQ(out.size(), 7);

  byte_buffer_input_stream in(out.data(), out.size());
  std::vector<uint8_t> back;
  EXPECT_TRUE(in.readBytes(back, in.readInt()));
  EXPECT_EQ(back, std::vector<uint8_t>({7, 8, 9}));
  EXPECT_FALSE(in.overrun());
  // A count beyond the payload, or below zero, is refused before anything is allocated.
  byte_buffer_input_stream cut(out.data(), out.size());
  EXPECT_FALSE(cut.readBytes(back, 0x7FFFFFFF));
  EXPECT_TRUE(back.empty());
  EXPECT_TRUE(cut.overrun());
  byte_buffer_input_stream negative(out.data(), out.size());
  EXPECT_FALSE(negative.readBytes(back, -1));
  EXPECT_TRUE(negative.overrun());

  // A payload with a negative length or without bytes reads as empty.
  byte_buffer_input_stream badLength(out.data(), -8);
  EXPECT_EQ(badLength.remaining(), 0);
  EXPECT_EQ(badLength.readInt(), 0);
  EXPECT_TRUE(badLength.overrun());
  byte_buffer_input_stream noBytes(nullptr, 8);
  EXPECT_EQ(noBytes.readInt(), 0);
  EXPECT_TRUE(noBytes.overrun());
}

TEST(Messages, RawConverters) {
  CString s;
  const char16_t chars[] = u"abc";
  cstring_from_raw(s, chars, 5);  // an odd count drops the last byte
  EXPECT_EQ(s, u"ab");
  cstring_from_raw(s, chars, 0);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(raw_size_of_wchars(u"abcd"), 8);
  CString withZero(u"ab\0cd", 5);
  EXPECT_EQ(raw_size_of_cstring(withZero), 10);
  EXPECT_EQ(raw_size_of_cstring_chars(withZero), 4);
  int32_t n = 0;
  void* raw = raw_from_wstring(u"xyz", n);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(wstring_from_raw(raw, n), u"xyz");
  std::free(raw);
  const float f = 1.5f;
  EXPECT_EQ(float_to_text(DT_FLOAT, &f), u"1.500000");
  EXPECT_EQ(float_to_text(DT_INT, &f), u"??UNT??");
  MpBlob b;
  const uint8_t bytes[2] = {7, 8};
  blob_from_raw(b, bytes, 2);
  void* copy = raw_from_blob(b, n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(static_cast<uint8_t*>(copy)[1], 8);
  std::free(copy);
}

// Panel-to-audio messages through the engine driver: "noti" reaches its module (or the clone it
// names), a message for an unknown handle is dropped and the next still reads correctly.
class Listener : public ug_base {
 public:
  ug_base* create() override { return new Listener; }
  void onUiNotify(int32_t code, int32_t value) override { got.push_back({code, value}); }
  std::vector<std::pair<int32_t, int32_t>> got;
};

TEST(InterThreadQue, DriverDropsUnknownHandlesAndNotificationsForStrangers) {
  tw_test::TestEngineHost host;
  TwAudioMaster master(host);
  Listener a, stranger;
  a.master = stranger.master = &master;
  master.registerHandle(&a, 77);
  // A message with a payload for a handle nobody registered.
  ASSERT_TRUE(queue_message(master.guiQueue(), 12345, msg_id::setp, "abcdefgh", 8));
  master.queueUiNotify(&a, 3, 4);
  // A "noti" under a's handle naming a module that is not a or a clone of a.
  stranger.handle = 77;
  master.queueUiNotify(&stranger, 5, 6);
  master.serviceQueues();
  ASSERT_EQ(a.got.size(), 1u);
  EXPECT_EQ(a.got[0], std::make_pair(3, 4));
  EXPECT_TRUE(stranger.got.empty());
  EXPECT_EQ(master.unknownHandleCount(), 2u);
  master.unregisterHandle(77, &a);
  EXPECT_EQ(master.findByHandle(77), nullptr);
}

struct MboxReader;

// A receiver on the audio side that is not a module (an audio-side parameter's role).
struct ParameterTwin : dsp_msg_target {
  void receiveMessage(int32_t id, my_input_stream& s) override {
    ids.push_back(id);
    values.push_back(s.readInt());
  }
  std::vector<int32_t> ids, values;
};

TEST(InterThreadQue, ThePanelSidesSinkReachesTargetsRegisteredOnTheAudioSide) {
  tw_test::TestEngineHost host;
  TwAudioMaster master(host);
  ParameterTwin twin;
  master.registerMessageTarget(&twin, 4711);
  GuiToDspSink sink;
  const int32_t v = 12;
  EXPECT_FALSE(sink.sendToDsp(4711, msg_id::ppc, &v, 4));  // no driver yet: dropped
  sink.setMaster(&master);
  EXPECT_TRUE(sink.sendToDsp(4711, msg_id::ppc, &v, 4));
  EXPECT_FALSE(sink.sendToDsp(4711, msg_id::ppc, &v, -1));
  master.serviceQueues();
  EXPECT_EQ(twin.ids, std::vector<int32_t>({msg_id::ppc}));
  EXPECT_EQ(twin.values, std::vector<int32_t>({12}));
  master.unregisterHandle(4711, &twin);
}

TEST(AudioToGuiQueue, TheDriverWritesMessageBoxesAndRefreshesIntoTheApplicationsQueue) {
  AudioToGuiQueue gui;
  tw_test::TestEngineHost host;
  host.guiQueue = &gui.queue();
  TwAudioMaster master(host);
  master.showMessage(u"Timeout during resume()", 0x10);
  master.sendRefresh();
  EXPECT_TRUE(host.messages.empty());  // nothing took the side road
  struct Reader : interThreadQueUser {
    void onQueMessage(int32_t h, int32_t id, my_input_stream& s) override {
      got.push_back({h, id});
      if (id == msg_id::mbox) s.readString(text);
    }
    std::vector<std::pair<int32_t, int32_t>> got;
    CString text;
  } r;
  gui.poll(r);
  ASSERT_EQ(r.got.size(), 2u);
  EXPECT_EQ(r.got[0], std::make_pair(kDriverHandle, msg_id::mbox));
  EXPECT_EQ(r.text, u"Timeout during resume()");
  EXPECT_EQ(r.got[1], std::make_pair(kDriverHandle, msg_id::refr));
}

struct MboxReader : interThreadQueUser {
  void onQueMessage(int32_t handle, int32_t id, my_input_stream& s) override {
    ids.push_back(id);
    handles.push_back(handle);
    lengths.push_back(s.remaining());
    if (id == msg_id::mbox) {
      s.readString(text);
      flags = s.readInt();
    }
  }
  std::vector<int32_t> ids, handles, lengths;
  CString text;
  int32_t flags = 0;
};

// A queue made long before audio runs makes its overflow when told, up to its limit, without
// disturbing what already waits in it: the blocks join behind the one being written.
TEST(AudioToGuiQueue, ADeferredOverflowIsMadeByPrepareAndKeepsWhatWaits) {
  AudioToGuiQueue gui(128, 6, false);
  interThreadQue& q = gui.queue();
  EXPECT_EQ(q.overflowBlockCount(), 2);
  const auto a = pattern(100, 1), b = pattern(1500, 2), c = pattern(2500, 3);
  ASSERT_TRUE(send(q, 1, a));
  ASSERT_TRUE(send(q, 2, b));  // spills into the overflow, into its second block
  gui.prepareAudioWriter();
  EXPECT_EQ(q.overflowBlockCount(), 6);
  gui.prepareAudioWriter();  // once made, nothing more
  EXPECT_EQ(q.overflowBlockCount(), 6);
  ASSERT_TRUE(send(q, 3, c));  // fits the made blocks: no growth past the limit
  EXPECT_EQ(q.overflowBlockCount(), 6);
  Recorder r;
  for (int i = 0; i < 100 && r.got.size() < 3; ++i) {
    q.sendPendingClients();
    q.pollMessages(r);
  }
  ASSERT_EQ(r.got.size(), 3u);
  EXPECT_EQ(r.got[0].payload, a);
  EXPECT_EQ(r.got[1].payload, b);
  EXPECT_EQ(r.got[2].payload, c);
  EXPECT_EQ(AudioToGuiQueue().queue().overflowBlockCount(), 64);  // the default: made at once
}

TEST(AudioToGuiQueue, MessageBoxRefreshAndTheSidePathFromAnotherThread) {
  AudioToGuiQueue gui;
  ASSERT_TRUE(AudioToGuiQueue::sendMessageBox(gui.queue(), u"Oops", 0x30));
  ASSERT_TRUE(AudioToGuiQueue::sendRefresh(gui.queue(), 42));
  std::thread other([&] {
    const void* client = &gui;
    gui.postFromAnyThread(kDriverHandle, msg_id::idle, &client, sizeof(client));
  });
  other.join();
  MboxReader r;
  gui.poll(r);
  ASSERT_EQ(r.ids.size(), 3u);
  EXPECT_EQ(r.ids[0], msg_id::idle);  // the side path first
  EXPECT_EQ(r.lengths[0], 8);
  EXPECT_EQ(r.ids[1], msg_id::mbox);
  EXPECT_EQ(r.handles[1], kDriverHandle);
  EXPECT_EQ(r.lengths[1], 8 + 2 * 4);
  EXPECT_EQ(r.text, u"Oops");
  EXPECT_EQ(r.flags, 0x30);
  EXPECT_EQ(r.ids[2], msg_id::refr);
  EXPECT_EQ(r.handles[2], 42);
  EXPECT_EQ(r.lengths[2], 0);
}

// Audio stops as a file worker says what it could not open: the message for the user outlives
// the reset (the next delivery shows it); what was for the stopped graph does not.
TEST(AudioToGuiQueue, AResetKeepsTheUsersMessagesOfTheSidePath) {
  AudioToGuiQueue gui;
  std::thread worker([&] { gui.postMessageBox(u"Can't open: missing", 0x30); });
  worker.join();
  const void* client = &gui;
  gui.postFromAnyThread(kDriverHandle, msg_id::idle, &client, sizeof(client));
  gui.postFromAnyThread(77, msg_id::mbox, nullptr, 0);  // a module's own, not the user's
  ASSERT_TRUE(AudioToGuiQueue::sendRefresh(gui.queue(), 42));
  gui.reset();
  MboxReader r;
  gui.poll(r);
  ASSERT_EQ(r.ids.size(), 1u);
  EXPECT_EQ(r.ids[0], msg_id::mbox);
  EXPECT_EQ(r.handles[0], kDriverHandle);
  EXPECT_EQ(r.text, u"Can't open: missing");
  EXPECT_EQ(r.flags, 0x30);
  gui.poll(r);  // delivered once
  EXPECT_EQ(r.ids.size(), 1u);
}

// Two threads, each the writer of one queue and the reader of the other; every message carries
// its sequence number and a checksummed body of varying length (some longer than the ring).
TEST(InterThreadQueStress, MessagesCrossBothWaysWithEveryByteIntact) {
  constexpr int kMessages = 4000;
  QueueLimits roomy;
  roomy.overflowBlocks = 1 << 16;
  interThreadQue aToB(10000, roomy), bToA(4096, roomy);
  std::atomic<bool> failed{false};

  auto body = [](int seq, int salt) {
    std::mt19937 rng(static_cast<uint32_t>(seq * 31 + salt));
    size_t n = rng() % 600;
    if (seq % 97 == 0) n = 9999 + rng() % 3000;  // the gather path
    std::vector<uint8_t> v(4 + n);
    std::memcpy(v.data(), &seq, 4);
    for (size_t i = 4; i < v.size(); ++i) v[i] = static_cast<uint8_t>(rng());
    return v;
  };

  struct Checker : interThreadQueUser {
    int expected = 0;
    int salt = 0;
    std::atomic<bool>* failed = nullptr;
    decltype(body)* make = nullptr;
    void onQueMessage(int32_t handle, int32_t, my_input_stream& s) override {
      std::vector<uint8_t> got(static_cast<size_t>(s.remaining()));
      s.read(got.data(), s.remaining());
      if (handle != expected || got != (*make)(expected, salt)) *failed = true;
      ++expected;
    }
  };

  auto run = [&](interThreadQue& out, interThreadQue& in, int saltOut, int saltIn) {
    Checker c;
    c.salt = saltIn;
    c.failed = &failed;
    c.make = &body;
    int sent = 0;
    // A writer keeps servicing its queue until its overflow has gone into the ring.
    while ((sent < kMessages || c.expected < kMessages || !out.isFifoMode()) && !failed) {
      for (int k = 0; k < 3 && sent < kMessages; ++k) {
        const auto b = body(sent, saltOut);
        if (!queue_message(out, sent, msg_id::prnt, b.data(), static_cast<int32_t>(b.size()))) {
          failed = true;
        }
        ++sent;
      }
      out.sendPendingClients();
      in.pollMessages(c);
      std::this_thread::yield();
    }
  };
  std::thread t1([&] { run(aToB, bToA, 1, 2); });
  std::thread t2([&] { run(bToA, aToB, 2, 1); });
  t1.join();
  t2.join();
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(aToB.droppedCount() + bToA.droppedCount(), 0u);
}

}  // namespace
