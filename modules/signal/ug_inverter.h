#pragma once
// "Inverter": the input negated, sample by sample.
// One-in one-out: stream states and sleep are the base's. Audio thread.

#include <cstdint>

#include "engine/modules/ug_generic_1_1.h"

class ug_inverter : public ug_generic_1_1 {
 public:
  void processSamples(int32_t offset, int32_t count) override;
};

ug_base* create_ug_inverter();
