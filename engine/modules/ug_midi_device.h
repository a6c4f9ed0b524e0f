#pragma once
// Base of the modules that take MIDI message by message: a UET_EVENT_MIDI event reaches
// onMidiData() with its bytes; such a module sleeps whenever no event is pending. The base tests
// no channel: "Channel" is stored for subclasses, and a subclass that keeps the base's pins
// handles messages of every channel.

#include <cstdint>

#include "engine/module.h"

class ug_midi_device : public ug_base {
 public:
  enum Pin : int32_t { PN_CHANNEL, PN_MIDI_IN, PN_COUNT };
  // Pins "Channel" (all channels = -1) and "MIDI In".
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_midi_device();

  void handleEvent(TonweaverEvent* event) override;
  void open() override;
  // One MIDI message of `size` bytes. Does nothing here.
  virtual void onMidiData(int32_t size, const uint8_t* bytes) {}

  midi_input midiIn = 0;
  int16_t midiChannel = -1;
};

ug_base* create_ug_midi_device();

constexpr PinTable<ug_midi_device::PN_COUNT> ug_midi_device::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_midi_device::midiChannel>(
          PN_CHANNEL, u"Channel", DR_IN, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
      pin<&ug_midi_device::midiIn>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0"),
  });
}
inline PinList ug_midi_device::pinList() const { return pin_list<&ug_midi_device::pinTable>(); }
