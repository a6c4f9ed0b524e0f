#pragma once
// Base of the modules behind panel controls and other user-set modules: six MIDI automation
// pins that documents of such modules carry, and the controller assignment they keep.
// Subclasses append their own pins after these six; a control module sleeps until an event
// arrives.

#include <cstdint>

#include "engine/ug_base.h"

class ug_control : public ug_base {
 public:
  ug_control();
  void listPins(InterfaceObjectArray& list) override;

  int16_t controllerId = -1;
  int16_t nrpn = 0;
  bool ignoreProgramChange = false;

  static constexpr int32_t kFirstOwnPin = 6;

 private:
  // The three MIDI routing pins keep document pin indexes aligned; their values mean nothing
  // on the audio side.
  int16_t channelPlaceholder_ = -1;
  midi_input midiInPlaceholder_ = 0;
  midi_output midiOutPlaceholder_ = nullptr;
};

// The enumeration text of the MIDI controllers.
extern const char16_t midi_controller_list[];
