/*
 * Flags very small samples by testing their stored bits, so no floating-point arithmetic touches
 * them.
 */
#include "modules/signal/ug_denormal_detect.h"

#include <cstring>

TW_REGISTER_AUDIO_MODULE(u"Denormal Detector", ug_denormal_detect,
                         {.nameId = 505, .groupId = 324, .flags = kModuleFlagStructureView});

ug_base* create_ug_denormal_detect() { return new ug_denormal_detect; }

void ug_denormal_detect::processSamples(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &in[i], 4);
    // 1e-39 gives 5; 2e-39 already has bit 20 set and gives 0.
    out[i] = ((bits & 0x7FF00000u) == 0 && (bits & 0x000FFFFFu) != 0) ? 5.0f : 0.0f;
  }
}
