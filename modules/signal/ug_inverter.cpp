/*
 * Each output sample is the input sample with its sign flipped; the loop keeps no state between
 * calls, so any split of a block gives the same output.
 */
#include "modules/signal/ug_inverter.h"

TW_REGISTER_AUDIO_MODULE(u"Inverter", ug_inverter,
                         {.nameId = 426, .groupId = 144, .flags = kModuleFlagStructureView});

ug_base* create_ug_inverter() { return new ug_inverter; }

void ug_inverter::processSamples(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = -in[i];
}
