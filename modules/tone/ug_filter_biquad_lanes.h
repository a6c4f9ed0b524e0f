#pragma once
// The "Moog Filter" ladder written once for one voice and for packs of clones side by side:
// included by ug_filter_biquad.cpp (one voice, four-float lanes) and ug_filter_biquad_avx2.cpp
// (eight-float lanes). processPack calls only templates over the lane type and functions
// defined in ug_filter_biquad.cpp, so that the wide file shares no code with the rest (see
// engine/lanes_avx2.h). Audio thread.

#include <cstdint>
#include <memory>

#include "modules/tone/ug_filter_biquad.h"

namespace moog_lanes {

inline float splat_as(float, float x) { return x; }
template <typename V>
inline V splat_as(V, float x) {
  return V::splat(x);
}

// One sample of the ladder for one voice (float) or a pack: four one-pole stages, the cubic
// soft clip of the last one (0 where it would flip the sign). Returns the output sample.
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
// is long, so several chains side by side keep the processor busy.
constexpr int32_t kPackLanes = 16;

}  // namespace moog_lanes

struct ug_filter_biquad::PackSlot
    : LaneSlot<PackSlot, ug_filter_biquad, &ug_filter_biquad::packHold_> {
  // The clones' buffers (without the piece's offset), stages and coefficients.
  const float* in[kLanes];
  float* out[kLanes];
  alignas(32) float state[8][kLanes];  // prevIn y1 y2 y3 y4 prev1 prev2 prev3
  alignas(32) float coef[3][kLanes];   // p k r

  [[gnu::always_inline]] void handBack(int32_t j, ug_filter_biquad* f) {
    f->prevIn_ = state[0][j];
    f->y1_ = state[1][j];
    f->y2_ = state[2][j];
    f->y3_ = state[3][j];
    f->y4_ = state[4][j];
    f->prev1_ = state[5][j];
    f->prev2_ = state[6][j];
    f->prev3_ = state[7][j];
  }
};

// Compiled in ug_filter_biquad.cpp only (engine/lane_slots.h).
extern template struct LaneSlotHold<ug_filter_biquad::PackSlot>;
extern template struct LaneSlotCache<ug_filter_biquad::PackSlot>;

template <typename V, int Mode>
void ug_filter_biquad::processPack(ug_base* const* pack, int32_t lanes, int32_t offset,
                                   int32_t count) {
  using moog_lanes::kChunk;
  using moog_lanes::ladder_step;
  constexpr int32_t W = lane_count<V>;
  PackSlot local;  // a pack of fewer clones than lanes is gathered here for this piece only
  PackSlot* slot = PackSlot::forPack<V>(
      pack, lanes, local, static_cast<ug_filter_biquad*>(pack[0])->packCache_.get(),
      [](PackSlot& s, int32_t j, ug_filter_biquad* f) {
        s.in[j] = f->signal_;
        s.out[j] = f->out_;
        const float v[11] = {f->prevIn_, f->y1_,    f->y2_, f->y3_, f->y4_, f->prev1_,
                             f->prev2_,  f->prev3_, f->p_,  f->k_,  f->r_};
        for (int32_t x = 0; x < 8; ++x) s.state[x][j] = v[x];
        for (int32_t x = 0; x < 3; ++x) s.coef[x][j] = v[8 + x];
      });
  PackSlot& s = slot ? *slot : local;
  alignas(32) float block[3][W][Mode == 2 ? kChunk : 1];
  const float* rows[3][W];
  if constexpr (Mode == 2) {
    for (int32_t j = 0; j < W; ++j) {
      for (int32_t c = 0; c < 3; ++c) rows[c][j] = block[c][j < lanes ? j : 0];
    }
  }
  V p = V::of(s.coef[0]), k = V::of(s.coef[1]), r = V::of(s.coef[2]);
  V prevIn = V::of(s.state[0]), y1 = V::of(s.state[1]), y2 = V::of(s.state[2]);
  V y3 = V::of(s.state[3]), y4 = V::of(s.state[4]), prev1 = V::of(s.state[5]);
  V prev2 = V::of(s.state[6]), prev3 = V::of(s.state[7]);
  for (int32_t at = 0; at < count; at += kChunk) {
    const int32_t len = count - at < kChunk ? count - at : kChunk;
    const int32_t from = offset + at;
    if constexpr (Mode == 2) {
      for (int32_t j = 0; j < lanes; ++j) {
        s.members[j]->fillCoefficients(from, len, block[0][j], block[1][j], block[2][j]);
      }
    }
    int32_t i = 0;
    for (; i + 4 <= len; i += 4) {
      V in[4], vp[4], vk[4], vr[4], o[4];
      load_rows(s.in, from + i, in);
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
        o[x] = ladder_step(in[x], p, k, r, prevIn, y1, y2, y3, y4, prev1, prev2, prev3);
      }
      store_rows(s.out, from + i, o);
    }
    for (; i < len; ++i) {
      if constexpr (Mode == 2) {
        p = V::gather(rows[0], i);
        k = V::gather(rows[1], i);
        r = V::gather(rows[2], i);
      }
      ladder_step(V::gather(s.in, from + i), p, k, r, prevIn, y1, y2, y3, y4, prev1, prev2, prev3)
          .scatter(s.out, from + i);
    }
  }
  // The stages flushed as flushState() flushes the one-voice routine's (side by side here, not
  // once per clone). A kept pack leaves them in its slot; a pack of fewer clones hands them back.
  flush_lanes(prevIn).to(s.state[0]);
  flush_lanes(y1).to(s.state[1]);
  flush_lanes(y2).to(s.state[2]);
  flush_lanes(y3).to(s.state[3]);
  flush_lanes(y4).to(s.state[4]);
  flush_lanes(prev1).to(s.state[5]);
  flush_lanes(prev2).to(s.state[6]);
  flush_lanes(prev3).to(s.state[7]);
  if constexpr (Mode == 2) {
    // The last sample's coefficients, as the one-voice routine keeps them (read by the
    // coefficient accessors): written to the clones in either case.
    p.to(s.coef[0]);
    k.to(s.coef[1]);
    r.to(s.coef[2]);
    for (int32_t j = 0; j < lanes; ++j) {
      auto* f = static_cast<ug_filter_biquad*>(pack[j]);
      f->p_ = s.coef[0][j];
      f->k_ = s.coef[1][j];
      f->r_ = s.coef[2][j];
    }
  }
  PackSlot::handBackLocal<V>(slot, local, pack, lanes);
}
