/*
 * Writes the absolute value of each input sample, so that negative half-waves are folded upward:
 * -0.3 becomes 0.3, and 0.3 stays.
 */
#include "modules/tone/ug_rectifier.h"

#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Rectifier", ug_rectifier,
                         {.nameId = 451, .groupId = 303, .flags = kModuleFlagStructureView});

ug_base* create_ug_rectifier() { return new ug_rectifier; }

void ug_rectifier::processSamples(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = std::fabs(in[i]);
}
