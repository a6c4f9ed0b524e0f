#pragma once
// The "Moog Filter" ladder written once for one voice and for packs of clones side by side:
// included by ug_filter_biquad.cpp (one voice, four-float lanes) and ug_filter_biquad_avx2.cpp
// (eight-float lanes). processPack calls only templates over the lane type and functions
// defined in ug_filter_biquad.cpp, so that the wide file shares no code with the rest (see
// engine/lanes_avx2.h). Audio thread.

#include <cstdint>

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

template <typename V, int Mode>
void ug_filter_biquad::processPack(ug_base* const* pack, int32_t lanes, int32_t offset,
                                   int32_t count) {
  using moog_lanes::kChunk;
  using moog_lanes::ladder_step;
  constexpr int32_t W = lane_count<V>;
  ug_filter_biquad* m[W];
  const float* in[W];
  float* out[W];
  float st[11][W];  // p k r prevIn y1 y2 y3 y4 prev1 prev2 prev3
  alignas(32) float block[3][W][Mode == 2 ? kChunk : 1];
  const float* rows[3][W];
  for (int32_t j = 0; j < W; ++j) {
    ug_filter_biquad* f = m[j] = static_cast<ug_filter_biquad*>(pack[j]);
    in[j] = f->signal_ + offset;
    out[j] = f->out_ + offset;
    const float v[11] = {f->p_,  f->k_,  f->r_,     f->prevIn_, f->y1_,   f->y2_,
                         f->y3_, f->y4_, f->prev1_, f->prev2_,  f->prev3_};
    for (int32_t x = 0; x < 11; ++x) st[x][j] = v[x];
    if constexpr (Mode == 2) {
      for (int32_t c = 0; c < 3; ++c) rows[c][j] = block[c][j < lanes ? j : 0];
    }
  }
  V p = V::of(st[0]), k = V::of(st[1]), r = V::of(st[2]);
  V prevIn = V::of(st[3]), y1 = V::of(st[4]), y2 = V::of(st[5]);
  V y3 = V::of(st[6]), y4 = V::of(st[7]), prev1 = V::of(st[8]);
  V prev2 = V::of(st[9]), prev3 = V::of(st[10]);
  for (int32_t at = 0; at < count; at += kChunk) {
    const int32_t len = count - at < kChunk ? count - at : kChunk;
    if constexpr (Mode == 2) {
      for (int32_t j = 0; j < lanes; ++j) {
        m[j]->fillCoefficients(offset + at, len, block[0][j], block[1][j], block[2][j]);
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
  // The stages flushed as flushState() flushes the one-voice routine's (side by side here, not
  // once per clone).
  const V v[11] = {p,
                   k,
                   r,
                   flush_lanes(prevIn),
                   flush_lanes(y1),
                   flush_lanes(y2),
                   flush_lanes(y3),
                   flush_lanes(y4),
                   flush_lanes(prev1),
                   flush_lanes(prev2),
                   flush_lanes(prev3)};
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
  }
}
