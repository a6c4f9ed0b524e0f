/*
 * Buffers timed MIDI records in a ring and releases them as their sample times come up.
 * queueInput() fills the ring and runSubBlock() drains it before the base class processes the
 * piece.
 */
#include "modules/midi_files/ug_midi_in.h"

#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"MIDI In", ug_midi_in,
                         {.nameId = 416, .groupId = 292, .flags = kModuleFlagStructureView});

ug_base* create_ug_midi_in() { return new ug_midi_in; }

ug_midi_in::ug_midi_in() : ring_(kRingBytes) {}

constexpr PinTable<ug_midi_in::PN_COUNT> ug_midi_in::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_midi_in::midiOut_>(PN_MIDI_DATA, u"MIDI Data", DR_OUT, u"", u"", 0, u""),
  });
}
PinList ug_midi_in::pinList() const { return pin_list<&ug_midi_in::pinTable>(); }

void ug_midi_in::open() { ug_base::open(); }

bool ug_midi_in::queueInput(uint32_t time, const uint8_t* bytes, int32_t length) {
  return ring_.write(time, bytes, length);
}

void ug_midi_in::runSubBlock(int32_t offset, int32_t count) {
  // With position 1000 and count 64, records stamped 990, 1010, 1005 and 1064 go out at 1000, 1010
  // and 1010, while the last stays queued for the next piece.
  const uint32_t end = position + static_cast<uint32_t>(count);
  uint32_t last = position;
  // Times compare on the wrapping sample clock.
  while (!ring_.isEmpty() && static_cast<int32_t>(ring_.peekTime() - end) < 0) {
    MidiRecordView r;
    ring_.read(r);
    const uint32_t t = static_cast<int32_t>(r.time - last) > 0 ? r.time : last;
    send_midi_bytes(midiOut_, t, r.part1, r.length1, r.part2, r.length2);
    last = t;
  }
  ug_base::runSubBlock(offset, count);
}
