#include "modules/tone/ug_peak_det.h"

#include <cfloat>
#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Peak Follower", ug_peak_det,
                         {.nameId = 441, .groupId = 303, .flags = kModuleFlagStructureView});

ug_base* create_ug_peak_det() { return new ug_peak_det; }

constexpr PinTable<ug_peak_det::PN_COUNT> ug_peak_det::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_peak_det::in_>(PN_IN, u"Signal in", DR_IN, u"0", u"", PF_NONLINEAR_INPUT,
                             u"Input signal"),
      pin<&ug_peak_det::attack_>(PN_ATTACK, u"Attack", DR_IN, u"8", u"", PF_NONLINEAR_INPUT,
                                 u"Rate at which current_level rises to track input level"),
      pin<&ug_peak_det::decay_>(PN_DECAY, u"Decay", DR_IN, u"7", u"", PF_NONLINEAR_INPUT,
                                u"Rate at which current_level falls to track input level"),
      pin<&ug_peak_det::out_>(PN_OUT, u"Signal Out", DR_OUT, u"0", u"", 0, u"current_level Signal"),
  });
}
PinList ug_peak_det::pinList() const { return pin_list<&ug_peak_det::pinTable>(); }

namespace {

// One step of the follower (the level is never negative). A magnitude that is not finite counts as
// the largest float (or 0 when it is not a number), so that the level stays finite and decays again
// afterwards.
inline float follow(float level, float in, float attack, float decay) {
  float x = std::fabs(in);
  if (!(x <= FLT_MAX)) x = x == x ? FLT_MAX : 0.0f;
  const float c = x > level ? attack : decay;
  float next = x + (level - x) * c;
  next = flush_denormal(next);
  // The flush alone leaves a decaying level stuck near 1e-23, where a step down is less than
  // half of the flush's rounding grid: below 1e-18 (-360 dB) the level is 0.
  return next < 1e-18f ? 0.0f : next;
}

}  // namespace

float ug_peak_det::coefficient(float v) const {
  if (!(v > 0.001f)) v = 0.001f;
  const float q = -100.0f / (getSampleRate() * v);
  return std::exp(q);
}

void ug_peak_det::open() {
  ug_base::open();
  setProcess<&ug_peak_det::process>();
  getPlug(PN_OUT)->transmitState(position, ST_RUN);
}

void ug_peak_det::onPlugStateChange(uint32_t, UPlug* plug, int32_t) {
  if (plug->index == PN_ATTACK) attackCoef_ = coefficient(plug->currentSample());
  if (plug->index == PN_DECAY) decayCoef_ = coefficient(plug->currentSample());
  if (getPlug(PN_ATTACK)->state == ST_RUN || getPlug(PN_DECAY)->state == ST_RUN) {
    setProcess<&ug_peak_det::processVarying>();
  } else {
    setProcess<&ug_peak_det::process>();
    resetStaticCount();
  }
}

void ug_peak_det::process(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  float* out = out_ + offset;
  const float a = attackCoef_;
  const float d = decayCoef_;
  float level = level_;
  for (int32_t i = 0; i < count; ++i) {
    level = follow(level, in[i], a, d);
    out[i] = level;
  }
  level_ = level;
}

void ug_peak_det::processVarying(int32_t offset, int32_t count) {
  const float* in = in_ + offset;
  const float* att = attack_ + offset;
  const float* dec = decay_ + offset;
  float* out = out_ + offset;
  float level = level_;
  for (int32_t i = 0; i < count; ++i) {
    level = follow(level, in[i], coefficient(att[i]), coefficient(dec[i]));
    out[i] = level;
  }
  level_ = level;
}
