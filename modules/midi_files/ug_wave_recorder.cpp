#include "modules/midi_files/ug_wave_recorder.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"Wave Recorder", ug_wave_recorder);

ug_base* ug_wave_recorder::create() { return new ug_wave_recorder; }

void ug_wave_recorder::listPins(InterfaceObjectArray& list) {
  addPin(list, &left_, u"Left (Mono)", DR_IN, u"", u"", PF_LINEAR_INPUT);
  addPin(list, &right_, u"Right", DR_IN, u"", u"", PF_LINEAR_INPUT);
  addPin(list, &fileName_, u"File Name", DR_IN, u"Wavefile", u"wav", PF_FILENAME,
         u"Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default "
         u"directory.");
  addPin(list, &format_, u"Format", DR_IN, u"0", u"16 bit, 32 bit float", PF_MINIMISED,
         u"Sets the file format");
  addPin(list, &sampleTime_, u"Time Limit", DR_IN, u"4", u"", PF_MINIMISED,
         u"Sets length of WAV file, in seconds");
  addPin(list, &playWavefile_, u"Play Wavefile", DR_IN, u"0", u"", PF_MINIMISED,
         u"Plays sound once it is written to file");
  addPin(list, &reportStats_, u"Report Stats", DR_IN, u"0", u"", PF_MINIMISED,
         u"After writing to File, shows efficiency statistics");
}
