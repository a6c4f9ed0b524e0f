#pragma once
// The handle map of a panel: for each module built into the panel (by its message handle), the
// panel object that holds its GUI pins. Every top-level view keeps one; building a container's
// contents fills a fresh map, adds it to the top-level one and wires the new pins with both.
// GUI thread only.

#include <cstdint>
#include <map>

class HasGuiPins;

class PanelHandleMap : public std::map<int32_t, HasGuiPins*> {};
