#pragma once
// The envelopes' ramp for packs of clones side by side: included by ug_envelope_base.cpp
// (four-float lanes) and ug_envelope_base_avx2.cpp (eight-float lanes). rampPack touches only
// the clones' fields and templates over the lane type (see engine/lanes_avx2.h). Audio thread.

#include <cstdint>

#include "modules/tone/ug_envelope_base.h"

namespace envelope_lanes {

// Samples 0 to count - 1 of out[j] take lane j of v + step, v + 2 * step, ...; v is left at
// the last.
template <typename V>
inline void ramp_rows(float* const* out, V& v, V step, int32_t count) {
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    V rows[4];
    for (int32_t k = 0; k < 4; ++k) {
      v = v + step;
      rows[k] = v;
    }
    store_rows(out, i, rows);
  }
  for (; i < count; ++i) {
    v = v + step;
    v.scatter(out, i);
  }
}

}  // namespace envelope_lanes

template <typename V>
void ug_envelope_base::rampPack(ug_base* const* pack, int32_t lanes, int32_t offset,
                                int32_t count) {
  constexpr int32_t W = lane_count<V>;
  float* out[W];
  float value[W], step[W];
  for (int32_t j = 0; j < W; ++j) {
    auto* e = static_cast<ug_envelope_base*>(pack[j]);
    out[j] = e->outBuffer + offset;
    value[j] = e->rampValue;
    step[j] = e->rampStep;
  }
  V v = V::of(value);
  envelope_lanes::ramp_rows(out, v, V::of(step), count);
  v.to(value);
  for (int32_t j = 0; j < lanes; ++j) {
    auto* e = static_cast<ug_envelope_base*>(pack[j]);
    e->samplesLeft -= count;
    e->envLevel += static_cast<float>(count) * e->levelStep;
    e->rampValue = value[j];
    e->position += static_cast<uint32_t>(count);
  }
}

template <typename V>
void ug_envelope_base::rampHeld(RampSlot& s, int32_t at, int32_t offset, int32_t count) {
  constexpr int32_t W = lane_count<V>;
  // A local copy: the stores cannot reach it, so the loop keeps the pointers in registers.
  float* out[W];
  for (int32_t j = 0; j < W; ++j) out[j] = s.out[at + j] + offset;
  V v = V::of(s.value + at);
  envelope_lanes::ramp_rows(out, v, V::of(s.step + at), count);
  v.to(s.value + at);
  // envLevel += count * levelStep, as rampPack leaves it.
  const V level =
      V::of(s.level + at) + V::splat(static_cast<float>(count)) * V::of(s.levelStep + at);
  level.to(s.level + at);
}
