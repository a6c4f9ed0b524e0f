#pragma once
// The "SV Filter" recursion written once for one voice and for packs of clones side by side:
// included by ug_filter_sv.cpp (one voice, four-float lanes) and ug_filter_sv_avx2.cpp
// (eight-float lanes). processPack calls only templates over the lane type and functions
// defined in ug_filter_sv.cpp, so that the wide file shares no code with the rest (see
// engine/lanes_avx2.h). Audio thread.

#include <cstdint>

#include "modules/tone/ug_filter_sv.h"

namespace sv_lanes {

// One step of the filter for one voice (float) or a pack; returns the high-pass sample.
template <typename T>
inline T step(T s, T F, T q, T& low, T& band) {
  low = low + F * band;
  const T high = s - q * band - low;
  band = band + F * high;
  return high;
}

// Samples per block of precomputed coefficients in the modulated lane routines.
constexpr int32_t kChunk = 64;
// Clones run up to eight at a time in vectors of four (two chains side by side).
constexpr int32_t kPackLanes = 8;

}  // namespace sv_lanes

template <typename V, int Out, bool Modulated, bool Khz, bool ResonanceRuns>
void ug_filter_sv::processPack(ug_base* const* pack, int32_t lanes, int32_t offset, int32_t count) {
  using sv_lanes::kChunk;
  constexpr int32_t W = lane_count<V>;
  ug_filter_sv* m[W];
  const float* in[W];
  float* lo[W];
  float* hi[W];
  float* bp[W];
  float* br[W];
  float low[W], band[W], f[W], q[W];
  alignas(32) float fBlock[W][Modulated ? kChunk : 1];
  alignas(32) float qBlock[W][Modulated ? kChunk : 1];
  const float* fRows[W];
  const float* qRows[W];
  for (int32_t j = 0; j < W; ++j) {
    m[j] = static_cast<ug_filter_sv*>(pack[j]);
    in[j] = m[j]->signal_ + offset;
    // Only what the routine reads and writes: this set-up is paid once per piece.
    if constexpr (Out == 0 || Out == 2) lo[j] = m[j]->low_out_ + offset;
    if constexpr (Out == 1 || Out == 2) hi[j] = m[j]->high_out_ + offset;
    if constexpr (Out == 2) {
      bp[j] = m[j]->band_out_ + offset;
      br[j] = m[j]->reject_out_ + offset;
    }
    low[j] = m[j]->low_;
    band[j] = m[j]->band_;
    f[j] = m[j]->f_;
    q[j] = m[j]->q_;
    if constexpr (Modulated) {
      fRows[j] = fBlock[j < lanes ? j : 0];  // a padded lane reads lane 0's coefficients
      qRows[j] = qBlock[j < lanes ? j : 0];
    }
  }
  V vLow = V::of(low), vBand = V::of(band);
  const V fixedF = V::of(f), fixedQ = V::of(q);
  for (int32_t at = 0; at < count; at += kChunk) {
    const int32_t len = count - at < kChunk ? count - at : kChunk;
    if constexpr (Modulated) {
      for (int32_t j = 0; j < lanes; ++j) {
        m[j]->template modulatedCoefficients<Khz, ResonanceRuns>(offset + at, len, fBlock[j],
                                                                 qBlock[j]);
      }
    }
    int32_t i = 0;
    for (; i + 4 <= len; i += 4) {
      V s[4], vf[4], vq[4], oLow[4], oHigh[4], oBand[4], oReject[4];
      load_rows(in, at + i, s);
      if constexpr (Modulated) {
        load_rows(fRows, i, vf);
        load_rows(qRows, i, vq);
      }
      for (int32_t k = 0; k < 4; ++k) {
        const V high = Modulated ? sv_lanes::step(s[k], vf[k], vq[k], vLow, vBand)
                                 : sv_lanes::step(s[k], fixedF, fixedQ, vLow, vBand);
        oLow[k] = vLow;
        oHigh[k] = high;
        oBand[k] = vBand;
        oReject[k] = high + vLow;
      }
      if constexpr (Out == 0 || Out == 2) store_rows(lo, at + i, oLow);
      if constexpr (Out == 1 || Out == 2) store_rows(hi, at + i, oHigh);
      if constexpr (Out == 2) {
        store_rows(bp, at + i, oBand);
        store_rows(br, at + i, oReject);
      }
    }
    for (; i < len; ++i) {
      const V s = V::gather(in, at + i);
      const V high = Modulated
                         ? sv_lanes::step(s, V::gather(fRows, i), V::gather(qRows, i), vLow, vBand)
                         : sv_lanes::step(s, fixedF, fixedQ, vLow, vBand);
      if constexpr (Out == 0 || Out == 2) vLow.scatter(lo, at + i);
      if constexpr (Out == 1 || Out == 2) high.scatter(hi, at + i);
      if constexpr (Out == 2) {
        vBand.scatter(bp, at + i);
        (high + vLow).scatter(br, at + i);
      }
    }
  }
  // The state as the one-voice routines leave it: the band flushed of denormals.
  vLow.to(low);
  flush_lanes(vBand).to(band);
  for (int32_t j = 0; j < lanes; ++j) {
    m[j]->low_ = low[j];
    m[j]->band_ = band[j];
  }
}
