/*
 * Registers the module; the summing itself is inherited from the adder.
 */
#include "engine/modules/ug_voice_combiner.h"

#include "engine/module_factory.h"

TW_REGISTER_AUDIO_MODULE(u"Voice Combiner", ug_voice_combiner,
                         {.nameId = 518, .groupId = 324, .flags = kModuleFlagStructureView});
