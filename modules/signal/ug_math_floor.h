#pragma once
// "Floor": the input voltage lowered to the whole volt at or below it. The 6e-7 keeps a whole
// voltage that lies a hair below its value as a float in place.
// One-in one-out: stream states and sleep are the base's. Audio thread.

#include <cstdint>

#include "engine/modules/ug_generic_1_1.h"

class ug_math_floor : public ug_generic_1_1 {
 public:
  void processSamples(int32_t offset, int32_t count) override;
};

ug_base* create_ug_math_floor();
