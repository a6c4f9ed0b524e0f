#pragma once
// Base of the modules behind panel controls and other user-set modules: six MIDI automation
// pins that documents of such modules carry, and the controller assignment they keep.
// Subclasses append their own pins after these six; a control module sleeps until an event
// arrives.

#include <cstdint>

#include "engine/module.h"

// The enumeration text of the MIDI controllers.
extern const char16_t midi_controller_pin_list[];

class ug_control : public ug_base {
 public:
  enum Pin : int32_t {
    PN_CHANNEL,
    PN_MIDI_IN,
    PN_MIDI_OUT,
    PN_CONTROLLER_ID,
    PN_IGNORE_PROGRAM_CHANGE,
    PN_NRPN,
    PN_COUNT
  };
  static const PinTable<PN_COUNT> kPins;
  PinList pinList() const override { return kPins; }

  ug_control();

  int16_t controllerId = -1;
  int16_t nrpn = 0;
  bool ignoreProgramChange = false;

  static constexpr int32_t kFirstOwnPin = PN_COUNT;

 private:
  // The three MIDI routing pins keep document pin indexes aligned; their values mean nothing
  // on the audio side.
  int16_t channelPlaceholder_ = -1;
  midi_input midiInPlaceholder_ = 0;
  midi_output midiOutPlaceholder_ = nullptr;
};

inline constexpr PinTable<ug_control::PN_COUNT> ug_control::kPins = pin_table<PN_COUNT>({
    pin<&ug_control::channelPlaceholder_>(
        PN_CHANNEL, u"Channel", DR_IN, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        PF_PRIVATE | PF_IGNORE_PATCH_CHANGE | PF_NONLINEAR_INPUT, u"MIDI Channel"),
    pin<&ug_control::midiInPlaceholder_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0", u"", PF_PRIVATE),
    pin<&ug_control::midiOutPlaceholder_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"", PF_PRIVATE),
    pin<&ug_control::controllerId>(PN_CONTROLLER_ID, u"MIDI Controller ID", DR_IN, u"-1",
                                   midi_controller_pin_list, PF_PRIVATE | PF_NONLINEAR_INPUT),
    pin<&ug_control::ignoreProgramChange>(PN_IGNORE_PROGRAM_CHANGE, u"Ignore Program Change", DR_IN,
                                          u"0", u"", PF_PRIVATE),
    pin<&ug_control::nrpn>(PN_NRPN, u"MIDI NRPN", DR_IN, u"0", u"range 0,16255", PF_PRIVATE),
});
