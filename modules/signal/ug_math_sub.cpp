/*
 * Subtracts one signal from another. One loop serves two varying inputs; the other two read a held
 * input once and reuse it for the whole run.
 */
#include "modules/signal/ug_math_sub.h"

TW_REGISTER_AUDIO_MODULE(u"Subtract", ug_math_sub,
                         {.nameId = 508, .groupId = 312, .flags = kModuleFlagStructureView});

ug_base* create_ug_math_sub() { return new ug_math_sub; }

constexpr PinTable<ug_math_sub::PN_COUNT> ug_math_sub::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_math_sub::in1_>(PN_IN1, u"Input 1", DR_IN, u"8", u"", PF_NONLINEAR_INPUT,
                              u"Input 2 is Subtracted from Input 1"),
      pin<&ug_math_sub::in2_>(PN_IN2, u"Input 2", DR_IN, u"8", u"", PF_NONLINEAR_INPUT),
      pin<&ug_math_sub::out_>(PN_OUT, u"Output", DR_OUT, u"0"),
  });
}
PinList ug_math_sub::pinList() const { return pin_list<&ug_math_sub::pinTable>(); }

void ug_math_sub::processBoth(int32_t offset, int32_t count) {
  const float* a1 = in1_ + offset;
  const float* a2 = in2_ + offset;
  float* out = out_ + offset;
  // A difference keeps the volt scale, so no factor is needed: 5 V - 2 V is 0.5 - 0.2 = 0.3, or 3
  // V.
  for (int32_t i = 0; i < count; ++i) out[i] = a1[i] - a2[i];
}

void ug_math_sub::processHold2(int32_t offset, int32_t count) {
  // Holds for the whole run, so Input 2 must not change within it.
  const float k = in2_[offset];
  const float* a1 = in1_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = a1[i] - k;
}

void ug_math_sub::processHold1(int32_t offset, int32_t count) {
  const float k = in1_[offset];
  const float* a2 = in2_ + offset;
  float* out = out_ + offset;
  // The held input stays on the left; swapping the operands would flip the output's sign.
  for (int32_t i = 0; i < count; ++i) out[i] = k - a2[i];
}
