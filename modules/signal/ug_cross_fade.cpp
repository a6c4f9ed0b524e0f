/*
 * Mixes two signals with complementary gains set by a control voltage. onPlugStateChange() brings
 * the law and the static gains up to date, then chooses a routine: per-sample gains while the mix
 * streams, two fixed gains otherwise. The gains are members inherited from the pan class, shared
 * by the handler and the routines.
 */
#include "modules/signal/ug_cross_fade.h"

TW_REGISTER_AUDIO_MODULE(u"X-Mix", ug_cross_fade,
                         {.nameId = 442, .groupId = 303, .flags = kModuleFlagStructureView});

ug_base* create_ug_cross_fade() { return new ug_cross_fade; }

constexpr PinTable<ug_cross_fade::PN_COUNT> ug_cross_fade::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_cross_fade::a_>(PN_A, u"Input A", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&ug_cross_fade::b_>(PN_B, u"Input B", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&ug_cross_fade::mix_>(PN_MIX, u"Mix", DR_IN, u"0", u"5,-5,5,-5", PF_NONLINEAR_INPUT,
                                u"Varies the mix from +5V - Input A, to -5V - Input B"),
      pin<&ug_cross_fade::out_>(PN_OUT, u"Signal Out", DR_OUT, u"5"),
      pin<&ug_cross_fade::fadeLaw_>(PN_FADE_LAW, u"Fade Law", DR_IN, u"1",
                                    u"Equal Intensity (0dB), Equal Power(+3dB), Sqr Root",
                                    PF_MINIMISED, u"Chooses different cross fade laws"),
  });
}
PinList ug_cross_fade::pinList() const { return pin_list<&ug_cross_fade::pinTable>(); }

void ug_cross_fade::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  const int32_t pin = plug->index;
  UPlug* mix = getPlug(PN_MIX);
  // The curve is chosen before computeGains() runs, so that a new law already applies to the gains
  // worked out next.
  if (pin == PN_FADE_LAW) selectFadeCurve();
  // gainLeft_ is the gain of "Input B", gainRight_ that of "Input A".
  if ((pin == PN_MIX || pin == PN_FADE_LAW) && state < ST_RUN) computeGains(mix->currentSample());

  int32_t s = getPlug(PN_A)->state;
  if (getPlug(PN_B)->state > s) s = getPlug(PN_B)->state;
  if (mix->state > s) s = mix->state;

  // The mix is tested first because a moving mix needs new gains on every sample, whatever the
  // inputs do. In the next branch a running s can therefore only come from Input A or Input B.
  if (mix->state == ST_RUN) {
    if (fadeLaw_ == LAW_LINEAR) {
      setProcess<&ug_cross_fade::processLinear>();
    } else {
      setProcess<&ug_cross_fade::processTable>();
    }
  } else if (s == ST_RUN) {
    setProcess<&ug_cross_fade::processGains>();
  } else {
    resetStaticCount();
    setProcess<&ug_cross_fade::processStatic>();
    // A new law with every audio input static changes the output once, here.
    if (s == ST_STOP) s = ST_STATIC;
  }
  getPlug(PN_OUT)->transmitState(time, s);
}

void ug_cross_fade::processGains(int32_t offset, int32_t count) {
  const float* a = a_ + offset;
  const float* b = b_ + offset;
  float* out = out_ + offset;
  const float ga = gainRight_;
  const float gb = gainLeft_;
  for (int32_t i = 0; i < count; ++i) out[i] = a[i] * ga + b[i] * gb;
}

void ug_cross_fade::processStatic(int32_t offset, int32_t count) {
  // Static inputs need no mixing code of their own; only the sleep after the hold differs.
  processGains(offset, count);
  sleepAfterHold(count);
}

void ug_cross_fade::processLinear(int32_t offset, int32_t count) {
  const float* a = a_ + offset;
  const float* b = b_ + offset;
  const float* m = mix_ + offset;
  float* out = out_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    const float p = fade_position(m[i]);
    // The two weights add up to 1: with p = 0.25, a = 0.4 and b = 0.8 the output is 0.3 + 0.2 =
    // 0.5.
    out[i] = (1.0f - p) * a[i] + p * b[i];
  }
}

void ug_cross_fade::processTable(int32_t offset, int32_t count) {
  const float* a = a_ + offset;
  const float* b = b_ + offset;
  const float* m = mix_ + offset;
  float* out = out_ + offset;
  const float* curve = fadeCurve_;
  // Starting from the members leaves them unchanged if count is 0.
  float ga = gainRight_;
  float gb = gainLeft_;
  for (int32_t i = 0; i < count; ++i) {
    const float p = fade_position(m[i]);
    // One curve serves both inputs, read at p for B and mirrored at 1 - p for A. In the middle,
    // the quarter sine and the square root both give about 0.707 each.
    gb = fade_table_at(curve, p);
    ga = fade_table_at(curve, 1.0f - p);
    out[i] = a[i] * ga + b[i] * gb;
  }
  // The gains of the last sample are kept, so gainA() and gainB() follow a streaming mix too.
  gainLeft_ = gb;
  gainRight_ = ga;
}
