/*
 * Filters a signal through one second-order peaking section that boosts or cuts a band around the
 * pitch frequency. onPlugStateChange() recomputes k_ from the control pins, then picks
 * processFixed(), which uses k_, or processModulated(), which derives coefficients for each
 * sample; both carry x1_, x2_, y1_ and y2_ from piece to piece through eq_step(). checkStatic()
 * tests whether the recursion has come to rest on a static input. If so, processSettled() writes
 * the input value until the hold is counted out, and the module sleeps.
 */
#include "modules/tone/ug_filter_eq_parametric.h"

#include <algorithm>
#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"Parametric EQ", ug_filter_eq_parametric,
                         {.nameId = 509, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_base* create_ug_filter_eq_parametric() { return new ug_filter_eq_parametric; }

namespace {

constexpr double kTwoPi = static_cast<double>(6.2831855f);
constexpr double kHalfLn2 = 0.34657359027997264;
constexpr double kLn10Over40 = 0.057564627324851145;  // ln(10) / 40

// x1 and y1 are the latest input and output, x2 and y2 the ones before them.
struct History {
  float x1, x2, y1, y2;
};

// Each delay contributes the difference of its input and output terms, so that a
// section with c1 = c3 and c2 = c4 (no boost) passes its input exactly.
inline float eq_step(float s, const ug_filter_eq_parametric::Coefficients& k, History& h) {
  const float y = k.c0 * s + (k.c1 * h.x1 - k.c3 * h.y1) + (k.c2 * h.x2 - k.c4 * h.y2);
  h.x2 = h.x1;
  h.x1 = s;
  h.y2 = h.y1;
  h.y1 = y;
  return y;
}

}  // namespace

constexpr PinTable<ug_filter_eq_parametric::PN_COUNT> ug_filter_eq_parametric::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_filter_eq_parametric::signal_>(PN_SIGNAL, u"Signal", DR_IN, u"0", u"",
                                             PF_LINEAR_INPUT),
      pin<&ug_filter_eq_parametric::pitch_>(
          PN_PITCH, u"Pitch", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
          u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable"),
      pin<&ug_filter_eq_parametric::resonance_>(PN_RESONANCE, u"Resonance", DR_IN, u"5", u"",
                                                PF_NONLINEAR_INPUT,
                                                u"Emphasises the Cutoff frequency"),
      pin<&ug_filter_eq_parametric::output_>(PN_OUTPUT, u"Output", DR_OUT, u"0"),
      pin<&ug_filter_eq_parametric::mode_>(PN_MODE, u"Mode", DR_IN, u"0", u"4 Pole LP", 0,
                                           u"Not used at present"),
      pin<&ug_filter_eq_parametric::boost_>(
          PN_BOOST, u"Boost/Cut", DR_IN, u"0", u"10,-10,10,-10", PF_NONLINEAR_INPUT,
          u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT"),
      pin<&ug_filter_eq_parametric::freqScale_>(
          PN_FREQ_SCALE, u"Freq Scale", DR_IN, u"0", u"1 Volt/Octave, 1 Volt/kHz ",
          PF_MINIMISED | PF_NONLINEAR_INPUT,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
  });
}
PinList ug_filter_eq_parametric::pinList() const {
  return pin_list<&ug_filter_eq_parametric::pinTable>();
}

void ug_filter_eq_parametric::open() {
  ug_base::open();
  x1_ = x2_ = y1_ = y2_ = 0.0f;
  setProcess<&ug_filter_eq_parametric::processModulated<false>>();
  checkStatic();
}

template <bool Khz>
ug_filter_eq_parametric::Coefficients ug_filter_eq_parametric::coefficientsOf(float x, float r,
                                                                              float g,
                                                                              double sampleRate) {
  // NaN counts as 0 V.
  if (x != x) x = 0.0f;
  if (r != r) r = 0.0f;
  if (g != g) g = 0.0f;
  // A sample of 1.0 stands for 10 V: at 1 V per octave x = 0.6 gives 880 Hz, at 1 V per kHz x =
  // 0.1 gives 1000 Hz.
  double f = Khz ? 10000.0 * x : 440.0 * std::exp2(10.0f * x - 5.0f);
  // Both limits have to lie strictly between 0 and half the sample rate, because sin(omega) is a
  // divisor below and must be positive.
  f = std::clamp(f, kMinFrequency * sampleRate, kMaxFrequency * sampleRate);
  // The width is in octaves: r = 0.5 asks for five of them.
  double bandwidth = 10.0 * r;
  if (!(bandwidth > kMinBandwidth)) bandwidth = kMinBandwidth;
  // 10^(dB / 40) and sinh, each through one exponential.
  const float db = std::clamp(100.0f * g, -kMaxGainDb, kMaxGainDb);
  // The gain at the centre is A squared: g = 0.1 means 10 dB, and if the clamp lets that through,
  // A is about 1.778 and A * A about 3.162.
  const double A = std::exp(kLn10Over40 * static_cast<double>(db));
  const double omega = kTwoPi * f / sampleRate;
  const double sn = std::sin(omega);
  const double cs = std::cos(omega);
  const double e = std::exp(kHalfLn2 * bandwidth * omega / sn);
  double alpha = sn * 0.5 * (e - 1.0 / e);
  // The negated test also caps an alpha that is NaN, or infinite because e overflowed.
  if (!(alpha < kMaxAlpha)) alpha = kMaxAlpha;
  // With g = 0, A is 1, so b0 equals a0 and b2 equals a2: c0 is exactly 1 and the section passes
  // its input. At 0 Hz numerator and denominator both sum to 2 - 2 cos(omega) whatever the boost,
  // which is the unity gain checkStatic() counts on.
  const float b0 = static_cast<float>(1.0 + alpha * A);
  const float b1 = static_cast<float>(-2.0 * cs);
  const float b2 = static_cast<float>(1.0 - alpha * A);
  const float a0 = static_cast<float>(1.0 + alpha / A);
  const float a2 = static_cast<float>(1.0 - alpha / A);
  return {b0 / a0, b1 / a0, b2 / a0, b1 / a0, a2 / a0};
}

ug_filter_eq_parametric::Coefficients ug_filter_eq_parametric::computeCoefficients(float x, float r,
                                                                                   float g) const {
  const double rate = getSampleRate();
  return freqScale_ != 0 ? coefficientsOf<true>(x, r, g, rate)
                         : coefficientsOf<false>(x, r, g, rate);
}

void ug_filter_eq_parametric::onPlugStateChange(uint32_t, UPlug* plug, int32_t) {
  const int32_t pin = plug->index;
  // k_ is refreshed before the check further down, which steps the recursion with it.
  if (pin == PN_BOOST || pin == PN_RESONANCE || pin == PN_PITCH || pin == PN_FREQ_SCALE) {
    k_ = computeCoefficients(getPlug(PN_PITCH)->currentSample(),
                             getPlug(PN_RESONANCE)->currentSample(),
                             getPlug(PN_BOOST)->currentSample());
  }
  chooseProcess();
  if (pin == PN_SIGNAL) {
    getPlug(PN_OUTPUT)->transmitState(position, ST_RUN);
    // Clearing stopped_ keeps the next change of "Signal" from scheduling a second check beside
    // this one.
    if (stopped_) {
      stopped_ = false;
      scheduleCallback<&ug_filter_eq_parametric::checkStatic>(
          static_cast<uint32_t>(static_cast<double>(position) + getSampleRate()));
    }
  } else if (stopped_) {
    // Held on a static input, the module checks again at once: it would otherwise run on
    // without a check until the next change of "Signal", and never sleep.
    stopped_ = false;
    checkStatic();
  }
}

void ug_filter_eq_parametric::chooseProcess() {
  // The frequency scale is resolved here into a template argument, so the sample loop has no test
  // for it. A change of "Freq Scale" therefore has to come through here to take effect while
  // "Pitch" streams.
  if (getPlug(PN_PITCH)->state != ST_RUN) {
    setProcess<&ug_filter_eq_parametric::processFixed>();
  } else if (freqScale_ != 0) {
    setProcess<&ug_filter_eq_parametric::processModulated<true>>();
  } else {
    setProcess<&ug_filter_eq_parametric::processModulated<false>>();
  }
}

void ug_filter_eq_parametric::processFixed(int32_t offset, int32_t count) {
  const float* in = signal_ + offset;
  float* out = output_ + offset;
  const Coefficients k = k_;
  History h{x1_, x2_, y1_, y2_};
  for (int32_t i = 0; i < count; ++i) out[i] = eq_step(in[i], k, h);
  x1_ = h.x1;
  x2_ = h.x2;
  y1_ = h.y1;
  y2_ = h.y2;
}

template <bool Khz>
void ug_filter_eq_parametric::processModulated(int32_t offset, int32_t count) {
  const float* in = signal_ + offset;
  const float* pitch = pitch_ + offset;
  const float* res = resonance_ + offset;
  const float* boost = boost_ + offset;
  float* out = output_ + offset;
  const double rate = getSampleRate();
  History h{x1_, x2_, y1_, y2_};
  for (int32_t i = 0; i < count; ++i) {
    out[i] = eq_step(in[i], coefficientsOf<Khz>(pitch[i], res[i], boost[i], rate), h);
  }
  x1_ = h.x1;
  x2_ = h.x2;
  y1_ = h.y1;
  y2_ = h.y2;
}

void ug_filter_eq_parametric::processSettled(int32_t offset, int32_t count) {
  // Filled before the count is tested, so the piece that ends the hold is still written.
  std::fill_n(output_ + offset, count, held_);
  if (holdCounted(count)) {
    setProcess<&ug_base::processSleep>();
    getPlug(PN_OUTPUT)->transmitState(position, ST_STOP);
  }
}

// Settled when both outputs of the history lie within 1e-6 of the input (the gain at 0 Hz is 1,
// so the input is where the recursion rests), or when one more step leaves the outputs where
// they are: unchanged, or moving by no more than a few units of their last place (3e-6 of their
// size), since with single-precision coefficients the recursion may rest a little off the input,
// or circle there in a rounding cycle.
void ug_filter_eq_parametric::checkStatic() {
  // The outputs feed back into the recursion, so a NaN or an infinity would not leave the history
  // by itself.
  if (!std::isfinite(x1_) || !std::isfinite(x2_) || !std::isfinite(y1_) || !std::isfinite(y2_)) {
    x1_ = x2_ = y1_ = y2_ = 0.0f;
  }
  const auto atRest = [this](float s) {
    // The trial step runs on a copy and leaves the real history as it is.
    History h{x1_, x2_, y1_, y2_};
    const float y = eq_step(s, k_, h);
    const bool atInput = std::fabs(y1_ - s) + std::fabs(y2_ - s) < 1e-6f;
    // Both past inputs must equal s, or the step would still be answering an older input. With y1_
    // = 0.5 the two moves may add up to 1.5e-6; with y1_ = 0 they must be exactly 0.
    const bool still =
        x1_ == s && x2_ == s && std::fabs(y - y1_) + std::fabs(y1_ - y2_) <= 3e-6f * std::fabs(y1_);
    return atInput || still;
  };
  const UPlug* signal = getPlug(PN_SIGNAL);
  const uint32_t next = static_cast<uint32_t>(static_cast<double>(position) + getSampleRate());
  if (stopped_ || !settleCheck<&ug_filter_eq_parametric::checkStatic>(signal, next, atRest)) {
    return;
  }
  const float s = signal->currentSample();
  held_ = s;
  // With the whole history at s the next step gives s * (c0 + c2 - c4), which is s but for
  // rounding, so filtering resumes without a jump. The held value is s and not y1_, which may rest
  // slightly off it.
  x1_ = x2_ = y1_ = y2_ = s;
  stopped_ = true;
  setProcess<&ug_filter_eq_parametric::processSettled>();
}
