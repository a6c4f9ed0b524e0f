/*
 * Runs a two-pole recursion whose low and band state carries over from piece to piece, with a
 * routine picked to suit the connected outputs and the moving inputs. open fetches or fills two
 * shared tables and reads the connections; onPlugStateChange then derives f_, q_ and fLimit_ from
 * held inputs and picks a routine that reads these fields, the input buffers or both. A lane slot
 * may be holding low_ and band_, so code here that touches them calls syncState first. checkStatic
 * swaps in processSettled once the filter rests, and the next plug change brings a streaming
 * routine back.
 */
#include "modules/tone/ug_filter_sv.h"

#include <cmath>
#include <cstring>

#include "engine/module.h"
#include "modules/tone/ug_filter_sv_lanes.h"

TW_REGISTER_AUDIO_MODULE(u"SV Filter", ug_filter_sv,
                         {.nameId = 412, .groupId = 301, .flags = kModuleFlagStructureView});

ug_base* create_ug_filter_sv() { return new ug_filter_sv; }

// The slot is shared with other clones and keeps pointers to its members, so this clone's state is
// handed back while the object still exists.
ug_filter_sv::~ug_filter_sv() { syncState(); }

namespace {

// Entries 0 to 512 span 0 to 10 V. Entry 513 exists because the interpolation in cutoff reads j +
// 1 even when j is held at 512.
constexpr int32_t kEntries = 514;
constexpr float kTwoPi = 6.2831855f;

}  // namespace

constexpr PinTable<ug_filter_sv::PN_COUNT> ug_filter_sv::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_filter_sv::signal_>(PN_SIGNAL, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT, u""),
      pin<&ug_filter_sv::pitch_>(PN_PITCH, u"Pitch", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
                                 u"Controls the Filter's 'Cutoff'. 1 Volt per Octave"),
      pin<&ug_filter_sv::resonance_>(PN_RESONANCE, u"Resonance", DR_IN, u"5", u"",
                                     PF_NONLINEAR_INPUT, u"Emphasises the Cutoff frequency"),
      pin<&ug_filter_sv::low_out_>(PN_LOW, u"Low Pass", DR_OUT, u"0", u"", 0, u""),
      pin<&ug_filter_sv::high_out_>(PN_HIGH, u"Hi Pass", DR_OUT, u"0", u"", 0, u""),
      pin<&ug_filter_sv::band_out_>(PN_BAND, u"Band Pass", DR_OUT, u"0", u"", 0, u""),
      pin<&ug_filter_sv::reject_out_>(PN_REJECT, u"Band Reject", DR_OUT, u"0", u"", 0, u""),
      pin<&ug_filter_sv::freqScale_>(
          PN_FREQ_SCALE, u"Freq Scale", DR_IN, u"0", u"1 Volt/Octave, 1 Volt/kHz ",
          PF_MINIMISED | PF_NONLINEAR_INPUT,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
  });
}
PinList ug_filter_sv::pinList() const { return pin_list<&ug_filter_sv::pinTable>(); }

void ug_filter_sv::open() {
  scheduleCallback<&ug_filter_sv::initLowState>(position);
  const float sampleRate = getSampleRate();
  // The coefficient depends on the sample rate, so the rate is part of the table's key. ready is
  // set after the last entry is written, and a filter that finds it set skips the fill.
  getSharedTable(u"ug_filter_sv Cutoff", cutoffLookup_, static_cast<int32_t>(sampleRate));
  if (cutoffLookup_ && !cutoffLookup_->ready) {
    cutoffLookup_->allocate(kEntries);
    const float nyquist = 0.5f * sampleRate;
    for (int32_t i = 0; i < kEntries; ++i) {
      // There are 51.2 entries per octave: entry 256 gives 2^0, which is 440 Hz at 5 V, and entry
      // 512 gives 2^5, which is 14080 Hz at 10 V. The cap at half the sample rate matters at low
      // rates; at 22050 Hz the top entries stop at 11025 Hz.
      float f = 440.0f * std::exp2(static_cast<float>(i) * 10.0f * 0.001953125f - 5.0f);
      if (!(f < nyquist)) f = nyquist;
      cutoffLookup_->setValue(i, f * kTwoPi / sampleRate);
    }
    cutoffLookup_->ready = 1;
  }
  // This limit does not depend on the sample rate, so a fixed key serves every rate.
  getSharedTable(u"ug_filter_sv Resonance Limit", limitLookup_, -1);
  if (limitLookup_ && !limitLookup_->ready) {
    limitLookup_->allocate(kEntries);
    for (int32_t i = 0; i < kEntries; ++i) {
      const float x = static_cast<float>(i);
      // The limit rises with resonance, from 0.78 at entry 0 to about 1.89 at entry 511.
      limitLookup_->setValue(i, (0.000025f * x * x + 0.009f * x + 7.8f) * 0.1f);
    }
    limitLookup_->ready = 1;
  }
  cutoffTable_ = cutoffLookup_->data.get();
  limitTable_ = limitLookup_->data.get();
  // With more than one clone, each takes the original's cache, so that a pack made of different
  // clones finds the same slots.
  if (getCloneOriginal()->getNextClone()) {
    LaneSlotCache<PackSlot>::share(packCache_,
                                   static_cast<ug_filter_sv*>(getCloneOriginal())->packCache_);
  }
  ug_base::open();
  selectAll<false>();
  lpOnly_ = hpOnly_ = false;
  // Connections are read once, here. With band or reject connected both flags stay false and the
  // routine for all outputs is used.
  if (!getPlug(PN_BAND)->isConnected() && !getPlug(PN_REJECT)->isConnected()) {
    lpOnly_ = !getPlug(PN_HIGH)->isConnected();
    hpOnly_ = !getPlug(PN_LOW)->isConnected();
  }
}

