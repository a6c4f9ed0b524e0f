/*
 * Runs a second-order all-pass, which shifts phase around the pitch frequency while leaving the
 * level of each frequency unchanged. Pitch and resonance become two coefficients, a and c, which
 * allpass_step applies to a two-sample state. With a static pitch they are kept in a_ and c_ from
 * the last plug change; with a streaming pitch they are worked out for each sample. Once the input
 * is static and the state has stopped moving, checkStatic switches to a held output and the module
 * can sleep until a plug changes.
 */
#include "modules/tone/ug_filter_allpass.h"

#include <algorithm>
#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"All Pass", ug_filter_allpass,
                         {.nameId = 467, .groupId = 301, .flags = kModuleFlagStructureView});

ug_base* create_ug_filter_allpass() { return new ug_filter_allpass; }

namespace {

constexpr int32_t kEntries = 514;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

// One step of (c - a/z + 1/z^2) / (1 - a/z + c/z^2); returns the output sample.
inline float allpass_step(float s, float a, float c, float& s1, float& s2) {
  // The feedback and output sums share this product because the numerator holds the denominator's
  // coefficients in reverse order; that mirror is what keeps the gain at 1, so a and c must be the
  // same in both.
  const float e = a * s1;
  const float v = s + e - c * s2;
  const float out = c * v + s2 - e;
  // The old s1 has to move to s2 before v overwrites it.
  s2 = s1;
  s1 = flush_denormal(v);
  return out;
}

}  // namespace

constexpr PinTable<ug_filter_allpass::PN_COUNT> ug_filter_allpass::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_filter_allpass::signal_>(PN_SIGNAL, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&ug_filter_allpass::pitch_>(PN_PITCH, u"Pitch", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
                                      u"Controls the Filter's 'Cutoff'. 1 Volt per Octave"),
      pin<&ug_filter_allpass::resonance_>(PN_RESONANCE, u"Resonance", DR_IN, u"5", u"",
                                          PF_NONLINEAR_INPUT,
                                          u"Controls the rollover frequency band width"),
      pin<&ug_filter_allpass::output_>(PN_OUTPUT, u"Output", DR_OUT, u"0"),
      pin<&ug_filter_allpass::freqScale_>(
          PN_FREQ_SCALE, u"Freq Scale", DR_IN, u"0", u"1 Volt/Octave, 1 Volt/kHz ",
          PF_MINIMISED | PF_NONLINEAR_INPUT,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
  });
}
PinList ug_filter_allpass::pinList() const { return pin_list<&ug_filter_allpass::pinTable>(); }

void ug_filter_allpass::open() {
  getSharedTable(u"ug_filter_allpass A", tableA_, -1);
  getSharedTable(u"ug_filter_allpass B", tableB_, -1);
  // One flag guards both tables, as they are filled together. Neither depends on the sample rate.
  if (!tableA_->ready) {
    tableA_->allocate(kEntries);
    tableB_->allocate(kEntries);
    for (int32_t i = 0; i < kEntries; ++i) {
      const float arg = kTwoPi * static_cast<float>(i) * 0.001953125f;
      // Index i stands for i/512: table A holds exp(-2 pi i/512) and table B holds 2 cos(2 pi
      // i/512), so entry 128 of B is about 0.
      tableA_->setValue(i, std::exp(-arg));
      tableB_->setValue(i, 2.0f * std::cos(arg));
    }
    tableA_->ready = 1;
    tableB_->ready = 1;
  }
  ug_base::open();
  s1_ = s2_ = 0.0f;
  // This routine works from the pitch and resonance buffers alone, so it can run before a plug
  // change has set a_ and c_.
  setProcess<&ug_filter_allpass::processModulated<false>>();
}

template <bool Khz>
ug_filter_allpass::Coefficients ug_filter_allpass::coefficientsOf(float x, float r,
                                                                  float sampleRate) const {
  if (x != x) x = 0.0f;  // NaN counts as 0 V
  // Resonance 0.5 (5 V) gives b = 1.25. The negated comparison also turns a NaN resonance into the
  // lower bound 0.5.
  float b = 1.5f * r + 0.5f;
  if (!(b > 0.5f)) b = 0.5f;
  if (!(b < 4.0f)) b = 4.0f;
  float f = Khz ? 10000.0f * x : 440.0f * std::exp2(10.0f * x - 5.0f);
  if (Khz && !(f > 0.0f)) f = 0.0f;
  // From here frequency is a fraction of the sample rate: 440 Hz at 44100 Hz is about 0.00998. The
  // limits keep it between kMinFrequency and half the rate.
  float w = f / sampleRate;
  if (!(w < 0.5f)) w = 0.5f;
  if (!(w > kMinFrequency)) w = kMinFrequency;
  if (x < 0.0f) {
    // Negative pitch uses the exact functions instead of interpolated tables. The pole radius is
    // exp(-pi w b); c is its square and a is twice the radius times the cosine of the pole angle.
    return {2.0f * std::cos(kTwoPi * w) * std::exp(-kPi * w * b), std::exp(-kTwoPi * w * b), w, b};
  }
  float u = w * b;
  // w times b can reach 0.5 x 4 = 2, but the lookup range ends at 1, where c is about 0.0019.
  if (!(u < 1.0f)) u = 1.0f;
  // Half of u gives the square root of c, the pole radius. For w = 0.00998 and b = 1.25, c is
  // about 0.925 and a about 1.919.
  return {tableB_->getInterpolated(w) * tableA_->getInterpolated(u * 0.5f),
          tableA_->getInterpolated(u), w, b};
}

