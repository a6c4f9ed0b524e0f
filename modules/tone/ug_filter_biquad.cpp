#include "modules/tone/ug_filter_biquad.h"

#include <cmath>

#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"Moog Filter", ug_filter_biquad,
                         {.nameId = 448, .groupId = 301, .flags = kModuleFlagStructureView});

ug_base* create_ug_filter_biquad() { return new ug_filter_biquad; }

namespace {

constexpr int32_t kEntries = 514;

inline float splat_as(float, float x) { return x; }
template <typename V>
inline V splat_as(V, float x) {
  return V::splat(x);
}

// One sample of the ladder for one voice (float) or four (Lanes4): four one-pole stages, the
// cubic soft clip of the last one (0 where it would flip the sign). Returns the output sample.
template <typename T>
inline T ladder_step(T in, T p, T k, T r, T& prevIn, T& y1, T& y2, T& y3, T& y4, T& prev1, T& prev2,
                     T& prev3) {
  const T x = in - r * y4;
  y1 = (x + prevIn) * p - k * y1;
  y2 = (y1 + prev1) * p - k * y2;
  y3 = (y2 + prev2) * p - k * y3;
  y4 = (y3 + prev3) * p - k * y4;
  const T c = y4 - y4 * y4 * y4 * splat_as(T{}, 0.16666667f);
  y4 = zero_if_signs_differ(c, y4);
  prevIn = x;
  prev1 = y1;
  prev2 = y2;
  prev3 = y3;
  return y4;
}

// Samples per block of precomputed coefficients in the modulated lane routine.
constexpr int32_t kChunk = 64;
// Clones run up to sixteen at a time: the ladder's chain of dependent operations per sample
// is long, so four chains side by side keep the processor busy.
constexpr int32_t kPackLanes = 16;

// The shared tables' interpolated read for 0 <= u <= 1, inlined in the per-sample path.
inline float read_table(const float* t, float u) {
  const float x = u * 512.0f;
  const int32_t j = static_cast<int32_t>(x);
  return t[j] + (x - static_cast<float>(j)) * (t[j + 1] - t[j]);
}

// k and the feedback scale of a cutoff frequency in hertz.
inline void ladder_coefficients(float f, float sampleRate, float& k, float& scale) {
  const float F = 2.0f * f / sampleRate;
  k = 3.6f * F - 1.6f * F * F - 1.0f;
  const float p = (k + 1.0f) * 0.5f;
  scale = std::exp((1.0f - p) * 1.386249f);
}

}  // namespace

const PinTable<ug_filter_biquad::PN_COUNT> ug_filter_biquad::kPins = pin_table<PN_COUNT>({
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
      float f = std::exp2(static_cast<float>(i) * 10.0f * 0.001953125f - 5.0f) * 440.0f;
      if (!(f < nyquist)) f = nyquist;
      float k, scale;
      ladder_coefficients(f, sampleRate, k, scale);
      scaleTable_->setValue(i, scale);
      kpTable_->setValue(i, k);
    }
    scaleTable_->ready = 1;
  }
  ug_base::open();
  prevIn_ = y1_ = y2_ = y3_ = y4_ = prev1_ = prev2_ = prev3_ = 0.0f;
  setProcess<&ug_filter_biquad::processModulated, &processLanes<2>>();
}

ug_filter_biquad::Coefficients ug_filter_biquad::coefficients(float x, float resonance) const {
  float k, p, scale;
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
  const Coefficients c = coefficients(pitch, resonance);
  p_ = c.p;
  k_ = c.k;
  r_ = c.r;
}

void ug_filter_biquad::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  const int32_t pin = plug->index;
  if (pin == PN_RESONANCE || pin == PN_PITCH || pin == PN_FREQ_SCALE) {
    computeCoefficients(getPlug(PN_PITCH)->currentSample(), getPlug(PN_RESONANCE)->currentSample());
  }
  if (pin == PN_SIGNAL) getPlug(PN_OUT)->transmitState(position, ST_RUN);
  if (getPlug(PN_PITCH)->state == ST_RUN || getPlug(PN_RESONANCE)->state == ST_RUN) {
    setProcess<&ug_filter_biquad::processModulated, &processLanes<2>>();
  } else if (getPlug(PN_SIGNAL)->state == ST_RUN) {
    setProcess<&ug_filter_biquad::processSignal, &processLanes<0>>();
  } else {
    setProcess<&ug_filter_biquad::processDecay, &processLanes<1>>();
  }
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
    out[i] = ladder_step(in[i], p, k, r, prevIn, y1, y2, y3, y4, prev1, prev2, prev3);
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

