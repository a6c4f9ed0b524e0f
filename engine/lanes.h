#pragma once
// Voices side by side: four floats that take the same operations, lane by lane, as one float
// does in a module's per-voice routine. A lane routine written with `Lanes4` and the helpers
// below gives each lane exactly the result the per-voice routine gives its voice: every
// operator is one IEEE single-precision operation per lane (SSE2 on x86-64, a plain loop
// elsewhere), the build contracts nothing into fused multiply-adds, and the helpers keep the
// per-voice comparisons' answers for NaN.
//
// Write the recursion once as a template over the sample type (float or Lanes4) and call it
// from both routines: the two cannot drift apart. Audio thread.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define TW_LANES_SSE2 1
#else
#define TW_LANES_SSE2 0
#endif

// Voices per vector.
constexpr int32_t kLaneWidth = 4;

#if TW_LANES_SSE2

struct Lanes4 {
  __m128 v;

  static Lanes4 splat(float x) { return {_mm_set1_ps(x)}; }
  // Lane j takes x[j].
  static Lanes4 of(const float* x) { return {_mm_loadu_ps(x)}; }
  // Lane j takes p[j][i].
  static Lanes4 gather(const float* const* p, int32_t i) {
    return {_mm_setr_ps(p[0][i], p[1][i], p[2][i], p[3][i])};
  }
  void to(float* x) const { _mm_storeu_ps(x, v); }
  // p[j][i] takes lane j (the last lane first: a padded lane that writes where lane 0 writes
  // is overwritten by lane 0).
  void scatter(float* const* p, int32_t i) const {
    alignas(16) float x[4];
    _mm_store_ps(x, v);
    p[3][i] = x[3];
    p[2][i] = x[2];
    p[1][i] = x[1];
    p[0][i] = x[0];
  }
};

inline Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Lanes4 operator*(Lanes4 a, Lanes4 b) { return {_mm_mul_ps(a.v, b.v)}; }

// Per lane: a > b ? x : y (false for NaN, as the float comparison).
inline Lanes4 select_greater(Lanes4 a, Lanes4 b, Lanes4 x, Lanes4 y) {
  const __m128 m = _mm_cmpgt_ps(a.v, b.v);
  return {_mm_or_ps(_mm_and_ps(m, x.v), _mm_andnot_ps(m, y.v))};
}
// Per lane: 0 where the sign bits of a and b differ, else a.
inline Lanes4 zero_if_signs_differ(Lanes4 a, Lanes4 b) {
  const __m128i d = _mm_srai_epi32(_mm_castps_si128(_mm_xor_ps(a.v, b.v)), 31);
  return {_mm_andnot_ps(_mm_castsi128_ps(d), a.v)};
}

// Four samples of four lanes: rows[k] takes sample i + k of every lane (p[j][i..i+3]).
inline void load_rows(const float* const* p, int32_t i, Lanes4 rows[4]) {
  __m128 a = _mm_loadu_ps(p[0] + i), b = _mm_loadu_ps(p[1] + i);
  __m128 c = _mm_loadu_ps(p[2] + i), d = _mm_loadu_ps(p[3] + i);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  rows[0].v = a;
  rows[1].v = b;
  rows[2].v = c;
  rows[3].v = d;
}
// The reverse of load_rows (the last lane first, as scatter).
inline void store_rows(float* const* p, int32_t i, const Lanes4 rows[4]) {
  __m128 a = rows[0].v, b = rows[1].v, c = rows[2].v, d = rows[3].v;
  _MM_TRANSPOSE4_PS(a, b, c, d);
  _mm_storeu_ps(p[3] + i, d);
  _mm_storeu_ps(p[2] + i, c);
  _mm_storeu_ps(p[1] + i, b);
  _mm_storeu_ps(p[0] + i, a);
}

#else

struct Lanes4 {
  float v[4];

  static Lanes4 splat(float x) { return {{x, x, x, x}}; }
  static Lanes4 of(const float* x) { return {{x[0], x[1], x[2], x[3]}}; }
  static Lanes4 gather(const float* const* p, int32_t i) {
    return {{p[0][i], p[1][i], p[2][i], p[3][i]}};
  }
  void to(float* x) const {
    for (int j = 0; j < 4; ++j) x[j] = v[j];
  }
  void scatter(float* const* p, int32_t i) const {
    for (int j = 3; j >= 0; --j) p[j][i] = v[j];
  }
};

inline Lanes4 operator+(Lanes4 a, Lanes4 b) {
  for (int j = 0; j < 4; ++j) a.v[j] = a.v[j] + b.v[j];
  return a;
}
inline Lanes4 operator-(Lanes4 a, Lanes4 b) {
  for (int j = 0; j < 4; ++j) a.v[j] = a.v[j] - b.v[j];
  return a;
}
inline Lanes4 operator*(Lanes4 a, Lanes4 b) {
  for (int j = 0; j < 4; ++j) a.v[j] = a.v[j] * b.v[j];
  return a;
}
inline Lanes4 select_greater(Lanes4 a, Lanes4 b, Lanes4 x, Lanes4 y) {
  for (int j = 0; j < 4; ++j) x.v[j] = a.v[j] > b.v[j] ? x.v[j] : y.v[j];
  return x;
}
inline Lanes4 zero_if_signs_differ(Lanes4 a, Lanes4 b) {
  for (int j = 0; j < 4; ++j) {
    uint32_t ua, ub;
    std::memcpy(&ua, &a.v[j], 4);
    std::memcpy(&ub, &b.v[j], 4);
    if ((ua ^ ub) >> 31) a.v[j] = 0.0f;
  }
  return a;
}
inline void load_rows(const float* const* p, int32_t i, Lanes4 rows[4]) {
  for (int k = 0; k < 4; ++k) rows[k] = Lanes4::gather(p, i + k);
}
inline void store_rows(float* const* p, int32_t i, const Lanes4 rows[4]) {
  for (int k = 0; k < 4; ++k) rows[k].scatter(p, i + k);
}

