// "MIDI Filter", "MIDI In" and "MIDI Out": what passes, when it goes out, and what is consumed.
#include <gtest/gtest.h>

#include <vector>

#include "modules/midi_files/ug_midi_filter.h"
#include "modules/midi_files/ug_midi_in.h"
#include "modules/midi_files/ug_midi_out.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;
using Bytes = std::vector<uint8_t>;

// The defaults equal those of the filter's pins, so a case names only the leading fields it
// changes: {2, 2} sets both channel limits and leaves notes and velocities open. Channels count
// from 1, so the status byte 0x91 is on channel 2. The cases fill the fields by position, so their
// order matters.
struct Ranges {
  int16_t chLo = 1, chHi = 16, noteLo = 0, noteHi = 127, velLo = 0, velHi = 127;
};

// One message sent through a filter with the given ranges. A message that passes must come out
// whole and unchanged; there is no case of a partly altered one.
struct FilterCase {
  const char* what;
  Ranges r;
  Bytes message;
  bool passes;
};

// Seven bytes, longer than a channel message, so the tests that use it also cover messages of
// other than two or three bytes.
const Bytes kSysex = {0xF0, 0x7E, 0x01, 0x02, 0x03, 0x04, 0xF7};

// Rules the table fixes: system messages skip the channel test; the note range applies to note-on
// and note-off, not to poly pressure; the velocity range applies only to a note-on with a velocity
// above 0. A range whose low end is above its high end accepts no note. A two-byte note-on counts
// as velocity 0, so it passes a lower limit of 1 as a note-off would.
const FilterCase kCases[] = {
    {"defaults pass a note", {}, {0x90, 60, 100}, true},
    {"channel 2 only: channel 2", {2, 2}, {0x91, 60, 100}, true},
    {"channel 2 only: channel 1", {2, 2}, {0x90, 60, 100}, false},
    {"channel 2 only: channel 3 controller", {2, 2}, {0xB2, 7, 100}, false},
    {"channel 2 only: system exclusive", {2, 2}, kSysex, true},
    {"channel 2 only: clock", {2, 2}, {0xF8}, true},
    {"channel 2 only: start", {2, 2}, {0xFA}, true},
    {"velocity below range", {1, 16, 0, 127, 50, 127}, {0x90, 60, 49}, false},
    {"velocity at range bottom", {1, 16, 0, 127, 50, 127}, {0x90, 60, 50}, true},
    {"velocity above range", {1, 16, 0, 127, 0, 90}, {0x90, 60, 91}, false},
    {"velocity 0 is a note-off", {1, 16, 0, 127, 1, 127}, {0x90, 60, 0}, true},
    {"note-off ignores velocity", {1, 16, 0, 127, 50, 127}, {0x80, 60, 10}, true},
    {"note below range", {1, 16, 48, 72}, {0x90, 47, 100}, false},
    {"note-off above range", {1, 16, 48, 72}, {0x80, 73, 0}, false},
    {"note in range", {1, 16, 48, 72}, {0x90, 72, 100}, true},
    {"inverted note range: no note", {1, 16, 80, 40}, {0x90, 60, 100}, false},
    {"inverted note range: controller", {1, 16, 80, 40}, {0xB0, 1, 64}, true},
    {"inverted note range: program", {1, 16, 80, 40}, {0xC0, 5}, true},
    {"inverted note range: bend", {1, 16, 80, 40}, {0xE0, 0, 64}, true},
    {"inverted note range: pressure", {1, 16, 80, 40}, {0xD0, 30}, true},
    {"poly pressure ignores note range", {1, 16, 80, 40}, {0xA0, 60, 30}, true},
    {"data byte first goes through the channel test", {2, 3}, {0x05, 1, 2}, false},
    {"data byte first on an accepted channel", {1, 16}, {0x05, 1, 2}, true},
    {"short note-on reads missing bytes as 0", {1, 16, 0, 127, 1, 127}, {0x90, 60}, true},
};

