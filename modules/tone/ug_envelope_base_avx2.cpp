// The envelopes' ramp lanes with eight floats per vector (built with AVX2; see
// engine/lanes_avx2.h for what this file may call).
#include "engine/lanes_avx2.h"
#include "modules/tone/ug_envelope_base_lanes.h"

void ug_envelope_base::rampLanesWide(ug_base* const* ramps, int32_t n, int32_t offset,
                                     int32_t count) {
  const int32_t done =
      for_each_wide_pack<8>(ramps, n, [&]<typename V>(ug_base* const* pack, int32_t lanes) {
        rampPack<V>(pack, lanes, offset, count);
      });
  if (done < n) rampLanes(ramps + done, n - done, offset, count);
}

void ug_envelope_base::rampHeldWide(RampSlot& s, int32_t offset, int32_t count) {
  int32_t at = 0;
  for (; s.width - at > 4; at += 8) rampHeld<Wide8>(s, at, offset, count);
  if (at < s.width) rampHeldFrom(s, at, offset, count);
}
