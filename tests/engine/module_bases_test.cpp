// The control module base and the MIDI module base.
#include <gtest/gtest.h>

#include <vector>

#include "engine/modules/ug_adder_midi.h"
#include "engine/modules/ug_control.h"
#include "engine/modules/ug_midi_device.h"
#include "tests/support/module_test_bench.h"

namespace {

using tw_test::ModuleTestBench;

// Checks two module bases through small classes derived from them: one adds a value pin to the
// control base, the others pass on or record what the MIDI base hands them. Each derived pin table
// starts from its base's table, so the base's pins keep their numbers and new ones come after. The
// tests set pins or send messages at chosen samples, run the bench, and compare members, captured
// events and sleep.
class Slider : public ug_control {
 public:
  ug_base* create() override { return new Slider; }
  // Numbering starts at the base's count. The base name must be written out, because this enum's
  // own PN_COUNT hides it.
  enum Pin : int32_t { PN_VALUE = ug_control::PN_COUNT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  float value = 0;
};
constexpr PinTable<Slider::PN_COUNT> Slider::pinTable() {
  return pin_table<Slider::PN_COUNT>(ug_control::pinTable(),
                                     {pin<&Slider::value>(PN_VALUE, u"Value", DR_IN, u"0")});
}
PinList Slider::pinList() const { return pin_list<&Slider::pinTable>(); }

TEST(ControlBase, StartsUnassignedAndOwnPinsFollowTheSix) {
  ModuleTestBench bench(44100, 32);
  auto* s = bench.add(new Slider);
  EXPECT_EQ(s->controllerId, -1);
  EXPECT_EQ(s->nrpn, 0);
  EXPECT_FALSE(s->ignoreProgramChange);
  EXPECT_EQ(s->findPlugByName(u"Value")->index, ug_control::kFirstOwnPin);
  EXPECT_EQ(s->findPlugByName(u"MIDI Out")->direction, DR_OUT);
  // Pins 3 and 4 belong to the base; their values land in controllerId and ignoreProgramChange
  // once the run passes sample 5.
  bench.setEnum(5, s, 3, 99);  // "98/99 - NRPN"
  bench.setBool(5, s, 4, true);
  bench.run(64);
  EXPECT_EQ(s->controllerId, 99);
  EXPECT_TRUE(s->ignoreProgramChange);
  EXPECT_TRUE(s->isProcess<&ug_base::processSleep>());
  EXPECT_FALSE(s->inActiveList);  // asleep until the next event
  InterfaceObjectArray pins;
  s->listPins(pins);
  EXPECT_EQ(pins[3]->getExtraText(), midi_controller_pin_list);
  EXPECT_EQ(pins[0]->getFlags(), 0x103);
}

// Passes every message on, one sample later.
class MidiDelay : public ug_midi_device {
 public:
  ug_base* create() override { return new MidiDelay; }
  enum Pin : int32_t { PN_MIDI_OUT = ug_midi_device::PN_COUNT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void onMidiData(int32_t size, const uint8_t* bytes) override {
    // The output time is counted from position, the sample of the message being handled, so
    // sending must happen inside this callback.
    send_to_connections(position + 1, out, size, bytes);
  }
  midi_output out = nullptr;
};
constexpr PinTable<MidiDelay::PN_COUNT> MidiDelay::pinTable() {
  return pin_table<MidiDelay::PN_COUNT>(ug_midi_device::pinTable(),
                                        {pin<&MidiDelay::out>(PN_MIDI_OUT, u"MIDI Out", DR_OUT)});
}
PinList MidiDelay::pinList() const { return pin_list<&MidiDelay::pinTable>(); }

TEST(MidiDevice, TheBenchCapturesMidiOutputWithItsTimes) {
  ModuleTestBench bench(44100, 32);
  auto* m = bench.add(new MidiDelay);
  bench.sendMidi(31, m, 1, {0xB0, 7, 100});
  bench.capture(m, 2);
  // The message at 31 is sent on for 32, across the edge of a 32-sample block, and host blocks of
  // 5 do not line up with that edge. The time must still come out as 32.
  bench.run(64, 5);
  const auto& got = bench.events(m, 2);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].type, UET_EVENT_MIDI);
  EXPECT_EQ(got[0].time, 32u);
  EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{0xB0, 7, 100}));
}

class MidiLog : public ug_midi_device {
 public:
  ug_base* create() override { return new MidiLog; }
  void onMidiData(int32_t size, const uint8_t* bytes) override {
    // Makes a copy of the bytes, since the test reads them only after the run.
    got.emplace_back(bytes, bytes + size);
    at.push_back(position);
  }
  std::vector<std::vector<uint8_t>> got;
  std::vector<uint32_t> at;
};

TEST(MidiDevice, ReceivesShortAndLongMessagesAtTheirSampleAndSleeps) {
  ModuleTestBench bench(44100, 32);
  auto* m = bench.add(new MidiLog);
  EXPECT_EQ(m->midiChannel, -1);
  bench.sendMidi(7, m, 1, {0x90, 60, 100});
  // Eight bytes, against three for the note message, so that a longer message is shown to arrive
  // whole.
  std::vector<uint8_t> sysex = {0xF0, 1, 2, 3, 4, 5, 6, 0xF7};
  bench.sendMidi(40, m, 1, sysex);
  bench.run(128);
  ASSERT_EQ(m->got.size(), 2u);
  EXPECT_EQ(m->got[0], (std::vector<uint8_t>{0x90, 60, 100}));
  EXPECT_EQ(m->got[1], sysex);
  // 40 lies in the second block of 32, at offset 8, so this also shows that position counts from
  // the start and not from the block.
  EXPECT_EQ(m->at, (std::vector<uint32_t>{7, 40}));
  EXPECT_FALSE(m->inActiveList);
}

TEST(MidiDevice, MidiInputsTakeSeveralWiresWithoutAnAdder) {
  ModuleTestBench bench(44100, 32);
  auto* a = bench.add(new ug_adder_midi);
  auto* b = bench.add(new ug_adder_midi);
  auto* sink = bench.add(new MidiLog);
  bench.connect(a, 0, sink, 1);
  bench.connect(b, 0, sink, 1);
  // Both wires end at the pin itself; with an adder put between them there would be a single link.
  EXPECT_EQ(sink->getPlug(1)->links.size(), 2u);
  // A MIDI output's member receives the plug itself.
  EXPECT_EQ(a->midiCell, a->getPlug(0));
}

}  // namespace
