/*
 * Declares the pins of an audio-side module and registers it with the module factory; no MIDI
 * handling is added here. Each pin entry ties a pin number to the member that holds its value,
 * with the channel and MIDI input bound to members inherited from ug_midi_device.
 */
#include "patch/ug_midi_automator.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"MIDI Automator", ug_midi_automator);

ug_midi_automator::ug_midi_automator() { flags |= UG_FLAG_AUTOMATION_SOURCE; }

constexpr PinTable<ug_midi_automator::PN_COUNT> ug_midi_automator::pinTable() {
  // Channel starts at -1, which the list text names All. setMidiChannel writes the same member
  // this pin is bound to, so the later write of the two counts.
  return pin_table<PN_COUNT>({
      pin<&ug_midi_automator::midiChannel>(
          PN_CHANNEL, u"Channel", DR_IN, u"-1", u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
          PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel selection"),
      pin<&ug_midi_automator::midiIn>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0", u"", 0,
                                      u"Use this to automate the controls from a MIDI sequence"),
      pin<&ug_midi_automator::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"", 0,
                                        u"Sends MIDI controller messages when control is changed"),
      pin<&ug_midi_automator::hiddenOut_>(
          PN_HIDDEN_OUT, u"Hidden Output", DR_OUT, u"0", u"", PF_PRIVATE,
          u"Allows routing setup to position this ug correctly in sortorder"),
      pin<&ug_midi_automator::sendAll_>(PN_SEND_ALL, u"Send All On Patch Change", DR_IN, u"0", u"",
                                        PF_MINIMISED,
                                        u"Sends all MIDI Controllers when patch changes, usefull "
                                        u"when using TW as a front-end for "
                                        u"imbedded VSTs"),
  });
}
PinList ug_midi_automator::pinList() const { return pin_list<&ug_midi_automator::pinTable>(); }
