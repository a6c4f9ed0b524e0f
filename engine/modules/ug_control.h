/*
 * Gives control modules six leading pins and the members behind them. The enum fixes the pin
 * order, pinTable() ties each index to a member with its default and value text, and pinList()
 * hands the table to the engine. controllerId, nrpn and ignoreProgramChange hold settings that a
 * subclass can read, while the private members only give their pins something to bind to. Nothing
 * here acts on a change of these values; that is left to subclasses.
 */
#pragma once
// Base of the modules behind panel controls and other user-set modules: six MIDI automation
// pins that documents of such modules carry, and the controller assignment they keep.
// Subclasses append their own pins after these six; a control module sleeps until an event
// arrives.

#include <cstdint>

#include "engine/module.h"

// The enumeration text of the MIDI controllers.
inline constexpr char16_t midi_controller_pin_list[] =
    u"<none>=-1,0 - Bank Select,1 - Mod Wheel,2 - Breath,3,4 - Foot pedal,5 - Portamento "
    u"Time,6 - Data Entry Slider,7 - Volume,8 - Balance,9,10 - Pan,11 - Expression,12 - Effect "
    u"1 Control,13 - Effect 2 Control,14,15,16 - General Purpose Slider,17 - General Purpose "
    u"Slider,18 - General Purpose Slider,19 - General Purpose "
    u"Slider,20,21,22,23,24,25,26,27,28,29,30,31,32,33 - Mod Wheel LSB=33,34 - Breath LSB,35 - "
    u"LSB,36 - Foot LSB,37 - Portamento Time LSB,38 - Data Entry Slider LSB,39 - Volume LSB,40 "
    u"- Balance LSB,41,42 - Pan LSB=42,43 - Expression LSB,44 - Effect 1 LSB,45 - Effect 2 "
    u"LSB,46,47,48 - General Purpose LSB=48,49 - General Purpose LSB,50 - General Purpose "
    u"LSB,51 - General Purpose LSB,52,53,54,55,56,57,58,59,60,61,62,63,64 - Hold Pedal=64,65 - "
    u"Portamento,66 - Sustenuto,67 - Soft pedal,68 - Legato,69 - Hold 2 Pedal,70 - Sound "
    u"Variation,71 - Sound Timbre,72 - Release Time,73 - Attack Time,74 - Sound "
    u"Brightness,75 - Sound Control,76 - Sound Control,77 - Sound Control,78 - Sound "
    u"Control,79 - Sound Control,80 - General Purpose button,81 - General Purpose button,82 - "
    u"General Purpose button,83 - General Purpose button,84,85,86,87,88,89,90,91 - Effects "
    u"Level,92 - Tremelo Level,93 - Chorus Level,94 - Celeste level,95 - phaser level,96 - "
    u"Data button Increment,97 - data button decrement,98,98/99 - NRPN,100,100/101 - "
    u"RPN,102=102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117,118,119,120 - "
    u"All sound off,121 - All controllers off,122 - local keybord on/off,123 - All notes "
    u"off,124 - Omni Off,125 - Omni on,126 - Monophonic,127 - Polyphonic";

class ug_control : public ug_base {
 public:
  // The order is the pin index, so a pin inserted or moved here shifts the ones after it, the
  // subclasses' own pins included.
  enum Pin : int32_t {
    PN_CHANNEL,
    PN_MIDI_IN,
    PN_MIDI_OUT,
    PN_CONTROLLER_ID,
    PN_IGNORE_PROGRAM_CHANGE,
    PN_NRPN,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_control();

  int16_t controllerId = -1;
  // The pin's range text ends at 16255, which fits in 16 signed bits.
  int16_t nrpn = 0;
  bool ignoreProgramChange = false;

  // PN_COUNT is 6 here, so a subclass numbers its first own pin 6.
  static constexpr int32_t kFirstOwnPin = PN_COUNT;

 private:
  // The three MIDI routing pins keep document pin indexes aligned; their values mean nothing
  // on the audio side.
  int16_t channelPlaceholder_ = -1;
  midi_input midiInPlaceholder_ = 0;
  midi_output midiOutPlaceholder_ = nullptr;
};

// Defined in the header so that including files can evaluate it at compile time. As a member
// function it can name the private placeholders. Each default text should agree with the
// initializer of its member.
constexpr PinTable<ug_control::PN_COUNT> ug_control::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_control::channelPlaceholder_>(
          PN_CHANNEL, u"Channel", DR_IN, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          PF_PRIVATE | PF_IGNORE_PATCH_CHANGE | PF_NONLINEAR_INPUT, u"MIDI Channel"),
      pin<&ug_control::midiInPlaceholder_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0", u"", PF_PRIVATE),
      pin<&ug_control::midiOutPlaceholder_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"", PF_PRIVATE),
      pin<&ug_control::controllerId>(PN_CONTROLLER_ID, u"MIDI Controller ID", DR_IN, u"-1",
                                     midi_controller_pin_list, PF_PRIVATE | PF_NONLINEAR_INPUT),
      pin<&ug_control::ignoreProgramChange>(PN_IGNORE_PROGRAM_CHANGE, u"Ignore Program Change",
                                            DR_IN, u"0", u"", PF_PRIVATE),
      pin<&ug_control::nrpn>(PN_NRPN, u"MIDI NRPN", DR_IN, u"0", u"range 0,16255", PF_PRIVATE),
  });
}
// Inline, because several source files can include this definition.
inline PinList ug_control::pinList() const { return pin_list<&ug_control::pinTable>(); }
