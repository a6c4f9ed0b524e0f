// MIDI helpers: logic hysteresis, 14-bit values, controller names, the MIDI ring buffer and
// sending MIDI to connected inputs.
#include <gtest/gtest.h>

#include <vector>

#include "engine/midi_helpers.h"
#include "engine/midi_ring_buffer.h"
#include "tests/support/module_test_bench.h"

namespace {

// The function changes the state through its reference and returns whether it changed. Off turns
// on somewhere between 0.3333 and 0.334, on turns off between 0.17 and 0.166, and 0.2 lies between
// the two and keeps either state. NaN fails every comparison, so it keeps the state too.
TEST(MidiHelpers, LogicHysteresisKeepsItsStateBetweenTheThresholds) {
  struct Case {
    bool from;
    float value;
    bool to;
    bool changed;
  } cases[] = {
      {false, 0.3333f, false, false},
      {false, 0.334f, true, true},
      {true, 0.17f, true, false},
      {true, 0.166f, false, true},
      {false, 0.2f, false, false},
      {true, 0.2f, true, false},
      {true, std::numeric_limits<float>::quiet_NaN(), true, false},
      {false, std::numeric_limits<float>::quiet_NaN(), false, false},
  };
  for (const Case& c : cases) {
    bool s = c.from;
    EXPECT_EQ(gate_with_hysteresis(c.value, s), c.changed) << c.value;
    EXPECT_EQ(s, c.to) << c.value;
  }
}

TEST(MidiHelpers, FourteenBitHalvesAndScaling) {
  int16_t v = -1;
  // Starting from -1, with all 16 bits set, shows that a setter keeps the other half and clears
  // bits 14 and 15: 127 is the low half alone, 16256 = 127 × 128 the high half alone.
  set_high7(v, 0);
  EXPECT_EQ(v, 127);
  v = -1;
  set_low7(v, 0);
  EXPECT_EQ(v, 16256);
  v = 0;
  set_high7(v, 12);
  set_low7(v, 64);
  EXPECT_EQ(v, 12 * 128 + 64);
  set_low7(v, 0xFF);  // a malformed data byte cannot reach bits 14 and 15
  EXPECT_EQ(v, 12 * 128 + 127);
  // Full scale is 16256, not 16383, so a controller that sends only the high half still reaches
  // 1.0. The middle is therefore 8192 / 16256 = 0.50394.
  EXPECT_NEAR(midi14_to_float(8192), 0.50394f, 1e-5f);
  EXPECT_EQ(midi14_to_float(16256), 1.0f);
  EXPECT_FALSE(is_voice_controller_kind(6));
  EXPECT_TRUE(is_voice_controller_kind(7));
  // Pitch rises 0.1 per octave of 12 keys, with key 69 at 0.5.
  EXPECT_FLOAT_EQ(key_to_pitch(69), 0.5f);
  EXPECT_FLOAT_EQ(key_to_pitch(81), 0.6f);
  EXPECT_FLOAT_EQ(key_to_pitch(57), 0.4f);
}

TEST(MidiHelpers, ControllerNames) {
  build_controller_names();
  const auto& n = midi_controller_names();
  EXPECT_EQ(n[0], u"0 - Bank Select");
  EXPECT_EQ(n[3], u"3");
  EXPECT_EQ(n[33], u"33 - Mod Wheel LSB");
  EXPECT_EQ(n[64], u"64 - Hold Pedal");
  EXPECT_EQ(n[98], u"98");
  // A pair that works together has its name at the higher number only; 98 keeps the bare number.
  EXPECT_EQ(n[99], u"98/99 - NRPN");
  EXPECT_EQ(n[101], u"100/101 - RPN");
  EXPECT_EQ(n[102], u"102");
  EXPECT_EQ(n[127], u"127 - Polyphonic");
  EXPECT_EQ(midi_controller_list().substr(0, 10), u"<none>=-1,");
}

TEST(MidiRingBuffer, RecordSizes) {
  // Two header words take 8 bytes, and the data is rounded up to the next multiple of 4 above its
  // length: 0 to 3 bytes take 4, and 4 bytes take 8.
  EXPECT_EQ(MidiRingBuffer::recordSize(0), 12);
  EXPECT_EQ(MidiRingBuffer::recordSize(3), 12);
  EXPECT_EQ(MidiRingBuffer::recordSize(4), 16);
  MidiRingBuffer ring(64);
  const uint8_t b[4] = {0x90, 60, 100, 0};
  ASSERT_TRUE(ring.write(5, b, 3));
  EXPECT_EQ(ring.used(), 12);
  ASSERT_TRUE(ring.write(6, b, 4));
  EXPECT_EQ(ring.used(), 28);
  ASSERT_TRUE(ring.write(7, b, 0));
  EXPECT_EQ(ring.used(), 40);
  // Peeking gives the oldest record's time and leaves the record to be read.
  EXPECT_EQ(ring.peekTime(), 5u);
  MidiRecordView r;
  ASSERT_TRUE(ring.read(r));
  EXPECT_EQ(r.time, 5u);
  EXPECT_EQ(r.length, 3);
  EXPECT_EQ(std::vector<uint8_t>(r.part1, r.part1 + 3), std::vector<uint8_t>({0x90, 60, 100}));
}

TEST(MidiRingBuffer, WrappedRecordsReadAsTwoSpansAndJoinWhole) {
  MidiRingBuffer ring(32);
  const std::vector<uint8_t> sysex = {0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xF7};
  const uint8_t filler[8] = {};
  MidiRecordView r;
  ASSERT_TRUE(ring.write(1, filler, 8));  // 20 bytes: the next record starts at 20
  ASSERT_TRUE(ring.read(r));
  // Words at 20 and 24, bytes from 28: 4 before the end, 9 from the start.
  ASSERT_TRUE(ring.write(2, sysex.data(), 13));
  ASSERT_TRUE(ring.read(r));
  EXPECT_EQ(r.time, 2u);
  ASSERT_EQ(r.length1, 4);
  ASSERT_EQ(r.length2, 9);
  std::vector<uint8_t> joined(r.part1, r.part1 + r.length1);
  joined.insert(joined.end(), r.part2, r.part2 + r.length2);
  EXPECT_EQ(joined, sysex);
  EXPECT_TRUE(ring.isEmpty());

  // The joining reader gives the whole message back at every start position.
  std::vector<uint8_t> out(ring.maxMessageLength());
  // Each 24-byte record starts 8 bytes before the last one, modulo 32: at 12, 4, 28, 20, then the
  // same again. From 12 the data splits 12 and 1, from 4 it stays whole, and from 28 the header
  // itself straddles the end. Each record must be read before the next is written, as two do not
  // fit.
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(ring.write(10 + i, sysex.data(), 13));
    uint32_t t = 0;
    ASSERT_EQ(ring.readJoined(t, out.data(), static_cast<int32_t>(out.size())), 13);
    EXPECT_EQ(t, 10u + i);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 13), sysex);
  }
}

