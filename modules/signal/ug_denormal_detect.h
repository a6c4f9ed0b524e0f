#pragma once
// "Denormal Detector": 5.0 (50 V) for each input sample that is a denormal of magnitude below
// 2^-129 (bits 20 to 30 of the stored pattern zero, bits 0 to 19 not), else 0. Zero and normal
// samples, and the larger denormals, give 0.
// One-in one-out: stream states and sleep are the base's. Audio thread.

#include <cstdint>

#include "engine/modules/ug_generic_1_1.h"

class ug_denormal_detect : public ug_generic_1_1 {
 public:
  void processSamples(int32_t offset, int32_t count) override;
};

ug_base* create_ug_denormal_detect();
