/*
 * Registers the high-pass variant; the base class does all the filtering.
 */
#include "modules/tone/ug_filter_1pole_hp.h"

TW_REGISTER_AUDIO_MODULE(u"1 Pole HP", ug_filter_1pole_hp,
                         {.nameId = 501, .groupId = 301, .flags = kModuleFlagStructureView});

ug_base* create_ug_filter_1pole_hp() { return new ug_filter_1pole_hp; }
