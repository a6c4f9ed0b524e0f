#pragma once
// "Denormal Cleaner": each input sample whose bits 20 to 30 are zero (zeros of either sign and
// denormals below 2^-129) becomes +0.0; every other sample passes bit for bit.
// One-in one-out: stream states and sleep are the base's. Audio thread.

#include <cstdint>

#include "engine/modules/ug_generic_1_1.h"

class ug_denormal_stop : public ug_generic_1_1 {
 public:
  void processSamples(int32_t offset, int32_t count) override;
};

ug_base* create_ug_denormal_stop();
