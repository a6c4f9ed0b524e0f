#pragma once
// The "SV Filter" recursion written once for one voice and for packs of clones side by side:
// included by ug_filter_sv.cpp (one voice, four-float lanes) and ug_filter_sv_avx2.cpp
// (eight-float lanes). processPack calls only templates over the lane type and functions
// defined in ug_filter_sv.cpp, so that the wide file shares no code with the rest (see
// engine/lanes_avx2.h). Audio thread.

#include <cstdint>
#include <memory>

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

struct ug_filter_sv::PackSlot : LaneSlot<PackSlot, ug_filter_sv, &ug_filter_sv::packHold_> {
  // The clones' buffers (without the piece's offset), coefficients and state.
  const float* in[kLanes];
  float* lo[kLanes];
  float* hi[kLanes];
  float* bp[kLanes];
  float* br[kLanes];
  alignas(32) float low[kLanes];
  alignas(32) float band[kLanes];
  alignas(32) float f[kLanes];
  alignas(32) float q[kLanes];

  [[gnu::always_inline]] void handBack(int32_t j, ug_filter_sv* m) {
    m->low_ = low[j];
    m->band_ = band[j];
  }
};

// Compiled in ug_filter_sv.cpp only (engine/lane_slots.h).
extern template struct LaneSlotHold<ug_filter_sv::PackSlot>;
extern template struct LaneSlotCache<ug_filter_sv::PackSlot>;

template <typename V, int Out, bool Modulated, bool Khz, bool ResonanceRuns>
void ug_filter_sv::processPack(ug_base* const* pack, int32_t lanes, int32_t offset, int32_t count) {
  using sv_lanes::kChunk;
  constexpr int32_t W = lane_count<V>;
  PackSlot local;  // a pack of fewer clones than lanes is gathered here for this piece only
  PackSlot* slot = PackSlot::forPack<V>(pack, lanes, local,
                                        static_cast<ug_filter_sv*>(pack[0])->packCache_.get(),
                                        [](PackSlot& s, int32_t j, ug_filter_sv* m) {
                                          // Only what the routine reads and writes.
                                          s.in[j] = m->signal_;
                                          if constexpr (Out == 0 || Out == 2) s.lo[j] = m->low_out_;
                                          if constexpr (Out == 1 || Out == 2)
                                            s.hi[j] = m->high_out_;
                                          if constexpr (Out == 2) {
                                            s.bp[j] = m->band_out_;
                                            s.br[j] = m->reject_out_;
                                          }
                                          s.low[j] = m->low_;
                                          s.band[j] = m->band_;
                                          s.f[j] = m->f_;
                                          s.q[j] = m->q_;
                                        });
  PackSlot& s = slot ? *slot : local;
  alignas(32) float fBlock[W][Modulated ? kChunk : 1];
  alignas(32) float qBlock[W][Modulated ? kChunk : 1];
  const float* fRows[W];
  const float* qRows[W];
  if constexpr (Modulated) {
    for (int32_t j = 0; j < W; ++j) {
      fRows[j] = fBlock[j < lanes ? j : 0];  // a padded lane reads lane 0's coefficients
      qRows[j] = qBlock[j < lanes ? j : 0];
    }
  }
  V vLow = V::of(s.low), vBand = V::of(s.band);
  const V fixedF = V::of(s.f), fixedQ = V::of(s.q);
  for (int32_t at = 0; at < count; at += kChunk) {
    const int32_t len = count - at < kChunk ? count - at : kChunk;
    const int32_t from = offset + at;
    if constexpr (Modulated) {
      for (int32_t j = 0; j < lanes; ++j) {
        s.members[j]->template modulatedCoefficients<Khz, ResonanceRuns>(from, len, fBlock[j],
                                                                         qBlock[j]);
      }
    }
    int32_t i = 0;
    for (; i + 4 <= len; i += 4) {
      V in[4], vf[4], vq[4], oLow[4], oHigh[4], oBand[4], oReject[4];
      load_rows(s.in, from + i, in);
      if constexpr (Modulated) {
        load_rows(fRows, i, vf);
        load_rows(qRows, i, vq);
      }
      for (int32_t k = 0; k < 4; ++k) {
        const V high = Modulated ? sv_lanes::step(in[k], vf[k], vq[k], vLow, vBand)
                                 : sv_lanes::step(in[k], fixedF, fixedQ, vLow, vBand);
        oLow[k] = vLow;
        oHigh[k] = high;
        oBand[k] = vBand;
        oReject[k] = high + vLow;
      }
      if constexpr (Out == 0 || Out == 2) store_rows(s.lo, from + i, oLow);
      if constexpr (Out == 1 || Out == 2) store_rows(s.hi, from + i, oHigh);
      if constexpr (Out == 2) {
        store_rows(s.bp, from + i, oBand);
        store_rows(s.br, from + i, oReject);
      }
    }
    for (; i < len; ++i) {
      const V in = V::gather(s.in, from + i);
      const V high = Modulated
                         ? sv_lanes::step(in, V::gather(fRows, i), V::gather(qRows, i), vLow, vBand)
                         : sv_lanes::step(in, fixedF, fixedQ, vLow, vBand);
      if constexpr (Out == 0 || Out == 2) vLow.scatter(s.lo, from + i);
      if constexpr (Out == 1 || Out == 2) high.scatter(s.hi, from + i);
      if constexpr (Out == 2) {
        vBand.scatter(s.bp, from + i);
        (high + vLow).scatter(s.br, from + i);
      }
    }
  }
  // The state as the one-voice routines leave it: the band flushed of denormals. A kept pack
  // leaves it in its slot; a pack of fewer clones hands it back.
  vLow.to(s.low);
  flush_lanes(vBand).to(s.band);
  PackSlot::handBackLocal<V>(slot, local, pack, lanes);
}
