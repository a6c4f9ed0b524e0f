// "OR Gate": true when some input is high.
#include "modules/signal/ug_logic_gate.h"

TW_REGISTER_AUDIO_MODULE(u"OR Gate", ug_logic_OR,
                         {.nameId = 453, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_OR() { return new ug_logic_OR; }

bool ug_logic_OR::truthFunction() const {
  for (int32_t k = 0; k < inputCount_; ++k) {
    if (inputHigh_[k]) return true;
  }
  return false;
}
