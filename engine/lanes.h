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

// Eight lanes as two vectors of four taking the same operations: two independent chains for
// the processor to overlap where one chain waits on the latency of the last operation.
struct Lanes8 {
  Lanes4 a, b;

  static Lanes8 splat(float x) { return {Lanes4::splat(x), Lanes4::splat(x)}; }
  static Lanes8 of(const float* x) { return {Lanes4::of(x), Lanes4::of(x + 4)}; }
  static Lanes8 gather(const float* const* p, int32_t i) {
    return {Lanes4::gather(p, i), Lanes4::gather(p + 4, i)};
  }
  void to(float* x) const {
    a.to(x);
    b.to(x + 4);
  }
  void scatter(float* const* p, int32_t i) const {
    b.scatter(p + 4, i);
    a.scatter(p, i);
  }
};

inline Lanes8 operator+(Lanes8 x, Lanes8 y) { return {x.a + y.a, x.b + y.b}; }
inline Lanes8 operator-(Lanes8 x, Lanes8 y) { return {x.a - y.a, x.b - y.b}; }
inline Lanes8 operator*(Lanes8 x, Lanes8 y) { return {x.a * y.a, x.b * y.b}; }
inline Lanes8 select_greater(Lanes8 p, Lanes8 q, Lanes8 x, Lanes8 y) {
  return {select_greater(p.a, q.a, x.a, y.a), select_greater(p.b, q.b, x.b, y.b)};
}
inline Lanes8 zero_if_signs_differ(Lanes8 x, Lanes8 y) {
  return {zero_if_signs_differ(x.a, y.a), zero_if_signs_differ(x.b, y.b)};
}
inline void load_rows(const float* const* p, int32_t i, Lanes8 rows[4]) {
  Lanes4 ra[4], rb[4];
  load_rows(p, i, ra);
  load_rows(p + 4, i, rb);
  for (int k = 0; k < 4; ++k) rows[k] = {ra[k], rb[k]};
}
inline void store_rows(float* const* p, int32_t i, const Lanes8 rows[4]) {
  Lanes4 ra[4], rb[4];
  for (int k = 0; k < 4; ++k) {
    ra[k] = rows[k].a;
    rb[k] = rows[k].b;
  }
  store_rows(p + 4, i, rb);
  store_rows(p, i, ra);
}

template <typename V>
constexpr int32_t lane_count = sizeof(V) / sizeof(float);

// Runs a lane routine's body over the modules of a group: `body.template operator()<V>(m,
// lanes)` gets lane_count<V> modules, of which the first `lanes` are the group's (a pack of
// fewer repeats its first module in the missing lanes; such a padded lane computes exactly
// what lane 0 computes, and must write only where lane 0 writes, before lane 0 does: scatter
// and store_rows write the last lane first). With `Wide`, groups of more than four go eight
// at a time.
template <bool Wide, typename M, typename Body>
inline void for_each_lane_pack(M* const* modules, int32_t n, Body&& body) {
  int32_t at = 0;
  if constexpr (Wide) {
    for (; n - at > kLaneWidth; at += 2 * kLaneWidth) {
      M* pack[2 * kLaneWidth];
      for (int32_t j = 0; j < 2 * kLaneWidth; ++j) pack[j] = modules[at + j < n ? at + j : at];
      body.template operator()<Lanes8>(pack, n - at < 2 * kLaneWidth ? n - at : 2 * kLaneWidth);
    }
  }
  for (; at < n; at += kLaneWidth) {
    M* pack[kLaneWidth];
    for (int32_t j = 0; j < kLaneWidth; ++j) pack[j] = modules[at + j < n ? at + j : at];
    body.template operator()<Lanes4>(pack, n - at < kLaneWidth ? n - at : kLaneWidth);
  }
}
