#pragma once
// Float-to-integer conversions for inner loops. The engine never changes the floating-point
// environment (rounding mode, control word); each conversion says how it rounds instead.

#include <cmath>
#include <cstdint>

// Rounds toward zero (what a plain cast does); values outside the int32 range saturate.
inline int32_t truncate_to_int(float x) {
  if (!(x > -2147483648.0f)) return x != x ? 0 : INT32_MIN;
  if (x >= 2147483648.0f) return INT32_MAX;
  return static_cast<int32_t>(x);
}

// Rounds toward minus infinity; values outside the int32 range saturate.
inline int32_t floor_to_int(float x) {
  const int32_t t = truncate_to_int(x);
  return (t != INT32_MIN && static_cast<float>(t) > x) ? t - 1 : t;
}
