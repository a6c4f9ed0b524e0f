/*
 * Registers and creates the step counter variant whose behaviour is defined in ug_logic_complex.h.
 */
#include "modules/signal/ug_logic_complex.h"

TW_REGISTER_AUDIO_MODULE(u"Step Counter2", ug_logic_counter2,
                         {.nameId = 525, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_counter2() { return new ug_logic_counter2; }
