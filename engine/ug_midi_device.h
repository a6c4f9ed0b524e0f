#pragma once
// Base of the modules that take MIDI message by message: a UET_EVENT_MIDI event reaches
// onMidiData() with its bytes; such a module sleeps whenever no event is pending. The base tests
// no channel: "Channel" is stored for subclasses, and a subclass that keeps the base's pins
// handles messages of every channel.

#include <cstdint>

#include "engine/ug_base.h"

class ug_midi_device : public ug_base {
 public:
  ug_midi_device();

  void handleEvent(TonweaverEvent* event) override;
  ug_base* create() override;
  // Pins "Channel" (all channels = -1) and "MIDI In".
  void listPins(InterfaceObjectArray& list) override;
  void open() override;
  // One MIDI message of `size` bytes. Does nothing here.
  virtual void onMidiData(int32_t size, const uint8_t* bytes) {}

  midi_input midiIn = 0;
  int16_t midiChannel = -1;
};

ug_base* create_ug_midi_device();
