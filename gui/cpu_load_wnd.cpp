/*
 * Holds a load figure and paints it as a coloured bar when the window gets a paint message.
 */
#include "gui/cpu_load_wnd.h"

#include <algorithm>

#include "platform/ui/dc.h"

void CMyCpuLoadWnd::SetLoad(float load) {
  // Above 100 the colour sums would wrap round their bytes; NaN shows as 0.
  const float held = load > 0.0f ? std::min(load, 100.0f) : 0.0f;
  if (held == load_) return;
  load_ = held;
  invalidate();
}

bool CMyCpuLoadWnd::onMessage(const ui::Message& m) {
  if (m.type != ui::MessageType::Paint) return false;
  ui::DeviceContext& dc = *m.dc;
  dc.fillSolidRect(clientRect(), ui::sys_colour(ui::COLOR_BTNFACE));
  // At load 40 the bar ends at 40 in red 195, green 175, and black starts at 41; at load 100 red
  // is 255 and green 55.
  const int32_t whole = int32_t(load_);
  const auto red = uint8_t(int32_t(load_ + 155.0f) & 0xFF);
  const auto green = uint8_t(int32_t(255.0f - 2.0f * load_) & 0xFF);
  dc.fillSolidRect({0, 7, whole, 15}, ui::rgb(red, green, 0));
  if (whole + 1 < 100) dc.fillSolidRect({whole + 1, 7, 100, 15}, ui::rgb(0, 0, 0));
  return true;
}
