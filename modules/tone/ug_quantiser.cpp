/*
 * Rounds each sample to a multiple of the step by adding half a step, dividing and taking the
 * floor. The three overrides differ only in which operand is read per sample and which once per
 * run; each passes its step through step_of() first, so quantise() never divides by zero.
 */
#include "modules/tone/ug_quantiser.h"

#include <cfloat>
#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Quantiser", ug_quantiser,
                         {.nameId = 503, .groupId = 303, .flags = kModuleFlagStructureView});

ug_base* create_ug_quantiser() { return new ug_quantiser; }

constexpr PinTable<ug_quantiser::PN_COUNT> ug_quantiser::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_quantiser::in1_>(PN_IN1, u"Signal In", DR_IN, u"0", u"", PF_NONLINEAR_INPUT),
      pin<&ug_quantiser::in2_>(PN_IN2, u"Step Size", DR_IN, u"1", u"", PF_NONLINEAR_INPUT,
                               u"Quantisation step size in Volts"),
      pin<&ug_quantiser::out_>(PN_OUT, u"Signal Out", DR_OUT, u""),
  });
}
PinList ug_quantiser::pinList() const { return pin_list<&ug_quantiser::pinTable>(); }

namespace {

// At or below 1e-9 (and not a number): 1e-9. An infinite step is the largest float, which
// quantises every finite signal to 0 (infinity would give not a number).
inline float step_of(float s) {
  if (!(s > 1e-9f)) return 1e-9f;
  return s < FLT_MAX ? s : FLT_MAX;
}

inline float quantise(float x, float s) {
  // With s = 0.5, x = 0.75 gives q = 2 and the result 1.0, while x = -0.75 gives q = -1 and -0.5:
  // halves go towards positive infinity, not away from zero.
  const float q = (x + 0.5f * s) / s;
  const float f = std::floor(q);
  return s * f;
}

}  // namespace

void ug_quantiser::processBoth(int32_t offset, int32_t count) {
  const float* x = in1_ + offset;
  const float* s = in2_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = quantise(x[i], step_of(s[i]));
}

void ug_quantiser::processHold2(int32_t offset, int32_t count) {
  // Only the run's first step sample is read, so this is right only while the step holds one
  // value.
  const float s = step_of(in2_[offset]);
  const float* x = in1_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = quantise(x[i], s);
}

void ug_quantiser::processHold1(int32_t offset, int32_t count) {
  const float x = in1_[offset];
  const float* s = in2_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = quantise(x, step_of(s[i]));
}
