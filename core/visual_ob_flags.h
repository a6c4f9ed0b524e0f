#pragma once
// The flags of a panel object (CVisualOb::SetFlag, gui/visual_ob.h): how it sizes and lays out
// in its parent, what it takes from the mouse and keyboard, where its hint and context menu come
// from. Document objects of this layer set them through the panel bridge (core/panel_bridge.h).

#include <cstdint>

enum VisualObFlags : uint32_t {
  VO_SELECTED = 0x1,
  VO_SIZABLE_X = 0x2,
  VO_CENTRE_X = 0x4,
  VO_OPEN = 0x8,
  VO_FILL_X = 0x10,
  VO_SIZABLE_Y = 0x20,
  VO_READ_ONLY = 0x40,
  VO_KEPT_0x80 = 0x80,  // set by several controls; nothing reads it
  VO_OWNED = 0x100,
  VO_MOVABLE = 0x200,
  VO_REPAINT_ON_SELECT = 0x400,
  VO_FILL_Y = 0x800,
  VO_NO_HIT = 0x1000,
  VO_MENU_TO_PARENT = 0x2000,
  VO_TOOLTIP = 0x4000,
  VO_KEPT_0x8000 = 0x8000,  // set by the image controls; nothing reads it
  VO_FOCUSABLE = 0x10000,
  VO_REPAINT_ON_RESIZE = 0x40000,
  VO_HINT_FROM_PARENT = 0x80000,
  VO_ROOT = 0x100000,
  VO_SIZE_FOLLOWS_CHILD = 0x200000,
};

// What every sub-control (list entry, pop-up menu, text entry, file dialog) sets at
// construction: sizable and filling both ways, owned by its parent, keyboard focus and a tool
// tip.
inline constexpr uint32_t kSubControlFlags = VO_SIZABLE_X | VO_SIZABLE_Y | VO_FILL_X | VO_FILL_Y |
                                             VO_OWNED | VO_KEPT_0x80 | VO_TOOLTIP | VO_FOCUSABLE;
static_assert(kSubControlFlags == 0x149B2);
