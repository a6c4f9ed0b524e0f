/*
 * Spreads labels by remembering each rectangle drawn or reserved and testing every new one against
 * that list. A request is first pushed inside the bounds, then tested, and drawn and recorded only
 * if it passes, so earlier calls win over later ones.
 */
#include "gui_modules/axis_labels.h"

#include <algorithm>

#include "platform/ui/dc.h"

AxisLabels::AxisLabels(ui::DeviceContext& dc, const ui::Rect& bounds, int32_t gap)
    : dc_(dc), bounds_(bounds), gap_(gap) {}

ui::Size AxisLabels::extent(CStringView text) const { return dc_.textExtent(text); }

ui::Rect AxisLabels::inside(CStringView text, int32_t x, int32_t y) const {
  const ui::Size e = extent(text);
  // The left limit is applied last: a text wider than the bounds starts at the left edge and
  // overruns the right one, and isFree then refuses it.
  x = std::max(bounds_.left, std::min(x, bounds_.right - e.cx));
  y = std::max(bounds_.top, std::min(y, bounds_.bottom - e.cy));
  return {x, y, x + e.cx, y + e.cy};
}

bool AxisLabels::isFree(const ui::Rect& r) const {
  if (r.empty() || r.left < bounds_.left || r.top < bounds_.top || r.right > bounds_.right ||
      r.bottom > bounds_.bottom)
    return false;
  const ui::Rect around = r.inflate(gap_, gap_);
  return std::none_of(taken_.begin(), taken_.end(),
                      [&](const ui::Rect& t) { return t.intersects(around); });
}

ui::Rect AxisLabels::place(CStringView text, int32_t x, int32_t y) {
  return placeNear(text, x, y, 0);
}

ui::Rect AxisLabels::placeNear(CStringView text, int32_t x, int32_t y, int32_t slack) {
  const ui::Rect wanted = inside(text, x, y);
  for (int32_t d = 0; d <= slack; ++d) {
    // Below is tried before above: y 50 with slack 2 tries 50, 51, 49, 52, 48.
    for (const int32_t dy : {d, -d}) {
      const ui::Rect r = wanted.offset(0, dy);
      if (!isFree(r)) continue;
      const uint32_t oldAlign = dc_.setTextAlign(ui::TA_LEFT | ui::TA_TOP);
      dc_.textOut(r.left, r.top, text);
      dc_.setTextAlign(oldAlign);
      taken_.push_back(r);
      return r;
    }
  }
  return {};
}
