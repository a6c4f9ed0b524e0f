/*
 * Divides one signal by another on a scale where 0.1 is one volt. One loop serves two varying
 * inputs; the other two read a held input once and reuse it for the whole run.
 */
#include "modules/signal/ug_math_div.h"

TW_REGISTER_AUDIO_MODULE(u"Divide", ug_math_div,
                         {.nameId = 507, .groupId = 312, .flags = kModuleFlagStructureView});

ug_base* create_ug_math_div() { return new ug_math_div; }

constexpr PinTable<ug_math_div::PN_COUNT> ug_math_div::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_math_div::in1_>(PN_IN1, u"Input 1", DR_IN, u"8", u"", PF_LINEAR_INPUT,
                              u"Input 1 is Divided by Input 2"),
      pin<&ug_math_div::in2_>(PN_IN2, u"Input 2", DR_IN, u"8", u"", PF_NONLINEAR_INPUT),
      pin<&ug_math_div::out_>(PN_OUT, u"Output", DR_OUT, u"0"),
  });
}
PinList ug_math_div::pinList() const { return pin_list<&ug_math_div::pinTable>(); }

void ug_math_div::processBoth(int32_t offset, int32_t count) {
  const float* a1 = in1_ + offset;
  const float* a2 = in2_ + offset;
  float* out = out_ + offset;
  // The ratio cancels the volt scale and 0.1 restores it: 6 V / 3 V is 0.06 / 0.3 = 0.2, or 2 V.
  for (int32_t i = 0; i < count; ++i) out[i] = (a1[i] * 0.1f) / a2[i];
}

void ug_math_div::processHold2(int32_t offset, int32_t count) {
  // Input 2 must stay constant over the run; one division then serves every sample.
  const float k = 0.1f / in2_[offset];
  const float* a1 = in1_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = k * a1[i];
}

void ug_math_div::processHold1(int32_t offset, int32_t count) {
  const float k = in1_[offset] * 0.1f;
  const float* a2 = in2_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = k / a2[i];
}
