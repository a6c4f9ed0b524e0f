/*
 * Runs a resonant four-stage ladder low-pass and decides when it may sleep. open() fills or finds
 * the coefficient tables; input changes then go through onPlugStateChange(), which refreshes p, k
 * and r for a control pin, picks one of three routines and sees that a checkStatic() callback is
 * pending. The routines carry eight stage values from piece to piece. These may live in a shared
 * pack slot instead of the members, so code that touches them calls syncState() first.
 * checkStatic() clears non-finite stages and lets the module sleep on a constant output block.
 */
#include "modules/tone/ug_filter_biquad.h"

#include <cmath>

#include "engine/module.h"
#include "modules/tone/ug_filter_biquad_lanes.h"

TW_REGISTER_AUDIO_MODULE(u"Moog Filter", ug_filter_biquad,
                         {.nameId = 448, .groupId = 301, .flags = kModuleFlagStructureView});

ug_base* create_ug_filter_biquad() { return new ug_filter_biquad; }

// Frees a held slot while this clone still exists, since the stages are written back through a
// pointer to it.
ug_filter_biquad::~ug_filter_biquad() { syncState(); }

namespace {

// A read at u = 1 gives j = 512 and touches entry 513 as its upper neighbour, so 514 entries are
// needed.
constexpr int32_t kEntries = 514;

// The shared tables' interpolated read for 0 <= u <= 1, inlined in the per-sample path.
inline float read_table(const float* t, float u) {
  const float x = u * 512.0f;
  const int32_t j = static_cast<int32_t>(x);
  return t[j] + (x - static_cast<float>(j)) * (t[j + 1] - t[j]);
}

// k and the feedback scale of a cutoff frequency in hertz.
inline void ladder_coefficients(float f, float sampleRate, float& k, float& scale) {
  // F is the cutoff as a fraction of half the sample rate. F = 0 gives k = -1, p = 0 and a scale
  // of about 4; F = 1 gives k = 1, p = 1 and a scale of 1, so the feedback shrinks as the cutoff
  // rises.
  const float F = 2.0f * f / sampleRate;
  k = 3.6f * F - 1.6f * F * F - 1.0f;
  const float p = (k + 1.0f) * 0.5f;
  scale = std::exp((1.0f - p) * 1.386249f);
}

}  // namespace

constexpr PinTable<ug_filter_biquad::PN_COUNT> ug_filter_biquad::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_filter_biquad::signal_>(PN_SIGNAL, u"Signal", DR_IN, u"0", u"", PF_LINEAR_INPUT, u""),
      pin<&ug_filter_biquad::pitch_>(
          PN_PITCH, u"Pitch", DR_IN, u"5", u"", PF_NONLINEAR_INPUT,
          u"Controls the Filter's 'Cutoff'. 1 Volt per Octave or 1 Volt / kHz switchable"),
      pin<&ug_filter_biquad::resonance_>(PN_RESONANCE, u"Resonance", DR_IN, u"5", u"",
                                         PF_NONLINEAR_INPUT, u"Emphasises the Cutoff frequency"),
      pin<&ug_filter_biquad::out_>(PN_OUT, u"Output", DR_OUT, u"0", u"", 0, u""),
      pin<&ug_filter_biquad::mode_>(PN_MODE, u"Mode", DR_IN, u"0", u"4 Pole LP", PF_PRIVATE,
                                    u"Not used at present"),
      pin<&ug_filter_biquad::boostCut_>(
          PN_BOOST, u"Boost/Cut", DR_IN, u"0", u"10,-10,10,-10", PF_PRIVATE | PF_NONLINEAR_INPUT,
          u"For Parametric Filters, +ve = boost, -ve = cut. NOT USED AT PRESENT"),
      pin<&ug_filter_biquad::freqScale_>(
          PN_FREQ_SCALE, u"Freq Scale", DR_IN, u"0", u"1 Volt/Octave, 1 Volt/kHz ",
          PF_MINIMISED | PF_NONLINEAR_INPUT,
          u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
  });
}
PinList ug_filter_biquad::pinList() const { return pin_list<&ug_filter_biquad::pinTable>(); }