template struct LaneSlotHold<ug_filter_sv::PackSlot>;
template struct LaneSlotCache<ug_filter_sv::PackSlot>;

void ug_filter_sv::releaseHeld() { LaneSlotHold<PackSlot>::release(packHold_.slot); }

// Starting low_ at a held input's value makes the first high-pass sample s - q * 0 - low zero, so
// a constant input causes no start-up transient.
void ug_filter_sv::initLowState() {
  syncState();
  if (getPlug(PN_SIGNAL)->state != ST_RUN) low_ = getPlug(PN_SIGNAL)->currentSample();
}

// The upper bound keeps the damping 2 - 2r at or above about 0.0016, so it does not reach zero,
// and keeps the index into the limit table at or below 511.
float ug_filter_sv::clampResonance(float r) {
  r = r > 0.0f ? r : 0.0f;  // also NaN
  return r < 0.9992f ? r : 0.9992f;
}

float ug_filter_sv::resonanceLimit(float r) const {
  return limitTable_[static_cast<int32_t>(512.0f * r)];  // r in [0, 0.9992]: index 0..511
}

// Samples are scaled so that 1.0 is 10 V. In the octave mode 0.5 gives t = 256 and reads the 440
// Hz entry directly, about 0.0627 at 44100 Hz. Pitches below 0 V lie outside the table and take
// the exponential below; from 10 V upwards the result stays at the last volt step, entry 512. In
// the kHz mode 0.1 (1 V) gives 1000 Hz.
template <bool Khz>
float ug_filter_sv::cutoff(float x) const {
  if (!Khz && x >= 0.0f) {
    const float t = 512.0f * x;
    int32_t j = floor_to_int(t);
    float frac = t - static_cast<float>(j);
    if (j >= 512) {
      j = 512;
      frac = 0.0f;
    }
    return cutoffTable_[j] + frac * (cutoffTable_[j + 1] - cutoffTable_[j]);
  }
  const float f = Khz ? 10000.0f * x : 440.0f * std::exp2(10.0f * x - 5.0f);
  return kTwoPi * f / getSampleRate();
}

float ug_filter_sv::computeCutoff(float x) const {
  float F = freqScale_ != 0 ? cutoff<true>(x) : cutoff<false>(x);
  // The floor keeps a very low pitch from bringing the coefficient to zero, where low and band
  // would stop moving. A pitch that is not a number fails the comparison and gets the floor too.
  if (freqScale_ != 0 || !(x >= 0.0f)) F = F > 0.00001f ? F : 0.00001f;  // direct path floor
  // Written as a negated comparison so that a coefficient that is not a number would also be
  // replaced by the limit.
  if (!(fLimit_ > F)) F = fLimit_;
  return F;
}

void ug_filter_sv::sendOutputState(uint32_t time, int32_t state) {
  for (int32_t pin = PN_LOW; pin <= PN_REJECT; ++pin) getPlug(pin)->transmitState(time, state);
}