ug_filter_allpass::Coefficients ug_filter_allpass::computeCoefficients(float x, float r) const {
  const float rate = getSampleRate();
  return freqScale_ != 0 ? coefficientsOf<true>(x, r, rate) : coefficientsOf<false>(x, r, rate);
}

void ug_filter_allpass::onPlugStateChange(uint32_t, UPlug* plug, int32_t) {
  const int32_t pin = plug->index;
  if (pin == PN_RESONANCE || pin == PN_PITCH || pin == PN_FREQ_SCALE) {
    const Coefficients k = computeCoefficients(getPlug(PN_PITCH)->currentSample(),
                                               getPlug(PN_RESONANCE)->currentSample());
    a_ = k.a;
    c_ = k.c;
  }
  // The output is announced as running even if the signal has just turned static, since the filter
  // rings on until its state settles.
  if (pin == PN_SIGNAL) getPlug(PN_OUTPUT)->transmitState(position, ST_RUN);
  chooseProcess();
  if (stopped_) {
    // checkStatic does nothing while the flag is set, so it is cleared before the check restarts.
    stopped_ = false;
    checkStatic();
  }
}

void ug_filter_allpass::chooseProcess() {
  if (getPlug(PN_PITCH)->state != ST_RUN) {
    setProcess<&ug_filter_allpass::processFixed>();
  } else if (freqScale_ != 0) {
    setProcess<&ug_filter_allpass::processModulated<true>>();
  } else {
    setProcess<&ug_filter_allpass::processModulated<false>>();
  }
}

void ug_filter_allpass::processFixed(int32_t offset, int32_t count) {
  const float* in = signal_ + offset;
  float* out = output_ + offset;
  const float a = a_, c = c_;
  float s1 = s1_, s2 = s2_;
  // The state is worked on in locals and written back once after the loop, so the next call
  // continues from the last sample.
  for (int32_t i = 0; i < count; ++i) out[i] = allpass_step(in[i], a, c, s1, s2);
  s1_ = s1;
  s2_ = s2;
}

template <bool Khz>
void ug_filter_allpass::processModulated(int32_t offset, int32_t count) {
  const float* in = signal_ + offset;
  const float* pitch = pitch_ + offset;
  const float* res = resonance_ + offset;
  float* out = output_ + offset;
  const float rate = getSampleRate();
  float s1 = s1_, s2 = s2_;
  for (int32_t i = 0; i < count; ++i) {
    const Coefficients k = coefficientsOf<Khz>(pitch[i], res[i], rate);
    out[i] = allpass_step(in[i], k.a, k.c, s1, s2);
  }
  s1_ = s1;
  s2_ = s2;
}

void ug_filter_allpass::processSettled(int32_t offset, int32_t count) {
  std::fill_n(output_ + offset, count, held_);
  // The held value is written until the hold count is complete; then the module sleeps and
  // announces the stop for the sample after this block.
  if (holdCounted(count)) {
    setProcess<&ug_base::processSleep>();
    getPlug(PN_OUTPUT)->transmitState(position + static_cast<uint32_t>(count), ST_STOP);
  }
}

void ug_filter_allpass::checkStatic() {
  // A NaN or infinity would circulate in the recursion and never pass the rest test, so the
  // affected value restarts at 0.
  if (!std::isfinite(s1_)) s1_ = 0.0f;
  if (!std::isfinite(s2_)) s2_ = 0.0f;
  // Settled when one more step leaves the state where it is, or when its two values lie within
  // 1.5e-6, or within a few units of their last place (3e-6 of their size): for a constant input
  // the state rests at s / (1 - a + c), about 100 s at 440 Hz, where single precision cannot
  // resolve 1.5e-6, and the recursion may circle in a rounding cycle there for ever.
  const auto atRest = [this](float s) {
    // This repeats the state half of allpass_step without storing anything, so testing does not
    // advance the filter.
    const float v = flush_denormal(s + a_ * s1_ - c_ * s2_);
    const float moved = std::fabs(s1_ - s2_);
    // The relative limit takes over once s1_ exceeds 0.5 in size: at 100 it allows a difference of
    // 0.0003.
    return v == s1_ || moved < 1.5e-6f || moved <= 3e-6f * std::fabs(s1_);
  };
  const UPlug* signal = getPlug(PN_SIGNAL);
  // The time handed to settleCheck lies one second of samples ahead.
  const uint32_t next = position + static_cast<uint32_t>(getSampleRate());
  if (stopped_ || !settleCheck<&ug_filter_allpass::checkStatic>(signal, next, atRest)) return;
  // The output rests at the input. The recursion keeps its state: for a constant input that is
  // s / (1 - a + c), not s, so a later wake continues without a jump.
  held_ = signal->currentSample();
  stopped_ = true;
  setProcess<&ug_filter_allpass::processSettled>();
}