void ug_filter_biquad::open() {
  const float sampleRate = getSampleRate();
  const int32_t key = static_cast<int32_t>(sampleRate);
  getSharedTable(u"Moog LP Scale", scaleTable_, key);
  getSharedTable(u"Moog LP kp", kpTable_, key);
  if (scaleTable_ && kpTable_ && !scaleTable_->ready) {
    scaleTable_->allocate(kEntries);
    kpTable_->allocate(kEntries);
    const float nyquist = 0.5f * sampleRate;
    for (int32_t i = 0; i < kEntries; ++i) {
      // Entry i stands for i * 10 / 512 volts: entry 256 is 5 V and 440 Hz, entry 512 is 10 V and
      // 14080 Hz.
      float f = std::exp2(static_cast<float>(i) * 10.0f * 0.001953125f - 5.0f) * 440.0f;
      if (!(f < nyquist)) f = nyquist;
      float k, scale;
      ladder_coefficients(f, sampleRate, k, scale);
      scaleTable_->setValue(i, scale);
      kpTable_->setValue(i, k);
    }
    // One flag stands for both tables, so it is set only after both are full.
    scaleTable_->ready = 1;
  }
  if (getCloneOriginal()->getNextClone()) {
    LaneSlotCache<PackSlot>::share(packCache_,
                                   static_cast<ug_filter_biquad*>(getCloneOriginal())->packCache_);
  }
  ug_base::open();
  // A held slot is released before the clear; written back later, it would put the old stages over
  // the zeros.
  syncState();
  prevIn_ = y1_ = y2_ = y3_ = y4_ = prev1_ = prev2_ = prev3_ = 0.0f;
  // The modulated routine can run first because it needs no p_, k_ or r_ computed beforehand.
  useRoutine<&ug_filter_biquad::processModulated, 2>();
}

ug_filter_biquad::Coefficients ug_filter_biquad::coefficients(float x, float resonance) const {
  float k, p, scale;
  // The tables cover 0 to 10 V at 1 V per octave; the kHz scale and negative pitches are computed
  // directly. At 44100 Hz, x = 0.5 (440 Hz) gives k about -0.929, p about 0.036 and scale about
  // 3.81, so a resonance of 0.5 returns r near 1.90.
  if (freqScale_ == 0 && x >= 0.0f) {
    const float u = x < 1.0f ? x : 1.0f;
    k = read_table(kpTable_->data.get(), u);
    p = (k + 1.0f) * 0.5f;
    scale = read_table(scaleTable_->data.get(), u);
  } else {
    const float sampleRate = getSampleRate();
    float f = freqScale_ != 0 ? 10000.0f * x : 440.0f * std::exp2(10.0f * x - 5.0f);
    const float limit = 0.495f * sampleRate;
    if (!(f < limit)) f = limit;
    ladder_coefficients(f, sampleRate, k, scale);
    p = (k + 1.0f) * 0.5f;
  }
  return {p, k, scale * resonance};
}

void ug_filter_biquad::computeCoefficients(float pitch, float resonance) {
  // A slot keeps its own copy of p, k and r, so it is released before the members change.
  syncState();
  const Coefficients c = coefficients(pitch, resonance);
  p_ = c.p;
  k_ = c.k;
  r_ = c.r;
}

void ug_filter_biquad::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  syncState();
  const int32_t pin = plug->index;
  if (pin == PN_RESONANCE || pin == PN_PITCH || pin == PN_FREQ_SCALE) {
    computeCoefficients(getPlug(PN_PITCH)->currentSample(), getPlug(PN_RESONANCE)->currentSample());
  }
  if (pin == PN_SIGNAL) getPlug(PN_OUT)->transmitState(position, ST_RUN);
  // Streaming "Pitch" or "Resonance" outranks the state of "Signal": mode 2 filters a streaming
  // and a static signal alike.
  if (getPlug(PN_PITCH)->state == ST_RUN || getPlug(PN_RESONANCE)->state == ST_RUN) {
    useRoutine<&ug_filter_biquad::processModulated, 2>();
  } else if (getPlug(PN_SIGNAL)->state == ST_RUN) {
    useRoutine<&ug_filter_biquad::processSignal, 0>();
  } else {
    useRoutine<&ug_filter_biquad::processDecay, 1>();
  }
  // A sleeping module has no check pending, so the chain starts here. A running one has its check
  // already, and changes of the other pins leave that one alone.
  if (stopped_) {
    stopped_ = false;
    scheduleCallback<&ug_filter_biquad::checkStatic>(position + kFirstCheckDelay);
  } else if (pin == PN_SIGNAL && state != ST_RUN) {
    // While the signal streamed the chain waited a second between checks: once it stops, the
    // next check comes as soon as after any other change, so the filter sleeps once it rings out.
    cancelCallback<&ug_filter_biquad::checkStatic>();
    scheduleCallback<&ug_filter_biquad::checkStatic>(position + kFirstCheckDelay);
  }
}

// Mode 0: streaming signal, fixed coefficients. Mode 1: ringing out. Mode 2: coefficients per
// sample.
template <int Mode>
void ug_filter_biquad::process(int32_t offset, int32_t count) {
  syncState();
  const float* in = signal_ + offset;
  const float* pitch = pitch_ + offset;
  const float* res = resonance_ + offset;
  float* out = out_ + offset;
  float p = p_, k = k_, r = r_;
  float prevIn = prevIn_, y1 = y1_, y2 = y2_, y3 = y3_, y4 = y4_;
  float prev1 = prev1_, prev2 = prev2_, prev3 = prev3_;
  for (int32_t i = 0; i < count; ++i) {
    if constexpr (Mode == 2) {
      const Coefficients c = coefficients(pitch[i], res[i]);
      p = c.p;
      k = c.k;
      r = c.r;
    }
    out[i] = moog_lanes::ladder_step(in[i], p, k, r, prevIn, y1, y2, y3, y4, prev1, prev2, prev3);
  }
  if constexpr (Mode == 2) {
    p_ = p;
    k_ = k;
    r_ = r;
  }
  prevIn_ = prevIn;
  y1_ = y1;
  y2_ = y2;
  y3_ = y3;
  y4_ = y4;
  prev1_ = prev1;
  prev2_ = prev2;
  prev3_ = prev3;
  flushState();
}

