/*
 * Registers the sink with its one MIDI input and installs process as its routine, which passes
 * each stretch to the virtual onProcess, a hook that derived classes can override.
 */
#include "modules/midi_files/ug_midi_out.h"

#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"MIDI Out", ug_midi_out,
                         {.nameId = 430, .groupId = 292, .flags = kModuleFlagStructureView});

ug_base* create_ug_midi_out() { return new ug_midi_out; }

ug_midi_out::ug_midi_out() { setProcess<&ug_midi_out::process>(); }

constexpr PinTable<ug_midi_out::PN_COUNT> ug_midi_out::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_midi_out::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0", u"", 0, u""),
  });
}
PinList ug_midi_out::pinList() const { return pin_list<&ug_midi_out::pinTable>(); }
