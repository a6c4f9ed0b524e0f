/*
 * Rounds each sample up to a whole volt.
 */
#include "modules/signal/ug_math_ceil.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Ceil", ug_math_ceil,
                         {.nameId = 512, .groupId = 312, .flags = kModuleFlagStructureView});

ug_base* create_ug_math_ceil() { return new ug_math_ceil; }

void ug_math_ceil::processSamples(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  // 2.3 V arrives as 0.23; ceil(2.3) is 3, sent as 0.3.
  for (int32_t i = 0; i < count; ++i) out[i] = 0.1f * std::ceil(10.0f * in[i] - 6e-7f);
}