TEST(MidiFilter, PassesByChannelNoteAndVelocity) {
  for (const FilterCase& c : kCases) {
    // A new bench for each case, so neither ranges nor captured events carry over.
    ModuleTestBench bench(44100, 32);
    // Created through the registered id, so the test also fails when "MIDI Filter" is missing from
    // the module list or names another class.
    auto* f = dynamic_cast<ug_midi_filter*>(bench.addById(u"MIDI Filter"));
    ASSERT_NE(f, nullptr);
    bench.capture(f, ug_midi_filter::PN_MIDI_OUT);
    bench.setEnum(0, f, ug_midi_filter::PN_CHANNEL_LO, c.r.chLo);
    bench.setEnum(0, f, ug_midi_filter::PN_CHANNEL_HI, c.r.chHi);
    bench.setEnum(0, f, ug_midi_filter::PN_NOTE_LO, c.r.noteLo);
    bench.setEnum(0, f, ug_midi_filter::PN_NOTE_HI, c.r.noteHi);
    bench.setEnum(0, f, ug_midi_filter::PN_VELOCITY_LO, c.r.velLo);
    bench.setEnum(0, f, ug_midi_filter::PN_VELOCITY_HI, c.r.velHi);
    // Sample 21 lies inside the first piece of 32. The output must carry the same time, which
    // shows that the filter does not move a message to the start of a piece.
    bench.sendMidi(21, f, ug_midi_filter::PN_MIDI_IN, c.message);
    bench.run(64);
    const auto& got = bench.events(f, ug_midi_filter::PN_MIDI_OUT);
    if (c.passes) {
      ASSERT_EQ(got.size(), 1u) << c.what;
      EXPECT_EQ(got[0].type, UET_EVENT_MIDI);
      EXPECT_EQ(got[0].time, 21u) << c.what;
      EXPECT_EQ(got[0].bytes, c.message) << c.what;  // unchanged, all its bytes
    } else {
      EXPECT_TRUE(got.empty()) << c.what;
    }
    // Holds for passed and refused messages alike: once its event is handled, the filter goes back
    // to sleep.
    EXPECT_TRUE(bench.isSleeping(f)) << c.what;
  }
}

TEST(MidiFilter, ARangeChangeAppliesFromTheNextMessage) {
  ModuleTestBench bench(44100, 32);
  auto* f = bench.add(new ug_midi_filter);
  bench.capture(f, ug_midi_filter::PN_MIDI_OUT);
  // 0x93 is on channel 4, inside the range 1 to 16 that holds until sample 10.
  bench.sendMidi(5, f, ug_midi_filter::PN_MIDI_IN, {0x93, 60, 100});
  bench.setEnum(0, f, ug_midi_filter::PN_CHANNEL_HI, 16);
  // Queued before the message of the same time, and that order matters: the new upper limit of 3
  // must be in force when note 61 arrives at sample 10. Applied one step later, it would let a
  // second message through.
  bench.setEnum(10, f, ug_midi_filter::PN_CHANNEL_HI, 3);
  bench.sendMidi(10, f, ug_midi_filter::PN_MIDI_IN, {0x93, 61, 100});
  bench.sendMidi(40, f, ug_midi_filter::PN_MIDI_IN, {0x93, 62, 100});
  bench.run(64);
  const auto& got = bench.events(f, ug_midi_filter::PN_MIDI_OUT);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes[1], 60);
}

// The position in this table is the pin number by which the other tests and saved connections of
// this bench address a pin, so a changed order shows up here.
TEST(MidiFilter, PinTable) {
  ug_midi_filter f;
  InterfaceObjectArray pins;
  f.listPins(pins);
  ASSERT_EQ(pins.size(), 8u);
  const char16_t* names[] = {u"MIDI In", u"MIDI Out", u"Channel Lo",  u"Channel Hi",
                             u"Note Lo", u"Note Hi",  u"Velocity Lo", u"Velocity Hi"};
  const char16_t* defaults[] = {u"", u"", u"1", u"16", u"0", u"127", u"0", u"127"};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(pins[i]->getName(), names[i]);
    EXPECT_EQ(pins[i]->getDefault(), defaults[i]);
    // The two MIDI plugs carry no flag; the six range settings carry flag 1.
    EXPECT_EQ(pins[i]->getFlags(), i < 2 ? 0 : 1);
  }
  EXPECT_EQ(pins[0]->getDatatype(), DT_MIDI);
  EXPECT_EQ(pins[1]->getDirection(), DR_OUT);
  EXPECT_EQ(pins[2]->getExtraText(), u"range 1,16");
  EXPECT_EQ(pins[7]->getExtraText(), u"range 0,127");
  EXPECT_EQ(pins[0]->getHint(), u"MIDI Input Plug");
}

