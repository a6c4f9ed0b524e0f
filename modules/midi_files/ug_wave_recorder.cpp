/*
 * Binds a reordered pin table to the members of ug_wave_out, which does the recording. mode_ has
 * no pin here and keeps MODE_FILE, so start() takes the file branch.
 */
#include "modules/midi_files/ug_wave_recorder.h"

TW_REGISTER_AUDIO_MODULE(u"Wave Recorder", ug_wave_recorder,
                         {.nameId = 523, .groupId = 323, .flags = kModuleFlagStructureView});

// The first three ids must match the base, whose code looks up "Right" and "File Name" by its own
// enum. The later settings reach it through their members, so their ids may differ. "Time Limit"
// fills sampleTime_: 4 s at 44100 Hz is 176400 samples, and onTimeUp() is due 176399 samples after
// the start.
constexpr PinTable<ug_wave_recorder::PN_COUNT> ug_wave_recorder::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_wave_recorder::left_>(PN_LEFT, u"Left (Mono)", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin<&ug_wave_recorder::right_>(PN_RIGHT, u"Right", DR_IN, u"", u"", PF_LINEAR_INPUT),
      pin<&ug_wave_recorder::fileName_>(PN_FILE_NAME, u"File Name", DR_IN, u"Wavefile", u"wav",
                                        PF_FILENAME, kFileHelp),
      pin<&ug_wave_recorder::format_>(PN_FORMAT, u"Format", DR_IN, u"0", u"16 bit, 32 bit float",
                                      PF_MINIMISED, u"Sets the file format"),
      pin<&ug_wave_recorder::sampleTime_>(PN_TIME_LIMIT, u"Time Limit", DR_IN, u"4", u"",
                                          PF_MINIMISED, u"Sets length of WAV file, in seconds"),
      pin<&ug_wave_recorder::playWavefile_>(PN_PLAY_WAVEFILE, u"Play Wavefile", DR_IN, u"0", u"",
                                            PF_MINIMISED,
                                            u"Plays sound once it is written to file"),
      pin<&ug_wave_recorder::reportStats_>(PN_REPORT_STATS, u"Report Stats", DR_IN, u"0", u"",
                                           PF_MINIMISED,
                                           u"After writing to File, shows efficiency statistics"),
  });
}
PinList ug_wave_recorder::pinList() const { return pin_list<&ug_wave_recorder::pinTable>(); }
