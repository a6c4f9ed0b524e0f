#pragma once
// "MIDI Adder2": a MIDI joining point the engine can insert; it takes any number of MIDI inputs
// and forwards nothing (MIDI inputs take any number of links themselves).

#include "engine/modules/ug_midi_device.h"

class ug_adder_midi : public ug_midi_device {
 public:
  enum Pin : int32_t { PN_OUT, PN_IN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  // Both pins are bound to this cell; connecting the output stores the plug in it.
  midi_output midiCell = nullptr;
};

ug_base* create_ug_adder_midi();
