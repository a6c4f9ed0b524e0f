// The "Moog Filter" lane routines with eight floats per vector (built with AVX2; see
// engine/lanes_avx2.h for what this file may call).
#include "engine/lanes_avx2.h"
#include "modules/tone/ug_filter_biquad_lanes.h"

template <int Mode>
void ug_filter_biquad::processLanesWide(ug_base* const* modules, int32_t n, int32_t offset,
                                        int32_t count) {
  const int32_t done = for_each_wide_pack<moog_lanes::kPackLanes, true>(
      modules, n, [&]<typename V>(ug_base* const* pack, int32_t lanes) {
        processPack<V, Mode>(pack, lanes, offset, count);
      });
  if (done < n) processLanes<Mode>(modules + done, n - done, offset, count);
}

// The routines ug_filter_biquad::useRoutine chooses from.
template void ug_filter_biquad::processLanesWide<0>(ug_base* const*, int32_t, int32_t, int32_t);
template void ug_filter_biquad::processLanesWide<1>(ug_base* const*, int32_t, int32_t, int32_t);
template void ug_filter_biquad::processLanesWide<2>(ug_base* const*, int32_t, int32_t, int32_t);
