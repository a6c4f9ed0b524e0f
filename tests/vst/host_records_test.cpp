// The records and texts the plug-in hands its host: the event block it fills on the audio
// thread, texts narrowed into fixed buffers, speaker types, the GUI-side lock, and the queue of
// the GUI side's host callbacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "platform/vst/vst_event_list.h"
#include "vst/gui_lock.h"
#include "vst/host_call_queue.h"
#include "vst/host_texts.h"

namespace {

std::vector<uint8_t> midi_bytes(const vst::VstEvent* e) {
  const auto* m = reinterpret_cast<const vst::VstMidiEvent*>(e);
  return std::vector<uint8_t>(m->midiData, m->midiData + 4);
}

vst::VstEvent* slot(vst::VstEvents* block, int i) { return vst::vst_event_slots(block)[i]; }

}  // namespace

TEST(VstEventList, ShortMessagesArePaddedAndSysexIsCopiedWhole) {
  VstEventList list(8, 256);
  const uint8_t noteOn[3] = {0x90, 0x3C, 0x64};
  const uint8_t clock[1] = {0xF8};
  const uint8_t program[2] = {0xC0, 0x05};
  std::vector<uint8_t> sysex(100);
  for (size_t i = 0; i < sysex.size(); ++i)
    sysex[i] = static_cast<uint8_t>(i == 0 ? 0xF0 : i == 99 ? 0xF7 : i);
  ASSERT_TRUE(list.addMidi(10, noteOn, 3));
  ASSERT_TRUE(list.addMidi(0, clock, 1));
  ASSERT_TRUE(list.addMidi(5, program, 2));
  ASSERT_TRUE(list.addSysex(7, sysex.data(), 100));
  sysex.assign(100, 0);  // the list keeps its own copy
  vst::VstEvents* block = list.events();
  ASSERT_EQ(block->numEvents, 4);
  EXPECT_EQ(midi_bytes(slot(block, 0)), (std::vector<uint8_t>{0x90, 0x3C, 0x64, 0x00}));
  EXPECT_EQ(slot(block, 0)->deltaFrames, 10);
  EXPECT_EQ(slot(block, 0)->type, vst::kVstMidiType);
  EXPECT_EQ(slot(block, 0)->byteSize, 24);
  EXPECT_EQ(midi_bytes(slot(block, 1)), (std::vector<uint8_t>{0xF8, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(midi_bytes(slot(block, 2)), (std::vector<uint8_t>{0xC0, 0x05, 0xFF, 0x00}));
  const auto* x = reinterpret_cast<const vst::VstMidiSysexEvent*>(slot(block, 3));
  EXPECT_EQ(x->type, vst::kVstSysExType);
  EXPECT_EQ(x->dumpBytes, 100);
  EXPECT_EQ(x->deltaFrames, 7);
  EXPECT_EQ(static_cast<uint8_t>(x->sysexDump[0]), 0xF0);
  EXPECT_EQ(static_cast<uint8_t>(x->sysexDump[50]), 50);
  EXPECT_EQ(static_cast<uint8_t>(x->sysexDump[99]), 0xF7);
  list.clear();
  EXPECT_EQ(list.events()->numEvents, 0);

  // A list for a hosted plug-in fills missing data bytes with 0.
  VstEventList zeroed(2, 0, 0x00);
  ASSERT_TRUE(zeroed.addMidi(0, program, 2));
  EXPECT_EQ(midi_bytes(slot(zeroed.events(), 0)), (std::vector<uint8_t>{0xC0, 0x05, 0x00, 0x00}));
}

TEST(VstEventList, WhatFindsNoRoomIsDroppedAndCounted) {
  VstEventList list(3, 10);
  const uint8_t note[3] = {0x90, 60, 100};
  const uint8_t sysex[8] = {0xF0, 1, 2, 3, 4, 5, 6, 0xF7};
  EXPECT_TRUE(list.addSysex(0, sysex, 8));
  EXPECT_FALSE(list.addSysex(0, sysex, 8));  // 2 bytes of room left
  EXPECT_TRUE(list.addMidi(0, note, 3));
  EXPECT_TRUE(list.addMidi(0, note, 3));
  EXPECT_FALSE(list.addMidi(0, note, 3));  // three events at most
  EXPECT_FALSE(list.addMidi(0, note, 0));  // nothing to send
  EXPECT_EQ(list.size(), 3);
  EXPECT_EQ(list.droppedCount(), 3u);
  list.clear();
  EXPECT_TRUE(list.addSysex(0, sysex, 8));  // the room is back each block

  // A list whose room waits for prepare() drops what comes before it, then holds its full room.
  VstEventList later(2, 10, 0xFF, VstEventList::Room::atPrepare);
  later.clear();
  EXPECT_FALSE(later.addMidi(0, note, 3));
  EXPECT_FALSE(later.addSysex(0, sysex, 8));
  EXPECT_EQ(later.size(), 0);
  EXPECT_EQ(later.droppedCount(), 2u);
  later.prepare();
  EXPECT_TRUE(later.addSysex(0, sysex, 8));
  EXPECT_TRUE(later.addMidi(3, note, 3));
  EXPECT_FALSE(later.addMidi(0, note, 3));
  ASSERT_EQ(later.size(), 2);
  EXPECT_EQ(midi_bytes(slot(later.events(), 1)), (std::vector<uint8_t>{0x90, 60, 100, 0x00}));
}

TEST(HostTexts, CutToCharactersThenToBytes) {
  char buffer[64];
  auto text = [&](CStringView s, int32_t chars, int32_t bytes) {
    std::memset(buffer, 0x5A, sizeof buffer);
    host_text(s, chars, buffer, bytes);
    EXPECT_EQ(buffer[bytes], 0x5A) << "wrote past the buffer";
    return std::string(buffer);
  };
  const CString thirtyOne(31, u'a');
  const CString thirtyTwo(32, u'b');
  EXPECT_EQ(text(thirtyOne, 31, 32), std::string(31, 'a'));
  EXPECT_EQ(text(thirtyTwo, 31, 32), std::string(31, 'b'));
  EXPECT_EQ(text(u"A title of 25 characters!", 31, 20), "A title of 25 chara");
  EXPECT_EQ(text(u"", 31, 32), "");
  // UTF-8 is cut on a code-point boundary: "é" takes two bytes.
  EXPECT_EQ(text(CString(10, u'\u00e9'), 31, 8), "\xc3\xa9\xc3\xa9\xc3\xa9");
  // A surrogate pair is not split by the character limit.
  EXPECT_EQ(text(u"ab\U0001F3B9", 3, 32), "ab");
  EXPECT_EQ(widen_host_text("Lead", 24), u"Lead");
  char unterminated[24];
  std::memset(unterminated, 'z', sizeof unterminated);
  EXPECT_EQ(widen_host_text(unterminated, 24), CString(24, u'z'));
}

TEST(HostTexts, SpeakerArrangementTypes) {
  const int32_t expected[] = {-1, 0, 1, 7, 9, 13, 15, 19, 22, 27, 28};
  for (int32_t channels = 0; channels <= 10; ++channels)
    EXPECT_EQ(speaker_arrangement_type_for(channels), expected[channels]) << channels;
  EXPECT_EQ(speaker_arrangement_type_for(11), -2);
  EXPECT_EQ(speaker_arrangement_type_for(-1), -2);
}

TEST(GuiLock, RecursiveAndReleasedWholeAroundAWait) {
  GuiLock lock;
  lock.lock();
  lock.lock();
  EXPECT_TRUE(lock.heldByCaller());
  std::atomic<bool> tookIt{false};
  {
    GuiLockRelease release(lock);
    EXPECT_FALSE(lock.heldByCaller());
    std::thread other([&] {
      lock.lock();
      tookIt = true;
      lock.unlock();
    });
    other.join();
  }
  EXPECT_TRUE(tookIt);
  EXPECT_TRUE(lock.heldByCaller());
  lock.unlock();
  EXPECT_TRUE(lock.heldByCaller());  // the second level
  lock.unlock();
  EXPECT_FALSE(lock.heldByCaller());
  std::thread([&] {
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
  }).join();
}

// Whether a thread holds any instance's lock (a host callback made now would be made under
// it) counts every level of every lock, around a release too.
TEST(GuiLock, TheThreadKnowsWhetherItHoldsAnyInstancesLock) {
  GuiLock a, b;
  EXPECT_FALSE(GuiLock::anyHeldByCaller());
  a.lock();
  ASSERT_TRUE(b.try_lock());
  b.lock();
  std::thread([] { EXPECT_FALSE(GuiLock::anyHeldByCaller()); }).join();
  {
    GuiLockRelease release(b);
    EXPECT_TRUE(GuiLock::anyHeldByCaller());  // a
    GuiLockRelease alsoA(a);
    EXPECT_FALSE(GuiLock::anyHeldByCaller());
  }
  b.unlock();
  b.unlock();
  EXPECT_TRUE(GuiLock::anyHeldByCaller());
  a.unlock();
  EXPECT_FALSE(GuiLock::anyHeldByCaller());
  b.unlock();  // not held: nothing
  EXPECT_FALSE(GuiLock::anyHeldByCaller());
}

namespace {

// What a host knows after a run of callbacks: each parameter's last value and whether a
// gesture of it is open, the requests it got; and whether the begins and ends were well formed
// (no begin inside an open gesture, no end outside one).
struct HostView {
  std::map<int32_t, float> values;
  std::map<int32_t, bool> open;
  std::set<int32_t> requests;
  bool wellFormed = true;
  void take(const HostCallQueue::Call& c) {
    if (c.opcode == vst::audioMasterAutomate) {
      values[c.index] = c.opt;
    } else if (c.opcode == vst::audioMasterBeginEdit) {
      if (open[c.index]) wellFormed = false;
      open[c.index] = true;
    } else if (c.opcode == vst::audioMasterEndEdit) {
      if (!open[c.index]) wellFormed = false;
      open[c.index] = false;
    } else {
      requests.insert(c.opcode);
    }
  }
};

}  // namespace

// The GUI side's host callbacks come out in the order they went in. A queue that nobody takes
// from (a host that never calls on the instance's GUI thread) stays bounded: once it reaches
// its room it is merged, and a host that then takes it ends knowing what it would have known
// from every call: each parameter's last value, its gestures open or closed, every request.
TEST(HostCallQueue, KeepsTheOrderAndMergesWhatNobodyTakes) {
  using Call = HostCallQueue::Call;
  auto automate = [](int32_t i, float v) { return Call{vst::audioMasterAutomate, i, 0, v}; };
  auto begin = [](int32_t i) { return Call{vst::audioMasterBeginEdit, i, 0, 0.0f}; };
  auto end = [](int32_t i) { return Call{vst::audioMasterEndEdit, i, 0, 0.0f}; };
  const Call display{vst::audioMasterUpdateDisplay, 0, 0, 0.0f};
  const Call wantMidi{vst::audioMasterWantMidi, 0, 1, 0.0f};

  HostCallQueue few;
  const std::vector<Call> calls = {begin(3), automate(3, 0.25f), display, automate(3, 0.5f), end(3),
                                   wantMidi, automate(3, 0.5f)};
  for (const Call& c : calls) few.push(c);
  for (const Call& c : calls) {
    Call got{};
    ASSERT_TRUE(few.pop(got));
    EXPECT_EQ(got.opcode, c.opcode);
    EXPECT_EQ(got.index, c.index);
    EXPECT_EQ(got.value, c.value);
    EXPECT_EQ(got.opt, c.opt);
  }
  Call none{};
  EXPECT_FALSE(few.pop(none));
  EXPECT_TRUE(few.empty());

  // Hours of automation and gestures with nobody taking them. Parameter 2's gesture began
  // before (the host has it open); parameter 1 is dragged in gestures, the last still open;
  // parameter 0 moves without any; display updates all along.
  HostCallQueue many;
  HostView direct;
  direct.open[2] = true;
  size_t longest = 0;
  auto push = [&](const Call& c) {
    many.push(c);
    direct.take(c);
    longest = std::max(longest, many.size());
  };
  push(automate(2, 0.125f));
  push(end(2));
  for (int k = 0; k < 20000; ++k) {
    const float v = static_cast<float>(k % 1000) / 1000.0f;
    if (k % 700 == 0) push(begin(1));
    push(automate(1, 1.0f - v));
    if (k % 700 == 699) push(end(1));
    push(automate(0, v));
    if (k % 50 == 0) push(display);
    if (k == 9000) push(begin(2));
    if (k == 9001) push(automate(2, 0.75f));
  }
  push(wantMidi);
  EXPECT_LE(longest, 2 * HostCallQueue::kRoom);
  EXPECT_TRUE(direct.wellFormed);
  HostView merged;
  merged.open[2] = true;
  Call c{};
  while (many.pop(c)) merged.take(c);
  EXPECT_TRUE(merged.wellFormed);
  EXPECT_EQ(merged.values, direct.values);
  EXPECT_EQ(merged.open, direct.open);
  EXPECT_EQ(merged.requests, direct.requests);
  EXPECT_TRUE(many.empty());
}
