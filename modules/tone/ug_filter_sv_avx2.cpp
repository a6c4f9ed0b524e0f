// The "SV Filter" lane routines with eight floats per vector (built with AVX2; see
// engine/lanes_avx2.h for what this file may call).
#include "engine/lanes_avx2.h"
#include "modules/tone/ug_filter_sv_lanes.h"

template <int Out, bool Modulated, bool Khz, bool ResonanceRuns>
void ug_filter_sv::processLanesWide(ug_base* const* modules, int32_t n, int32_t offset,
                                    int32_t count) {
  // Up to sixteen clones at a time: two chains of eight side by side, as the four-float
  // routine runs two chains of four (the recursion waits on its own latency).
  const int32_t done = for_each_wide_pack<16, true>(
      modules, n, [&]<typename V>(ug_base* const* pack, int32_t lanes) {
        processPack<V, Out, Modulated, Khz, ResonanceRuns>(pack, lanes, offset, count);
      });
  if (done < n)
    processLanes<Out, Modulated, Khz, ResonanceRuns>(modules + done, n - done, offset, count);
}

// The routines ug_filter_sv::useRoutine chooses from.
template void ug_filter_sv::processLanesWide<0, false, false, false>(ug_base* const*, int32_t,
                                                                     int32_t, int32_t);
template void ug_filter_sv::processLanesWide<0, true, false, false>(ug_base* const*, int32_t,
                                                                    int32_t, int32_t);
template void ug_filter_sv::processLanesWide<0, true, true, false>(ug_base* const*, int32_t,
                                                                   int32_t, int32_t);
template void ug_filter_sv::processLanesWide<1, false, false, false>(ug_base* const*, int32_t,
                                                                     int32_t, int32_t);
template void ug_filter_sv::processLanesWide<2, true, false, true>(ug_base* const*, int32_t,
                                                                   int32_t, int32_t);
template void ug_filter_sv::processLanesWide<2, true, true, true>(ug_base* const*, int32_t, int32_t,
                                                                  int32_t);
