/*
 * Keeps one borrowed bridge pointer for the process, null until set.
 */
#include "core/dsp_bridge.h"

namespace {
DspBridge* g_bridge = nullptr;
}  // namespace

void set_dsp_bridge(DspBridge* bridge) { g_bridge = bridge; }
DspBridge* dsp_bridge() { return g_bridge; }