TEST(MidiRingBuffer, ARecordThatDoesNotFitIsDroppedAndCountedNeverWrittenPastTheEnd) {
  MidiRingBuffer ring(32);  // one word always stays free: 28 bytes usable
  const uint8_t b[16] = {0x90, 1, 2};
  ASSERT_TRUE(ring.write(1, b, 3));   // 12
  ASSERT_TRUE(ring.write(2, b, 3));   // 24
  EXPECT_FALSE(ring.write(3, b, 3));  // 36 > 28
  EXPECT_FALSE(ring.write(4, b, -1));
  std::vector<uint8_t> big(ring.maxMessageLength() + 1, 0xF0);
  EXPECT_FALSE(ring.write(5, big.data(), static_cast<int32_t>(big.size())));
  // The full ring, the negative length and the oversized message each count as one drop.
  EXPECT_EQ(ring.droppedCount(), 3u);
  MidiRecordView r;
  ASSERT_TRUE(ring.read(r));
  EXPECT_EQ(r.time, 1u);
  ASSERT_TRUE(ring.read(r));
  EXPECT_EQ(r.time, 2u);
  EXPECT_FALSE(ring.read(r));
  // A failed read clears the view, so nothing of the previous record is left in it.
  EXPECT_EQ(r.time, 0u);
  EXPECT_EQ(r.length, 0);
  // The largest message fits an empty ring.
  std::vector<uint8_t> max(ring.maxMessageLength(), 0x42);
  EXPECT_TRUE(ring.write(6, max.data(), static_cast<int32_t>(max.size())));
  uint8_t small[4];
  uint32_t t = 0;
  EXPECT_EQ(ring.readJoined(t, small, 4), -1);  // too long for the caller's buffer: dropped whole
  EXPECT_EQ(ring.droppedCount(), 4u);
}

// A module with one MIDI output, for sending from tests.
class MidiSource : public ug_base {
 public:
  ug_base* create() override { return new MidiSource; }
  enum Pin : int32_t { PN_MIDI_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  // Null until the output is connected; the senders take null and do nothing.
  midi_output out = nullptr;
};
// The body stands after the class, where &MidiSource::out can be used, and ahead of pinList(),
// which builds on it.
constexpr PinTable<MidiSource::PN_COUNT> MidiSource::pinTable() {
  return pin_table<MidiSource::PN_COUNT>({
      pin<&MidiSource::out>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
  });
}
PinList MidiSource::pinList() const { return pin_list<&MidiSource::pinTable>(); }

TEST(MidiHelpers, SendersFanOutToEveryConnectionWithTheRightLength) {
  tw_test::ModuleTestBench bench;
  auto* src = bench.add(new MidiSource);
  // Capturing connects the output, which is what gets it bound at start.
  bench.capture(src, 0);
  bench.start();
  ASSERT_NE(src->out, nullptr);                                 // bound once connected
  // The status is the lowest byte and the data bytes follow upwards, so 0x403C93 goes out as 93 3C
  // 40. A program change has one data byte, and the 7F above it is left out.
  send_midi_message(src->out, 3, 0x7F10C5u);                    // program change: 2 bytes
  send_midi_message(src->out, 4, 0x403C93u);                    // note-on: 3 bytes
  send_midi_message(src->out, MidiMessageRecord{5, 0, 0xF8u});  // clock: 1 byte
  const uint8_t a[] = {0xF0, 1, 2};
  const uint8_t b[] = {3, 0xF7};
  // Two spans go out as one five-byte message, the shape in which a wrapped ring record is read.
  send_midi_bytes(src->out, 6, a, 3, b, 2);
  send_midi_message(nullptr, 7, 0x403C93u);  // an unbound output sends nothing
  bench.run(64);
  const auto& ev = bench.events(src, 0);
  // Five sends reach the output and a sixth goes to null.
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[0].time, 3u);
  EXPECT_EQ(ev[0].bytes, std::vector<uint8_t>({0xC5, 0x10}));
  EXPECT_EQ(ev[1].bytes, std::vector<uint8_t>({0x93, 0x3C, 0x40}));
  EXPECT_EQ(ev[2].bytes, std::vector<uint8_t>({0xF8}));
  EXPECT_EQ(ev[3].bytes, std::vector<uint8_t>({0xF0, 1, 2, 3, 0xF7}));
  EXPECT_EQ(ev[3].time, 6u);
}

}  // namespace