#endif

// The same helpers for one voice, so that one template serves both routines.
inline float select_greater(float a, float b, float x, float y) { return a > b ? x : y; }
inline float zero_if_signs_differ(float a, float b) {
  uint32_t ua, ub;
  std::memcpy(&ua, &a, 4);
  std::memcpy(&ub, &b, 4);
  return (ua ^ ub) >> 31 ? 0.0f : a;
}

// Twice the lanes of V as two V taking the same operations: independent chains for the
// processor to overlap where one chain waits on the latency of its last operation. Lanes8 is
// two vectors of four, Lanes16 four.
template <typename V>
struct LanePair {
  static constexpr int32_t kHalf = static_cast<int32_t>(sizeof(V) / sizeof(float));
  V a, b;

  static LanePair splat(float x) { return {V::splat(x), V::splat(x)}; }
  static LanePair of(const float* x) { return {V::of(x), V::of(x + kHalf)}; }
  static LanePair gather(const float* const* p, int32_t i) {
    return {V::gather(p, i), V::gather(p + kHalf, i)};
  }
  void to(float* x) const {
    a.to(x);
    b.to(x + kHalf);
  }
  void scatter(float* const* p, int32_t i) const {
    b.scatter(p + kHalf, i);
    a.scatter(p, i);
  }
};
using Lanes8 = LanePair<Lanes4>;
using Lanes16 = LanePair<Lanes8>;

template <typename V>
inline LanePair<V> operator+(LanePair<V> x, LanePair<V> y) {
  return {x.a + y.a, x.b + y.b};
}
template <typename V>
inline LanePair<V> operator-(LanePair<V> x, LanePair<V> y) {
  return {x.a - y.a, x.b - y.b};
}
template <typename V>
inline LanePair<V> operator*(LanePair<V> x, LanePair<V> y) {
  return {x.a * y.a, x.b * y.b};
}
template <typename V>
inline LanePair<V> select_greater(LanePair<V> p, LanePair<V> q, LanePair<V> x, LanePair<V> y) {
  return {select_greater(p.a, q.a, x.a, y.a), select_greater(p.b, q.b, x.b, y.b)};
}
template <typename V>
inline LanePair<V> zero_if_signs_differ(LanePair<V> x, LanePair<V> y) {
  return {zero_if_signs_differ(x.a, y.a), zero_if_signs_differ(x.b, y.b)};
}
template <typename V>
inline void load_rows(const float* const* p, int32_t i, LanePair<V> rows[4]) {
  V ra[4], rb[4];
  load_rows(p, i, ra);
  load_rows(p + LanePair<V>::kHalf, i, rb);
  for (int k = 0; k < 4; ++k) rows[k] = {ra[k], rb[k]};
}
template <typename V>
inline void store_rows(float* const* p, int32_t i, const LanePair<V> rows[4]) {
  V ra[4], rb[4];
  for (int k = 0; k < 4; ++k) {
    ra[k] = rows[k].a;
    rb[k] = rows[k].b;
  }
  store_rows(p + LanePair<V>::kHalf, i, rb);
  store_rows(p, i, ra);
}

template <typename V>
constexpr int32_t lane_count = sizeof(V) / sizeof(float);

// flush_denormal (engine/module.h) of every lane: the same two operations, so each lane keeps
// exactly the state the one-voice routines keep.
template <typename V>
inline V flush_lanes(V x) {
  const V tiny = V::splat(1e-18f);
  return (x + tiny) - tiny;
}

namespace tw_lanes {
template <typename V, bool InPlace, typename M, typename Body>
inline int32_t run_packs(M* const* modules, int32_t n, int32_t at, int32_t smallest, Body& body) {
  constexpr int32_t w = lane_count<V>;
  for (; n - at > smallest; at += w) {
    if constexpr (InPlace) {
      if (n - at >= w) {
        body.template operator()<V>(modules + at, w);
        continue;
      }
    }
    M* pack[w];
    for (int32_t j = 0; j < w; ++j) pack[j] = modules[at + j < n ? at + j : at];
    body.template operator()<V>(pack, n - at < w ? n - at : w);
  }
  return at;
}
}  // namespace tw_lanes

// Runs a lane routine's body over the modules of a group: `body.template operator()<V>(m,
// lanes)` gets lane_count<V> modules, of which the first `lanes` are the group's (a pack of
// fewer repeats its first module in the missing lanes; such a padded lane computes exactly
// what lane 0 computes, and must write only where lane 0 writes, before lane 0 does: scatter
// and store_rows write the last lane first). Packs are as wide as `MaxLanes` (4, 8 or 16)
// while more than half of that is left, then narrower. With `InPlace` a full pack is the
// group's own array (no copy), for a body that reads the pack's modules once, not per sample.
template <int32_t MaxLanes, bool InPlace = false, typename M, typename Body>
inline void for_each_lane_pack(M* const* modules, int32_t n, Body&& body) {
  static_assert(MaxLanes == 4 || MaxLanes == 8 || MaxLanes == 16);
  int32_t at = 0;
  if constexpr (MaxLanes >= 16) {
    at = tw_lanes::run_packs<Lanes16, InPlace>(modules, n, at, 8, body);
  }
  if constexpr (MaxLanes >= 8) at = tw_lanes::run_packs<Lanes8, InPlace>(modules, n, at, 4, body);
  tw_lanes::run_packs<Lanes4, InPlace>(modules, n, at, 0, body);
}
