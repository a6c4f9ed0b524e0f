#pragma once
// The 8-tap interpolation of sampled sound, shared by the WAV players and the SoundFont modules.
// The table is the engine's shared "Sine-C Interpolation" table (ug_base::getSincTable): 33 rows
// of 8 taps for the samples at -3 to +4 around the current one, row r for the fraction r/32.
// A playback phase is 8.24 fixed point: its top 5 fraction bits choose the row, the remaining
// 19 bits blend that row with the next. Any thread; no state.

#include <cstdint>

// Half the interpolated value at `fraction` (the low 24 bits of the phase) past the sample at
// `v`; `stride` values lie between one frame and the next (the channel count). Reads v[-3 *
// stride] to v[4 * stride]. At fraction 0 the result is exactly v[0] / 2.
inline float sinc_interpolate_half(const float* table, const float* v, int32_t stride,
                                   uint32_t fraction) {
  const uint32_t row = fraction >> 19;
  const uint32_t weight = fraction & 0x7FFFF;
  const float* a = table + 8 * row;
  const float* b = a + 8;
  const float* s = v - 3 * stride;
  float sumA = 0.0f, sumB = 0.0f;
  for (int k = 0; k < 8; ++k) {
    sumA += a[k] * s[k * stride];
    sumB += b[k] * s[k * stride];
  }
  return (static_cast<float>(0x80000 - weight) * sumA + static_cast<float>(weight) * sumB) *
         (1.0f / 1048576.0f);
}

// The interpolated value of 16-bit sample words at `fraction` past the word at `x`, scaled by
// 2^-17 (a full-scale word gives about 0.25): the row sums A (row r) and B (row r + 1) in single
// precision, blended as ((2^19 - w) A + w B) 2^-36. Reads x[-3] to x[4]; at fraction 0 the
// result is exactly x[0] 2^-17.
inline float sinc_interpolate_words(const float* table, const int16_t* x, uint32_t fraction) {
  const uint32_t row = fraction >> 19;
  const uint32_t weight = fraction & 0x7FFFF;
  const float* a = table + 8 * row;
  const float* b = a + 8;
  const int16_t* s = x - 3;
  float sumA = 0.0f, sumB = 0.0f;
  for (int k = 0; k < 8; ++k) {
    const auto v = static_cast<float>(s[k]);
    sumA += a[k] * v;
    sumB += b[k] * v;
  }
  return (static_cast<float>(0x80000 - weight) * sumA + static_cast<float>(weight) * sumB) *
         (1.0f / 68719476736.0f);
}