void ug_filter_sv::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  syncState();
  const int32_t pin = plug->index;
  // Held inputs are turned into fields once. The limit has to be set before computeCutoff, which
  // reads fLimit_. A running input is left to the routines that read its buffer.
  if ((pin == PN_RESONANCE || pin == PN_PITCH || pin == PN_FREQ_SCALE) && state < ST_RUN) {
    const float r = clampResonance(getPlug(PN_RESONANCE)->currentSample());
    q_ = 2.0f - 2.0f * r;
    fLimit_ = resonanceLimit(r);
    f_ = computeCutoff(getPlug(PN_PITCH)->currentSample());
    if (!(fLimit_ > f_)) f_ = fLimit_;
  }
  // The outputs are announced as running even when the input has stopped, because the filter still
  // moves towards its rest value. processSettled sends the stop later.
  if (pin == PN_SIGNAL) sendOutputState(position, ST_RUN);
  const bool pitchRuns = getPlug(PN_PITCH)->state == ST_RUN;
  const bool khz = freqScale_ != 0;
  // The single-output routines read q_ and fLimit_ from the fields, so they need a held resonance.
  // The high-pass one also needs a held pitch; otherwise that case falls through to the routine
  // for all outputs.
  if (getPlug(PN_RESONANCE)->state != ST_RUN && lpOnly_) {
    if (!pitchRuns) {
      useRoutine<&ug_filter_sv::processLowPass, 0, false, false, false>();
    } else if (khz) {
      useRoutine<&ug_filter_sv::processLowPassModulated<true>, 0, true, true, false>();
    } else {
      useRoutine<&ug_filter_sv::processLowPassModulated<false>, 0, true, false, false>();
    }
  } else if (getPlug(PN_RESONANCE)->state != ST_RUN && hpOnly_ && !pitchRuns) {
    useRoutine<&ug_filter_sv::processHighPass, 1, false, false, false>();
  } else if (khz) {
    selectAll<true>();
  } else {
    selectAll<false>();
  }
  // The routine is chosen before this check because checkStatic may replace it with processSettled
  // at once. stopped_ starts true, so the first plug change also begins the checking.
  if (stopped_) {
    stopped_ = false;
    checkStatic();
  }
}

template <bool Khz>
void ug_filter_sv::selectAll() {
  useRoutine<&ug_filter_sv::processAll<Khz>, 2, true, Khz, true>();
}

// Trace from zero state with input 1, F = 0.1 and q = 1: the first step gives low 0, high 1, band
// 0.1; the second gives low 0.01, high 0.89, band 0.189. The new low enters high within the same
// step, so the order inside step matters.
template <bool Khz>
void ug_filter_sv::processAll(int32_t offset, int32_t count) {
  syncState();
  const float* in = signal_ + offset;
  const float* pitch = pitch_ + offset;
  const float* res = resonance_ + offset;
  float* lo = low_out_ + offset;
  float* hi = high_out_ + offset;
  float* bp = band_out_ + offset;
  float* br = reject_out_ + offset;
  float low = low_, band = band_;
  for (int32_t i = 0; i < count; ++i) {
    const float r = clampResonance(res[i]);
    const float q = 2.0f - 2.0f * r;
    float F = cutoff<Khz>(pitch[i]);
    const float limit = resonanceLimit(r);
    if (!(limit > F)) F = limit;
    const float high = sv_lanes::step(in[i], F, q, low, band);
    lo[i] = low;
    hi[i] = high;
    bp[i] = band;
    br[i] = high + low;
  }
  low_ = low;
  band_ = flush_denormal(band);
}

// f_ and q_ stay constant for the whole piece, which holds because onPlugStateChange selects this
// routine only while pitch and resonance are not running.
void ug_filter_sv::processLowPass(int32_t offset, int32_t count) {
  syncState();
  const float* in = signal_ + offset;
  float* lo = low_out_ + offset;
  const float F = f_, q = q_;
  float low = low_, band = band_;
  for (int32_t i = 0; i < count; ++i) {
    sv_lanes::step(in[i], F, q, low, band);
    lo[i] = low;
  }
  low_ = low;
  band_ = flush_denormal(band);
}

template <bool Khz>
void ug_filter_sv::processLowPassModulated(int32_t offset, int32_t count) {
  syncState();
  const float* in = signal_ + offset;
  const float* pitch = pitch_ + offset;
  float* lo = low_out_ + offset;
  const float q = q_, limit = fLimit_;
  float low = low_, band = band_;
  for (int32_t i = 0; i < count; ++i) {
    float F = cutoff<Khz>(pitch[i]);
    if (!(limit > F)) F = limit;
    sv_lanes::step(in[i], F, q, low, band);
    lo[i] = low;
  }
  low_ = low;
  band_ = flush_denormal(band);
}

void ug_filter_sv::processHighPass(int32_t offset, int32_t count) {
  syncState();
  const float* in = signal_ + offset;
  float* hi = high_out_ + offset;
  const float F = f_, q = q_;
  float low = low_, band = band_;
  for (int32_t i = 0; i < count; ++i) hi[i] = sv_lanes::step(in[i], F, q, low, band);
  low_ = low;
  band_ = flush_denormal(band);
}

