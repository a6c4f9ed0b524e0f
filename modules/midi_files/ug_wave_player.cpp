/*
 * Binds a shorter pin table to the members of ug_wave_in, which does all the playing. mode_ has no
 * pin here and keeps its initial 0, so start() takes the file branch.
 */
#include "modules/midi_files/ug_wave_player.h"

TW_REGISTER_AUDIO_MODULE(u"Wave Player", ug_wave_player,
                         {.nameId = 522, .groupId = 323, .flags = kModuleFlagStructureView});

// PN_MODE is the base's last pin, so used as a count it gives the five before it, under the ids
// the base's switch expects.
constexpr PinTable<ug_wave_in::PN_MODE> ug_wave_player::pinTable() {
  return pin_table<PN_MODE>({
      pin<&ug_wave_player::gate_>(PN_GATE, u"Gate", DR_IN, u"10", u"", PF_NONLINEAR_INPUT,
                                  u"Triggers wave file playback"),
      pin<&ug_wave_player::pitch_>(PN_PITCH, u"Pitch Shift", DR_IN, u"5", u"100, 0, 10, 0",
                                   PF_NONLINEAR_INPUT, u"1 Volt per Octave, 5V = Original Pitch"),
      pin<&ug_wave_player::left_>(PN_LEFT, u"Left Out", DR_OUT, u""),
      pin<&ug_wave_player::right_>(PN_RIGHT, u"Right Out", DR_OUT, u""),
      pin<&ug_wave_player::fileName_>(PN_FILE_NAME, u"File Name", DR_IN, u"Wavefile", u"wav",
                                      PF_FILENAME, kFileHelp),
  });
}
PinList ug_wave_player::pinList() const { return pin_list<&ug_wave_player::pinTable>(); }
