/*
 * Filters the signal with a single recursive state y_, which is the low-pass output; the high-pass
 * output is the input minus that state. Plug changes recompute the coefficient a_ and select a
 * routine: a static pitch uses a_ as it stands, a streaming pitch gets a new coefficient for each
 * sample. checkStatic watches for the state to reach a static input, then switches to a held
 * output and lets the module sleep. The next plug change brings back a filtering routine and
 * restarts that check.
 */
#include "modules/tone/ug_filter_1pole.h"

#include <algorithm>
#include <cmath>

TW_REGISTER_AUDIO_MODULE(u"1 Pole LP", ug_filter_1pole,
                         {.nameId = 458, .groupId = 301, .flags = kModuleFlagStructureView});

ug_base* create_ug_filter_1pole() { return new ug_filter_1pole; }

namespace {

constexpr int32_t kEntries = 514;
constexpr float kTwoPi = 6.2831855f;
// At 44100 Hz this caps the cutoff at 21829.5 Hz, just below half the sample rate.
constexpr float kMaxCutoff = 0.495f;  // times the sample rate

// One step of the recursion; the state is flushed of denormals.
inline float one_pole_step(float s, float a, float y) { return flush_denormal(s + a * (y - s)); }

}  // namespace

constexpr PinTable<ug_filter_1pole::PN_COUNT> ug_filter_1pole::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_filter_1pole::signal_>(PN_SIGNAL, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&ug_filter_1pole::pitch_>(
          PN_PITCH, u"Pitch", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
          u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable"),
      pin<&ug_filter_1pole::output_>(PN_OUTPUT, u"Output", DR_OUT, u"0"),
      pin<&ug_filter_1pole::freqScale_>(
          PN_FREQ_SCALE, u"Freq Scale", DR_IN, u"0", u"1 Volt/Octave, 1 Volt/kHz ",
          PF_MINIMISED | PF_NONLINEAR_INPUT,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
  });
}
PinList ug_filter_1pole::pinList() const { return pin_list<&ug_filter_1pole::pinTable>(); }

void ug_filter_1pole::open() {
  scheduleCallback<&ug_filter_1pole::initState>(position);
  const float sampleRate = getSampleRate();
  // The entries depend on the sample rate, so the rate goes into the table request.
  getSharedTable(u"1 pole l", table_, static_cast<int32_t>(sampleRate));
  if (!table_->ready) {
    table_->allocate(kEntries);
    const float m = -kTwoPi / sampleRate;
    const float limit = kMaxCutoff * sampleRate;
    for (int32_t i = 0; i < kEntries; ++i) {
      // Entries lie 10/512 V apart: entry 0 is 13.75 Hz, entry 256 is 440 Hz and entry 512, at 10
      // V, is 14080 Hz.
      float f = 440.0f * std::exp2(static_cast<float>(i) * 10.0f * 0.001953125f - 5.0f);
      if (!(f < limit)) f = limit;
      table_->setValue(i, std::exp(f * m));
    }
    table_->ready = 1;
  }
  ug_base::open();
  y_ = 0.0f;
  // The modulated routine reads pitch from its buffer, so it does not need a_, which is set only
  // on a plug change.
  use(Mode::kModulated);
}

void ug_filter_1pole::initState() {
  // A signal that is not streaming becomes the starting state, so the low-pass does not creep up
  // from 0 to a constant input.
  if (getPlug(PN_SIGNAL)->state != ST_RUN) y_ = getPlug(PN_SIGNAL)->currentSample();
}

template <bool Khz>
float ug_filter_1pole::coefficientOf(float x, float sampleRate) const {
  if (x != x) x = 0.0f;  // NaN counts as 0 V
  // The table covers 0 to 10 V, and higher pitches stay at its top entry. Negative pitches go on
  // to the formula below.
  if (!Khz && x >= 0.0f) return table_->getInterpolated(std::min(x, 1.0f));
  // In kHz mode 0.1 (1 V) gives 1000 Hz; in octave mode -0.1 (-1 V) gives 440 x 2^-6, or 6.875 Hz.
  float f = Khz ? 10000.0f * x : 440.0f * std::exp2(10.0f * x - 5.0f);
  // A negative frequency would put the pole beyond 1 and the recursion would diverge.
  if (!(f > 0.0f)) f = 0.0f;
  const float limit = kMaxCutoff * sampleRate;
  if (!(f < limit)) f = limit;
  // At 0 Hz this is exactly 1, so the state stops following the input; higher cutoffs bring it
  // towards 0 and the state follows faster.
  return std::exp(-kTwoPi * f / sampleRate);
}

