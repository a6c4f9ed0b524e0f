/*
 * Holds the one process-wide bridge pointer, atomically and without owning it.
 */
#include "core/panel_bridge.h"

#include <atomic>

namespace {
std::atomic<PanelBridge*> g_bridge{nullptr};
}

void set_panel_bridge(PanelBridge* bridge) { g_bridge.store(bridge); }
PanelBridge* panel_bridge() { return g_bridge.load(); }
