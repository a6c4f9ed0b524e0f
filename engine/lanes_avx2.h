#pragma once
// Eight voices in one AVX2 vector: `Wide8` and `Wide16` (two of them) take the operations and
// helpers of engine/lanes.h's Lanes4, lane by lane, with the same single-precision results.
// Only for the files that hold a module's wide lane routines (`<module>_avx2.cpp`, which the
// build compiles with AVX2, without fused multiply-adds and without contraction); the driver
// runs those routines only on a processor that has AVX2 (TwAudioMaster::laneWidth()).
//
// Everything here is in an unnamed namespace, and so is every instance of a template made with
// these types: no function compiled with AVX2 may be shared with the rest of the library, where
// the linker could keep the AVX2 copy of an inline function for callers on any processor. A
// wide file calls only these, templates over the lane type, and functions defined in ordinary
// files. Built without AVX2 (another processor), the types are lanes.h's pairs of Lanes4 and
// the wide routines are never chosen. Audio thread.

#include <cstdint>

#include "engine/lanes.h"

#if defined(__AVX2__)
#if defined(__FMA__)
#error "wide lane files are built without fused multiply-adds (-mno-fma)"
#endif
#include <immintrin.h>
#endif

namespace {

#if defined(__AVX2__)

struct Wide8 {
  __m256 v;

  static Wide8 splat(float x) { return {_mm256_set1_ps(x)}; }
  static Wide8 of(const float* x) { return {_mm256_loadu_ps(x)}; }
  static Wide8 gather(const float* const* p, int32_t i) {
    return {_mm256_setr_ps(p[0][i], p[1][i], p[2][i], p[3][i], p[4][i], p[5][i], p[6][i], p[7][i])};
  }
  void to(float* x) const { _mm256_storeu_ps(x, v); }
  // The last lane first, as Lanes4::scatter.
  void scatter(float* const* p, int32_t i) const {
    alignas(32) float x[8];
    _mm256_store_ps(x, v);
    for (int32_t j = 7; j >= 0; --j) p[j][i] = x[j];
  }
};

inline Wide8 operator+(Wide8 a, Wide8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline Wide8 operator-(Wide8 a, Wide8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline Wide8 operator*(Wide8 a, Wide8 b) { return {_mm256_mul_ps(a.v, b.v)}; }

inline Wide8 select_greater(Wide8 a, Wide8 b, Wide8 x, Wide8 y) {
  const __m256 m = _mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ);  // false for NaN
  return {_mm256_or_ps(_mm256_and_ps(m, x.v), _mm256_andnot_ps(m, y.v))};
}
inline Wide8 zero_if_signs_differ(Wide8 a, Wide8 b) {
  const __m256i d = _mm256_srai_epi32(_mm256_castps_si256(_mm256_xor_ps(a.v, b.v)), 31);
  return {_mm256_andnot_ps(_mm256_castsi256_ps(d), a.v)};
}

// Four samples of eight lanes: two 4 x 4 transposes, lanes 0-3 in the low half.
inline void load_rows(const float* const* p, int32_t i, Wide8 rows[4]) {
  __m128 a = _mm_loadu_ps(p[0] + i), b = _mm_loadu_ps(p[1] + i);
  __m128 c = _mm_loadu_ps(p[2] + i), d = _mm_loadu_ps(p[3] + i);
  __m128 e = _mm_loadu_ps(p[4] + i), f = _mm_loadu_ps(p[5] + i);
  __m128 g = _mm_loadu_ps(p[6] + i), h = _mm_loadu_ps(p[7] + i);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  _MM_TRANSPOSE4_PS(e, f, g, h);
  rows[0].v = _mm256_insertf128_ps(_mm256_castps128_ps256(a), e, 1);
  rows[1].v = _mm256_insertf128_ps(_mm256_castps128_ps256(b), f, 1);
  rows[2].v = _mm256_insertf128_ps(_mm256_castps128_ps256(c), g, 1);
  rows[3].v = _mm256_insertf128_ps(_mm256_castps128_ps256(d), h, 1);
}
// The reverse of load_rows (the last lane first).
inline void store_rows(float* const* p, int32_t i, const Wide8 rows[4]) {
  __m128 a = _mm256_castps256_ps128(rows[0].v), e = _mm256_extractf128_ps(rows[0].v, 1);
  __m128 b = _mm256_castps256_ps128(rows[1].v), f = _mm256_extractf128_ps(rows[1].v, 1);
  __m128 c = _mm256_castps256_ps128(rows[2].v), g = _mm256_extractf128_ps(rows[2].v, 1);
  __m128 d = _mm256_castps256_ps128(rows[3].v), h = _mm256_extractf128_ps(rows[3].v, 1);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  _MM_TRANSPOSE4_PS(e, f, g, h);
  _mm_storeu_ps(p[7] + i, h);
  _mm_storeu_ps(p[6] + i, g);
  _mm_storeu_ps(p[5] + i, f);
  _mm_storeu_ps(p[4] + i, e);
  _mm_storeu_ps(p[3] + i, d);
  _mm_storeu_ps(p[2] + i, c);
  _mm_storeu_ps(p[1] + i, b);
  _mm_storeu_ps(p[0] + i, a);
}

#else

// Not an x86 build with AVX2: never chosen, kept buildable.
using Wide8 = Lanes8;

#endif

using Wide16 = LanePair<Wide8>;

// Runs `body` as for_each_lane_pack<MaxLanes> does, over packs of Wide16 (when MaxLanes is
// 16) and Wide8 while more than four modules are left; returns how many modules ran. The
// caller runs the rest with its four-lane routine. `InPlace` as for for_each_lane_pack.
template <int32_t MaxLanes, bool InPlace = false, typename M, typename Body>
inline int32_t for_each_wide_pack(M* const* modules, int32_t n, Body&& body) {
  static_assert(MaxLanes == 8 || MaxLanes == 16);
  int32_t at = 0;
  if constexpr (MaxLanes >= 16) at = tw_lanes::run_packs<Wide16, InPlace>(modules, n, at, 8, body);
  at = tw_lanes::run_packs<Wide8, InPlace>(modules, n, at, 4, body);
  return at < n ? at : n;
}

}  // namespace
