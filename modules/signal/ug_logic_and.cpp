// "AND Gate": true when no input is low (so with no inputs).
#include "modules/signal/ug_logic_gate.h"

TW_REGISTER_AUDIO_MODULE(u"AND Gate", ug_logic_AND,
                         {.nameId = 452, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_AND() { return new ug_logic_AND; }

bool ug_logic_AND::truthFunction() const {
  for (int32_t k = 0; k < inputCount_; ++k) {
    if (!inputHigh_[k]) return false;
  }
  return true;
}
