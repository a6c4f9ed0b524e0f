#pragma once
// "Ceil": the input voltage raised to the next whole volt (a whole number of volts stays). The
// 6e-7 keeps a whole voltage that lies a hair above its value as a float (1 V = 0.1) in place.
// One-in one-out: stream states and sleep are the base's. Audio thread.

#include <cstdint>

#include "engine/modules/ug_generic_1_1.h"

class ug_math_ceil : public ug_generic_1_1 {
 public:
  void processSamples(int32_t offset, int32_t count) override;
};

ug_base* create_ug_math_ceil();
