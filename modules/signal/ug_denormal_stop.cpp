/*
 * Replaces very small samples with zero by editing their stored bits.
 */
#include "modules/signal/ug_denormal_stop.h"

#include <cstring>

TW_REGISTER_AUDIO_MODULE(u"Denormal Cleaner", ug_denormal_stop,
                         {.nameId = 504, .groupId = 324, .flags = kModuleFlagStructureView});

ug_base* create_ug_denormal_stop() { return new ug_denormal_stop; }

void ug_denormal_stop::processSamples(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &in[i], 4);
    // Clearing the whole word drops the sign too: 1e-39 becomes +0.0, while 2e-39 has bit 20 set
    // and stays.
    if ((bits & 0x7FF00000u) == 0) bits = 0;
    std::memcpy(&out[i], &bits, 4);
  }
}