template <bool Khz, bool ResonanceRuns>
void ug_filter_sv::modulatedCoefficients(int32_t at, int32_t n, float* F, float* q) const {
  // What the per-voice routines compute inside their loops, in the same operations. A sample
  // whose inputs have the bits of the previous sample's gets the previous coefficients (the
  // same function of the same values): held inputs cost a comparison.
  uint32_t lastPitch = 0, lastRes = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t pitchBits, resBits = 0;
    std::memcpy(&pitchBits, &pitch_[at + i], 4);
    if constexpr (ResonanceRuns) std::memcpy(&resBits, &resonance_[at + i], 4);
    // The test on i matters: the remembered bits start at zero, so a first sample of 0 V would
    // otherwise match and read F[-1]. Comparing bits also lets a repeated value that is not a
    // number count as unchanged.
    if (i > 0 && pitchBits == lastPitch && resBits == lastRes) {
      F[i] = F[i - 1];
      q[i] = q[i - 1];
      continue;
    }
    lastPitch = pitchBits;
    lastRes = resBits;
    if constexpr (ResonanceRuns) {
      const float r = clampResonance(resonance_[at + i]);
      q[i] = 2.0f - 2.0f * r;
      float f = cutoff<Khz>(pitch_[at + i]);
      const float limit = resonanceLimit(r);
      if (!(limit > f)) f = limit;
      F[i] = f;
    } else {
      float f = cutoff<Khz>(pitch_[at + i]);
      if (!(fLimit_ > f)) f = fLimit_;
      F[i] = f;
      q[i] = q_;
    }
  }
}

// Coefficients for every routine that reads them (the wide lane file calls these too).
template void ug_filter_sv::modulatedCoefficients<false, false>(int32_t, int32_t, float*,
                                                                float*) const;
template void ug_filter_sv::modulatedCoefficients<true, false>(int32_t, int32_t, float*,
                                                               float*) const;
template void ug_filter_sv::modulatedCoefficients<false, true>(int32_t, int32_t, float*,
                                                               float*) const;
template void ug_filter_sv::modulatedCoefficients<true, true>(int32_t, int32_t, float*,
                                                              float*) const;

template <int Out, bool Modulated, bool Khz, bool ResonanceRuns>
void ug_filter_sv::processLanes(ug_base* const* modules, int32_t n, int32_t offset, int32_t count) {
  for_each_lane_pack<sv_lanes::kPackLanes, true>(
      modules, n, [&]<typename V>(ug_base* const* pack, int32_t lanes) {
        processPack<V, Out, Modulated, Khz, ResonanceRuns>(pack, lanes, offset, count);
      });
}

// These are the fixed point of the recursion: with band 0 and low equal to the input, high is 0
// and reject, being high + low, equals low. The stop is stamped at the end of this piece, after
// its last written sample.
void ug_filter_sv::processSettled(int32_t offset, int32_t count) {
  syncState();
  const float low = low_;
  for (int32_t i = 0; i < count; ++i) {
    low_out_[offset + i] = low;
    reject_out_[offset + i] = low;
    high_out_[offset + i] = 0.0f;
    band_out_[offset + i] = 0.0f;
  }
  if (holdCounted(count)) {
    setProcess<&ug_base::processSleep>();
    sendOutputState(position + static_cast<uint32_t>(count), ST_STOP);
  }
}

void ug_filter_sv::checkStatic() {
  syncState();
  // The recursion feeds its state back, so an infinity or a value that is not a number would stay
  // in it for good; resetting here lets the filter recover at the next check.
  if (!std::isfinite(low_)) low_ = 0.0f;
  if (!std::isfinite(band_)) band_ = 0.0f;
  // At rest means two neighbouring output samples are equal, or the state lies within 1e-6 of the
  // fixed point. At block position 0 the neighbour is the last sample of the buffer.
  const auto atRest = [this](float s) {
    const int32_t at = getBlockPosition();
    const int32_t before = at > 0 ? at - 1 : getSubBlockSize() - 1;
    // The high-pass-only routine leaves the low-pass buffer alone: test the output it writes.
    const float* written = hpOnly_ ? high_out_ : low_out_;
    return written[at] == written[before] || std::fabs(band_) + std::fabs(low_ - s) < 1e-6f;
  };
  const UPlug* signal = getPlug(PN_SIGNAL);
  const uint32_t next = position + static_cast<uint32_t>(getSampleRate());
  if (stopped_ || !settleCheck<&ug_filter_sv::checkStatic>(signal, next, atRest)) return;
  // Snaps the state exactly onto the fixed point, so that processSettled holds the input's value
  // and a later restart begins without a residue.
  low_ = signal->currentSample();
  band_ = 0.0f;
  stopped_ = true;
  setProcess<&ug_filter_sv::processSettled>();
}