template <int Mode>
void ug_filter_biquad::processLanes(ug_base* const* modules, int32_t n, int32_t offset,
                                    int32_t count) {
  for_each_lane_pack<kPackLanes>(modules, n, [&]<typename V>(ug_base* const* quad, int32_t lanes) {
    constexpr int32_t W = lane_count<V>;
    ug_filter_biquad* m[W];
    const float* in[W];
    float* out[W];
    float st[11][W];  // p k r prevIn y1 y2 y3 y4 prev1 prev2 prev3
    alignas(16) float block[3][W][Mode == 2 ? kChunk : 1];
    const float* rows[3][W];
    for (int32_t j = 0; j < W; ++j) {
      ug_filter_biquad* f = m[j] = static_cast<ug_filter_biquad*>(quad[j]);
      in[j] = f->signal_ + offset;
      out[j] = f->out_ + offset;
      const float v[11] = {f->p_,  f->k_,  f->r_,     f->prevIn_, f->y1_,   f->y2_,
                           f->y3_, f->y4_, f->prev1_, f->prev2_,  f->prev3_};
      for (int32_t x = 0; x < 11; ++x) st[x][j] = v[x];
      for (int32_t c = 0; c < 3; ++c) rows[c][j] = block[c][j < lanes ? j : 0];
    }
    V p = V::of(st[0]), k = V::of(st[1]), r = V::of(st[2]);
    V prevIn = V::of(st[3]), y1 = V::of(st[4]), y2 = V::of(st[5]);
    V y3 = V::of(st[6]), y4 = V::of(st[7]), prev1 = V::of(st[8]);
    V prev2 = V::of(st[9]), prev3 = V::of(st[10]);
    for (int32_t at = 0; at < count; at += kChunk) {
      const int32_t len = count - at < kChunk ? count - at : kChunk;
      if constexpr (Mode == 2) {
        for (int32_t j = 0; j < lanes; ++j) {
          const ug_filter_biquad* f = m[j];
          for (int32_t i = 0; i < len; ++i) {
            const Coefficients c =
                f->coefficients(f->pitch_[offset + at + i], f->resonance_[offset + at + i]);
            block[0][j][i] = c.p;
            block[1][j][i] = c.k;
            block[2][j][i] = c.r;
          }
        }
      }
      int32_t i = 0;
      for (; i + 4 <= len; i += 4) {
        V s[4], vp[4], vk[4], vr[4], o[4];
        load_rows(in, at + i, s);
        if constexpr (Mode == 2) {
          load_rows(rows[0], i, vp);
          load_rows(rows[1], i, vk);
          load_rows(rows[2], i, vr);
        }
        for (int32_t x = 0; x < 4; ++x) {
          if constexpr (Mode == 2) {
            p = vp[x];
            k = vk[x];
            r = vr[x];
          }
          o[x] = ladder_step(s[x], p, k, r, prevIn, y1, y2, y3, y4, prev1, prev2, prev3);
        }
        store_rows(out, at + i, o);
      }
      for (; i < len; ++i) {
        if constexpr (Mode == 2) {
          p = V::gather(rows[0], i);
          k = V::gather(rows[1], i);
          r = V::gather(rows[2], i);
        }
        ladder_step(V::gather(in, at + i), p, k, r, prevIn, y1, y2, y3, y4, prev1, prev2, prev3)
            .scatter(out, at + i);
      }
    }
    const V v[11] = {p, k, r, prevIn, y1, y2, y3, y4, prev1, prev2, prev3};
    for (int32_t x = 0; x < 11; ++x) v[x].to(st[x]);
    for (int32_t j = 0; j < lanes; ++j) {
      ug_filter_biquad* f = m[j];
      if constexpr (Mode == 2) {
        f->p_ = st[0][j];
        f->k_ = st[1][j];
        f->r_ = st[2][j];
      }
      f->prevIn_ = st[3][j];
      f->y1_ = st[4][j];
      f->y2_ = st[5][j];
      f->y3_ = st[6][j];
      f->y4_ = st[7][j];
      f->prev1_ = st[8][j];
      f->prev2_ = st[9][j];
      f->prev3_ = st[10][j];
      f->flushState();
    }
  });
}

void ug_filter_biquad::processSignal(int32_t offset, int32_t count) { process<0>(offset, count); }
void ug_filter_biquad::processDecay(int32_t offset, int32_t count) { process<1>(offset, count); }
void ug_filter_biquad::processModulated(int32_t offset, int32_t count) {
  process<2>(offset, count);
}

void ug_filter_biquad::checkStatic() {
  // Every stage, not only the last: the soft clip turns an infinite last stage into 0 while the
  // stages before it stay infinite, which would silence the filter for good.
  const float sum = prevIn_ + y1_ + y2_ + y3_ + y4_ + prev1_ + prev2_ + prev3_;
  if (!std::isfinite(sum)) {
    prevIn_ = y1_ = y2_ = y3_ = y4_ = prev1_ = prev2_ = prev3_ = 0.0f;
  }
  if (stopped_) return;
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
    if (a > 0.0f && a < 1.5e-6f && getPlug(PN_SIGNAL)->currentSample() == 0.0f) {
      y4_ = 0.0f;
      zeroed = true;
    }
    if (std::fabs(y1_) < 1.5e-6f) y1_ = 0.0f;
    if (std::fabs(y2_) < 1.5e-6f) y2_ = 0.0f;
    if (std::fabs(y3_) < 1.5e-6f) y3_ = 0.0f;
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
  stopped_ = true;
  getPlug(PN_OUT)->transmitState(position, ST_STOP);
  setProcess<&ug_base::processSleep>();
}
