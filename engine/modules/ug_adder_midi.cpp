#include "engine/modules/ug_adder_midi.h"

ug_base* create_ug_adder_midi() { return new ug_adder_midi; }

TW_REGISTER_AUDIO_MODULE(u"MIDI Adder2", ug_adder_midi,
                         {.nameId = 474, .groupId = 32829, .flags = kModuleFlagHidden});

// Both pins are bound to the same member, as the type declares them.
constexpr PinTable<ug_adder_midi::PN_COUNT> ug_adder_midi::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_adder_midi::midiCell>(PN_OUT, u"Out", DR_OUT),
      pin<&ug_adder_midi::midiCell>(PN_IN, u"In", DR_IN, u"", u"", PF_MULTI_INPUT).sharedMember(),
  });
}
PinList ug_adder_midi::pinList() const { return pin_list<&ug_adder_midi::pinTable>(); }