float ug_filter_1pole::computeCoefficient(float x) const {
  const float rate = getSampleRate();
  return freqScale_ != 0 ? coefficientOf<true>(x, rate) : coefficientOf<false>(x, rate);
}

void ug_filter_1pole::onPlugStateChange(uint32_t, UPlug* plug, int32_t) {
  const int32_t pin = plug->index;
  if (pin == PN_PITCH || pin == PN_FREQ_SCALE) {
    a_ = computeCoefficient(getPlug(PN_PITCH)->currentSample());
  }
  // The output counts as running even when the signal has just turned static, since the state
  // still has to travel to the new value.
  if (pin == PN_SIGNAL) getPlug(PN_OUTPUT)->transmitState(position, ST_RUN);
  chooseProcess();
  if (stopped_) {
    // The flag must be cleared first, because checkStatic returns without settling while it is
    // set.
    stopped_ = false;
    checkStatic();
  }
}

void ug_filter_1pole::chooseProcess() {
  if (getPlug(PN_PITCH)->state != ST_RUN) {
    use(Mode::kFixed);
  } else {
    use(freqScale_ != 0 ? Mode::kModulatedKhz : Mode::kModulated);
  }
}

void ug_filter_1pole::use(Mode mode) {
  if (isLowPass_) {
    useRoutine<true>(mode);
  } else {
    useRoutine<false>(mode);
  }
}

template <bool LowPass>
void ug_filter_1pole::useRoutine(Mode mode) {
  switch (mode) {
    case Mode::kFixed: setProcess<&ug_filter_1pole::processFixed<LowPass>>(); break;
    case Mode::kModulated: setProcess<&ug_filter_1pole::processModulated<LowPass, false>>(); break;
    case Mode::kModulatedKhz:
      setProcess<&ug_filter_1pole::processModulated<LowPass, true>>();
      break;
    case Mode::kSettled: setProcess<&ug_filter_1pole::processSettled<LowPass>>(); break;
  }
}

template <bool LowPass>
void ug_filter_1pole::processFixed(int32_t offset, int32_t count) {
  const float* in = signal_ + offset;
  float* out = output_ + offset;
  const float a = a_;
  float y = y_;
  for (int32_t i = 0; i < count; ++i) {
    y = one_pole_step(in[i], a, y);
    // The high-pass subtracts the state already updated with this sample, not the previous one.
    out[i] = LowPass ? y : in[i] - y;
  }
  y_ = y;
}

template <bool LowPass, bool Khz>
void ug_filter_1pole::processModulated(int32_t offset, int32_t count) {
  const float* in = signal_ + offset;
  const float* pitch = pitch_ + offset;
  float* out = output_ + offset;
  const float rate = getSampleRate();
  float y = y_;
  for (int32_t i = 0; i < count; ++i) {
    y = one_pole_step(in[i], coefficientOf<Khz>(pitch[i], rate), y);
    out[i] = LowPass ? y : in[i] - y;
  }
  y_ = y;
}

template <bool LowPass>
void ug_filter_1pole::processSettled(int32_t offset, int32_t count) {
  const float held = LowPass ? y_ : 0.0f;
  std::fill_n(output_ + offset, count, held);
  if (holdCounted(count)) {
    // The stop is announced for the sample after this block, when the output has been held long
    // enough.
    setProcess<&ug_base::processSleep>();
    getPlug(PN_OUTPUT)->transmitState(position + static_cast<uint32_t>(count), ST_STOP);
  }
}

void ug_filter_1pole::checkStatic() {
  // An infinity or NaN in the state would feed back through the recursion for ever, so filtering
  // restarts from 0.
  if (!std::isfinite(y_)) y_ = 0.0f;
  const UPlug* signal = getPlug(PN_SIGNAL);
  const auto atRest = [this](float s) {
    // The filter is at rest when another step would not change the state, which rounding can cause
    // short of the input, or when the state is within 1e-6 of it.
    const float next = (y_ - s) * a_ + s;
    return next == y_ || std::fabs(s - y_) < 1e-6f;
  };
  const uint32_t next = position + static_cast<uint32_t>(getSampleRate());
  if (stopped_ || !settleCheck<&ug_filter_1pole::checkStatic>(signal, next, atRest)) return;
  // Snapping the state to the input removes the last small difference, so the held value is exact
  // and a later wake starts from it.
  y_ = signal->currentSample();
  stopped_ = true;
  use(Mode::kSettled);
}
