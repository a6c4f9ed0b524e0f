/*
 * Multiplies two inputs into one output, with a separate routine for each case of what streams.
 * When one input is held, its routine takes a single sample of it as the gain for the whole run,
 * so that input must not change within the run.
 */
#include "modules/tone/ug_multiplier.h"

TW_REGISTER_AUDIO_MODULE(u"Ring Modulator", ug_multiplier,
                         {.nameId = 461, .groupId = 317, .flags = kModuleFlagStructureView});
TW_REGISTER_AUDIO_MODULE(u"Level Adj", ug_multiplier,
                         {.nameId = 411, .groupId = 303, .flags = kModuleFlagStructureView});

ug_base* create_ug_multiplier() { return new ug_multiplier; }

constexpr PinTable<ug_multiplier::PN_COUNT> ug_multiplier::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_multiplier::in1_>(PN_IN1, u"Input 1", DR_IN, u"8", u"", PF_LINEAR_INPUT,
                                u"The 2 inputs are Multiplied. Then 'normalised' eg 5V multiplied "
                                u"by 2 V = 1V, (5 * 2 ) / 10 "),
      pin<&ug_multiplier::in2_>(PN_IN2, u"Input 2", DR_IN, u"8", u"", PF_LINEAR_INPUT),
      pin<&ug_multiplier::out_>(PN_OUT, u"Output", DR_OUT, u"0"),
  });
}
PinList ug_multiplier::pinList() const { return pin_list<&ug_multiplier::pinTable>(); }

void ug_multiplier::processBoth(int32_t offset, int32_t count) {
  const float* a1 = in1_ + offset;
  const float* a2 = in2_ + offset;
  float* out = out_ + offset;
  // Samples hold volts divided by 10, so the plain product is already normalised: 5 V by 2 V is
  // 0.5 * 0.2 = 0.1, which is 1 V.
  for (int32_t i = 0; i < count; ++i) out[i] = a2[i] * a1[i];
}

void ug_multiplier::processHold2(int32_t offset, int32_t count) {
  // Input 2 is the held one: its sample at offset scales all count samples of input 1.
  scale_samples(out_ + offset, in1_ + offset, in2_[offset], count);
}

void ug_multiplier::processHold1(int32_t offset, int32_t count) {
  scale_samples(out_ + offset, in2_ + offset, in1_[offset], count);
}
