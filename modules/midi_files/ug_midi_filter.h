#pragma once
// "MIDI Filter": passes MIDI messages whose channel, note and note-on velocity lie in the set
// ranges; system messages always pass. Sleeps between messages. Audio thread.

#include <cstdint>

#include "engine/modules/ug_midi_device.h"

class ug_midi_filter : public ug_midi_device {
 public:
  enum Pin : int32_t {
    PN_MIDI_IN = 0,
    PN_MIDI_OUT = 1,
    PN_CHANNEL_LO = 2,
    PN_CHANNEL_HI = 3,
    PN_NOTE_LO = 4,
    PN_NOTE_HI = 5,
    PN_VELOCITY_LO = 6,
    PN_VELOCITY_HI = 7,
    PN_COUNT = 8,
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void onMidiData(int32_t size, const uint8_t* bytes) override;

  // Whether a message passes the ranges as they stand.
  bool passes(int32_t size, const uint8_t* bytes) const;

 private:
  midi_output midiOut_ = nullptr;
  int16_t channelHi_ = 16;
  int16_t channelLo_ = 1;
  int16_t velocityHi_ = 127;
  int16_t velocityLo_ = 0;
  int16_t noteHi_ = 127;
  int16_t noteLo_ = 0;
};

ug_base* create_ug_midi_filter();
