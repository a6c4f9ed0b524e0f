// "XOR Gate": true when an odd number of inputs is high.
#include "modules/signal/ug_logic_gate.h"

TW_REGISTER_AUDIO_MODULE(u"XOR Gate", ug_logic_XOR,
                         {.nameId = 454, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_XOR() { return new ug_logic_XOR; }

bool ug_logic_XOR::truthFunction() const {
  bool odd = false;
  for (int32_t k = 0; k < inputCount_; ++k) odd ^= inputHigh_[k];
  return odd;
}
