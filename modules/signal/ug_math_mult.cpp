/*
 * Multiplies two signals on a scale where 0.1 is one volt. One loop serves two varying inputs; the
 * other two read a held input once and reuse it for the whole run.
 */
#include "modules/signal/ug_math_mult.h"

TW_REGISTER_AUDIO_MODULE(u"Multiply", ug_math_mult,
                         {.nameId = 506, .groupId = 312, .flags = kModuleFlagStructureView});

ug_base* create_ug_math_mult() { return new ug_math_mult; }

constexpr PinTable<ug_math_mult::PN_COUNT> ug_math_mult::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_math_mult::in1_>(PN_IN1, u"Input 1", DR_IN, u"8", u"", PF_LINEAR_INPUT,
                               u"The 2 inputs are Multiplied"),
      pin<&ug_math_mult::in2_>(PN_IN2, u"Input 2", DR_IN, u"8", u"", PF_NONLINEAR_INPUT),
      pin<&ug_math_mult::out_>(PN_OUT, u"Output", DR_OUT, u"0"),
  });
}
PinList ug_math_mult::pinList() const { return pin_list<&ug_math_mult::pinTable>(); }

void ug_math_mult::processBoth(int32_t offset, int32_t count) {
  const float* a1 = in1_ + offset;
  const float* a2 = in2_ + offset;
  float* out = out_ + offset;
  // The factor 10 undoes one of the two 0.1 scales: 4 V x 2 V is (0.4 * 10) * 0.2 = 0.8, or 8 V.
  for (int32_t i = 0; i < count; ++i) out[i] = (a1[i] * 10.0f) * a2[i];
}

void ug_math_mult::processHold2(int32_t offset, int32_t count) {
  // Read at the first sample alone, so Input 2 must not change within the run.
  const float k = in2_[offset];
  const float* a1 = in1_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = k * (a1[i] * 10.0f);
}

void ug_math_mult::processHold1(int32_t offset, int32_t count) {
  const float k = in1_[offset];
  const float* a2 = in2_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = k * (a2[i] * 10.0f);
}
