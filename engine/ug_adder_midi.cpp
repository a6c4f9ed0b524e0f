#include "engine/ug_adder_midi.h"

ug_base* create_ug_adder_midi() { return new ug_adder_midi; }

ug_base* ug_adder_midi::create() { return create_ug_adder_midi(); }

void ug_adder_midi::listPins(InterfaceObjectArray& list) {
  // Both pins are bound to the same member, as the type declares them.
  addPin(list, &midiCell, DT_MIDI, u"Out", DR_OUT);
  addPin(list, &midiCell, DT_MIDI, u"In", DR_IN, u"", u"", PF_MULTI_INPUT);
}