TEST(MidiIn, SendsQueuedRecordsInOrderNeverBeforeThePieceOrTheLastSent) {
  ModuleTestBench bench(44100, 32);
  auto* in = dynamic_cast<ug_midi_in*>(bench.addById(u"MIDI In"));
  ASSERT_NE(in, nullptr);
  bench.capture(in, 0);
  // Moves the clock to sample 64, so the next piece starts there and a record stamped 10 is
  // already late.
  bench.run(64);
  const Bytes a = {0x90, 60, 100}, b = {0x80, 60, 0}, c = {0xB0, 1, 2};
  EXPECT_TRUE(in->queueInput(10, a.data(), 3));  // before this piece: goes out at its start
  EXPECT_TRUE(in->queueInput(70, b.data(), 3));
  EXPECT_TRUE(in->queueInput(70, c.data(), 3));  // same time: queued order
  // Stamped 66 but queued behind records of time 70, so it goes out at 70: times never run
  // backwards, and a record does not overtake an earlier one.
  EXPECT_TRUE(in->queueInput(66, a.data(), 3));  // earlier than the one before: not before it
  // The next run covers samples 64 to 159, so this record has to wait in the queue for the run
  // after it.
  EXPECT_TRUE(in->queueInput(200, kSysex.data(), static_cast<int32_t>(kSysex.size())));
  bench.run(96);
  // Held by reference: the same list grows from four to five events during the second run.
  const auto& got = bench.events(in, 0);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].time, 64u);
  EXPECT_EQ(got[0].bytes, a);
  EXPECT_EQ(got[1].time, 70u);
  EXPECT_EQ(got[1].bytes, b);
  EXPECT_EQ(got[2].time, 70u);
  EXPECT_EQ(got[2].bytes, c);
  EXPECT_EQ(got[3].time, 70u);
  bench.run(160);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[4].time, 200u);
  EXPECT_EQ(got[4].bytes, kSysex);
  // Unlike the filter, this module stays awake after its last record has gone out.
  EXPECT_FALSE(bench.isSleeping(in));
}

TEST(MidiIn, FullRingDropsAndCountsAndWrapsCleanly) {
  ModuleTestBench bench(44100, 32);
  auto* in = bench.add(new ug_midi_in);
  bench.capture(in, 0);
  bench.run(32);
  // Records of 12 bytes: a 1024-byte ring takes fewer than 86.
  Bytes m = {0x90, 0, 1};
  int accepted = 0;
  for (int i = 0; i < 100; ++i) {
    // A different note number in each record makes the messages distinct.
    m[1] = static_cast<uint8_t>(i);
    accepted += in->queueInput(40, m.data(), 3) ? 1 : 0;
  }
  EXPECT_GT(accepted, 80);
  EXPECT_LT(accepted, 100);
  // Each refused record is counted once, and queueInput tells the caller by returning false.
  EXPECT_EQ(in->droppedCount(), static_cast<uint64_t>(100 - accepted));
  bench.run(32);
  // Dropping must not cost a record that was accepted: as many come out as went in.
  ASSERT_EQ(bench.events(in, 0).size(), static_cast<size_t>(accepted));
  // Long records around the ring's end come out whole.
  for (int round = 0; round < 40; ++round) {
    // Lengths run from 37 to 76 bytes, 2260 in total, so the write position passes the end of the
    // 1024-byte ring at least twice, at places that vary with the length.
    Bytes sysex(37 + round, 0x11);
    sysex.front() = 0xF0;
    sysex.back() = 0xF7;
    // Time 0 is long past, so the record goes out at the start of the next piece. Running after
    // each record empties the ring, and a refusal here would be a real error.
    ASSERT_TRUE(in->queueInput(0, sysex.data(), static_cast<int32_t>(sysex.size())));
    bench.run(32);
    ASSERT_EQ(bench.events(in, 0).back().bytes, sysex) << round;
  }
}

TEST(MidiOut, ConsumesMidiAndProducesNothing) {
  ModuleTestBench bench(44100, 32);
  auto* out = dynamic_cast<ug_midi_out*>(bench.addById(u"MIDI Out"));
  ASSERT_NE(out, nullptr);
  InterfaceObjectArray pins;
  out->listPins(pins);
  ASSERT_EQ(pins.size(), 1u);
  EXPECT_EQ(pins[0]->getName(), u"MIDI In");
  // "0" here, where the filter's MIDI input has an empty default.
  EXPECT_EQ(pins[0]->getDefault(), u"0");
  bench.sendMidi(3, out, 0, {0x90, 60, 100});
  bench.sendMidi(9, out, 0, kSysex);
  bench.run(128);
  EXPECT_EQ(out->plugList().size(), 1u);  // no output to send anything on
  // Both messages, the system exclusive one included, must have been taken off the event queue by
  // now.
  EXPECT_FALSE(out->hasEvents());
}

}  // namespace