// Done once per piece: as the filter rings out its stages shrink towards zero, and arithmetic on
// subnormal values is slow on many processors.
void ug_filter_biquad::flushState() {
  prevIn_ = flush_denormal(prevIn_);
  y1_ = flush_denormal(y1_);
  y2_ = flush_denormal(y2_);
  y3_ = flush_denormal(y3_);
  y4_ = flush_denormal(y4_);
  prev1_ = flush_denormal(prev1_);
  prev2_ = flush_denormal(prev2_);
  prev3_ = flush_denormal(prev3_);
}

template struct LaneSlotHold<ug_filter_biquad::PackSlot>;
template struct LaneSlotCache<ug_filter_biquad::PackSlot>;

void ug_filter_biquad::releaseHeld() { LaneSlotHold<PackSlot>::release(packHold_.slot); }

// Reads just the input buffers, the tables and freqScale_, so processPack can call it while the
// stages are held in a slot; a syncState() here would release that slot in mid-piece.
void ug_filter_biquad::fillCoefficients(int32_t at, int32_t n, float* p, float* k, float* r) const {
  for (int32_t i = 0; i < n; ++i) {
    const Coefficients c = coefficients(pitch_[at + i], resonance_[at + i]);
    p[i] = c.p;
    k[i] = c.k;
    r[i] = c.r;
  }
}

template <int Mode>
void ug_filter_biquad::processLanes(ug_base* const* modules, int32_t n, int32_t offset,
                                    int32_t count) {
  for_each_lane_pack<moog_lanes::kPackLanes>(modules, n,
                                             [&]<typename V>(ug_base* const* pack, int32_t lanes) {
                                               processPack<V, Mode>(pack, lanes, offset, count);
                                             });
}

void ug_filter_biquad::processSignal(int32_t offset, int32_t count) { process<0>(offset, count); }
void ug_filter_biquad::processDecay(int32_t offset, int32_t count) { process<1>(offset, count); }
void ug_filter_biquad::processModulated(int32_t offset, int32_t count) {
  process<2>(offset, count);
}

void ug_filter_biquad::checkStatic() {
  syncState();
  // Every stage, not only the last: the soft clip turns an infinite last stage into 0 while the
  // stages before it stay infinite, which would silence the filter for good.
  const float sum = prevIn_ + y1_ + y2_ + y3_ + y4_ + prev1_ + prev2_ + prev3_;
  // An infinity or NaN in one stage survives the additions (opposite infinities give NaN), so one
  // test covers all eight.
  if (!std::isfinite(sum)) {
    prevIn_ = y1_ = y2_ = y3_ = y4_ = prev1_ = prev2_ = prev3_ = 0.0f;
  }
  if (stopped_) return;
  // While "Signal" streams, a visit does no more than the repair above, once a second.
  if (getPlug(PN_SIGNAL)->state == ST_RUN) {
    scheduleCallback<&ug_filter_biquad::checkStatic>(position +
                                                     static_cast<uint32_t>(getSampleRate()));
    return;
  }
  const uint32_t interval = 4u * static_cast<uint32_t>(getSubBlockSize());
  if (std::fabs(prevIn_) < 1.5e-6f) {
    prevIn_ = 0.0f;
    bool zeroed = false;
    const float a = std::fabs(y4_);
    // A y4_ that is already zero is left out, or zeroed would be set at every visit and the module
    // would never sleep.
    if (a > 0.0f && a < 1.5e-6f && getPlug(PN_SIGNAL)->currentSample() == 0.0f) {
      y4_ = 0.0f;
      zeroed = true;
    }
    if (std::fabs(y1_) < 1.5e-6f) y1_ = 0.0f;
    if (std::fabs(y2_) < 1.5e-6f) y2_ = 0.0f;
    if (std::fabs(y3_) < 1.5e-6f) y3_ = 0.0f;
    // The output block still holds samples from before the clearing, so it is judged at the next
    // visit, four sub-blocks on.
    if (zeroed) {
      scheduleCallback<&ug_filter_biquad::checkStatic>(position + interval);
      return;
    }
  }
  const float* out = out_;
  const int32_t n = getSubBlockSize();
  for (int32_t i = 1; i < n; ++i) {
    if (out[i] != out[0]) {
      scheduleCallback<&ug_filter_biquad::checkStatic>(position + interval);
      return;
    }
  }
  // No callback is left pending from here; onPlugStateChange() sees stopped_ and starts the chain
  // again.
  stopped_ = true;
  getPlug(PN_OUT)->transmitState(position, ST_STOP);
  setProcess<&ug_base::processSleep>();
}
