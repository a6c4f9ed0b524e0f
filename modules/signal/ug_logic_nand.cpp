// "NAND Gate": true when some input is low.
#include "modules/signal/ug_logic_gate.h"

TW_REGISTER_AUDIO_MODULE(u"NAND Gate", ug_logic_NAND,
                         {.nameId = 455, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_NAND() { return new ug_logic_NAND; }

bool ug_logic_NAND::truthFunction() const {
  for (int32_t k = 0; k < inputCount_; ++k) {
    if (!inputHigh_[k]) return true;
  }
  return false;
}
