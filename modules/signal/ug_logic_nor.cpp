// "NOR Gate": true when no input is high (so with no inputs).
#include "modules/signal/ug_logic_gate.h"

TW_REGISTER_AUDIO_MODULE(u"NOR Gate", ug_logic_NOR,
                         {.nameId = 357, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_NOR() { return new ug_logic_NOR; }

bool ug_logic_NOR::truthFunction() const {
  for (int32_t k = 0; k < inputCount_; ++k) {
    if (inputHigh_[k]) return false;
  }
  return true;
}
