/*
 * Registers an obsolete button type and describes its eleven pins, so that the engine can create
 * the module and lay out its connections. There is no processing here; the class inherits open()
 * from ug_obsolete.
 */
#include "engine/modules/ug_control.h"
#include "modules/signal/ug_obsolete.h"

TW_REGISTER_AUDIO_MODULE(u"Button", ug_obs_UPushButton,
                         {.nameId = 0,
                          .groupId = 32829,
                          .flags = kModuleFlagStructureView | kModuleFlagHidden});

ug_base* create_ug_obs_UPushButton() { return new ug_obs_UPushButton; }

constexpr PinTable<ug_obs_UPushButton::PN_COUNT> ug_obs_UPushButton::pinTable() {
  // The class has no members to bind pins to, so the rows use unbound_pin and state their data
  // type themselves. Each row names its slot by enum value: a pin inserted into the enum shifts
  // the values after it and needs a row of its own here.
  return pin_table<PN_COUNT>({
      unbound_pin(PN_CHANNEL, DT_ENUM, u"Channel", DR_IN, u"-1",
                  u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
                  PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel"),
      unbound_pin(PN_MIDI_IN, DT_MIDI, u"MIDI In", DR_IN, u"0", u"", 0,
                  u"Use this to automate the control from a MIDI sequence"),
      unbound_pin(PN_MIDI_OUT, DT_MIDI, u"MIDI Out", DR_OUT, u"", u"", 0,
                  u"Sends MIDI controller messages when control is changed"),
      unbound_pin(PN_CONTROLLER_ID, DT_ENUM, u"MIDI Controller ID", DR_IN, u"11",
                  midi_controller_pin_list, PF_NONLINEAR_INPUT,
                  u"Sets which MIDI controller this sends/responds to"),
      unbound_pin(PN_IGNORE_PROGRAM_CHANGE, DT_BOOL, u"Ignore Program Change", DR_IN, u"0", u"", 0,
                  u"Prevents this control responding to patch changes from 'Patch Select' module"),
      unbound_pin(PN_NRPN, DT_ENUM, u"MIDI NRPN", DR_IN, u"0", u"range 0,16255", 0,
                  u"Used with Controller 99 and 101 to provide user definable controllers"),
      unbound_pin(PN_SIGNAL_OUT, DT_VOLTS, u"Signal Out", DR_OUT),
      unbound_pin(PN_INVERSE_OUT, DT_VOLTS, u"Inverse Out", DR_OUT),
      unbound_pin(PN_LO_VALUE, DT_VOLTS, u"Lo Value", DR_IN, u"0"),
      unbound_pin(PN_HI_VALUE, DT_VOLTS, u"Hi Value", DR_IN, u"10"),
      unbound_pin(PN_TOGGLE, DT_BOOL, u"Toggle", DR_IN, u"0", u"", 0,
                  u"One click for ON one for OFF"),
  });
}
// pinTable() is static and cannot be overridden, so each class passes its own table through this
// virtual method.
PinList ug_obs_UPushButton::pinList() const { return pin_list<&ug_obs_UPushButton::pinTable>(); }
