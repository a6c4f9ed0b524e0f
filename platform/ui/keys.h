#pragma once
// Key codes, mouse-key flags and key-message flags of the window layer. The panel code was
// written against the classic virtual-key numbering, so the codes keep those values; a back end
// translates its own key symbols into them.

#include <cstdint>

namespace ui {

// Virtual keys.
enum VirtualKey : int32_t {
  VK_LBUTTON = 0x01,
  VK_RBUTTON = 0x02,
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_SHIFT = 0x10,
  VK_CONTROL = 0x11,
  VK_MENU = 0x12,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
  VK_PRIOR = 0x21,
  VK_NEXT = 0x22,
  VK_END = 0x23,
  VK_HOME = 0x24,
  VK_LEFT = 0x25,
  VK_UP = 0x26,
  VK_RIGHT = 0x27,
  VK_DOWN = 0x28,
  VK_INSERT = 0x2D,
  VK_DELETE = 0x2E,
  VK_F1 = 0x70,  // F1 to F12 follow in order
  VK_F2 = 0x71,
  VK_F3 = 0x72,
  VK_F4 = 0x73,
  VK_F5 = 0x74,
  VK_F6 = 0x75,
  VK_F7 = 0x76,
  VK_F8 = 0x77,
  VK_F9 = 0x78,
  VK_F10 = 0x79,
  VK_F11 = 0x7A,
  VK_F12 = 0x7B,
};

// Mouse-message key flags (the buttons and modifiers held during a mouse message).
enum MouseKeyFlags : uint32_t {
  MK_LBUTTON = 0x1,
  MK_RBUTTON = 0x2,
  MK_SHIFT = 0x4,
  MK_CONTROL = 0x8,
};

// Key-message flags: the previous key state (set on an auto-repeated key down and on every key
// up) and the transition state (set on key up).
inline constexpr uint32_t KF_REPEAT = 0x4000;
inline constexpr uint32_t KF_UP = 0x8000;

// One notch of the mouse wheel.
inline constexpr int32_t WHEEL_DELTA = 120;

}  // namespace ui
