#include "modules/midi_files/ug_wave_player.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"Wave Player", ug_wave_player);

ug_base* ug_wave_player::create() { return new ug_wave_player; }

void ug_wave_player::listPins(InterfaceObjectArray& list) { listCommonPins(list, u"10"); }
