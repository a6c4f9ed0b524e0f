#pragma once
// A self-drawn scroll bar: a child window with two arrow buttons, a track and a thumb. It keeps a
// range, a page and a position, and tells its parent window what the user asks for as HScroll or
// VScroll messages (code: an SB_* request; pos: the thumb position for SB_THUMBTRACK and
// SB_THUMBPOSITION; other: the bar), like the bars of a classic window do. It moves nothing
// itself: the parent decides and sets the position. Same thread rule as the display.

#include <cstdint>

#include "platform/ui/window.h"

namespace ui {

// The width of a vertical bar and the height of a horizontal one, in pixels.
inline constexpr int32_t kScrollBarSize = 16;

class ScrollBar : public Window {
 public:
  ScrollBar(Display& display, Window* parent, const Rect& rect, bool vertical);

  bool vertical() const { return vertical_; }
  // The range is min to max; the page is the part shown (0: no thumb sizing).
  void setRange(int32_t min, int32_t max);
  void setPage(int32_t page);
  void setPos(int32_t pos);
  int32_t min() const { return min_; }
  int32_t max() const { return max_; }
  int32_t page() const { return page_; }
  int32_t pos() const { return pos_; }
  // The largest position the thumb can take: max less the page plus one (never below min).
  int32_t limit() const;
  void enable(bool on);
  bool enabled() const { return enabled_; }

  bool onMessage(const Message& m) override;

 private:
  // The thumb's rectangle in client coordinates (empty when disabled or no room).
  Rect thumbRect() const;
  int32_t length() const { return vertical_ ? clientRect().height() : clientRect().width(); }
  int32_t along(Point p) const { return vertical_ ? p.y : p.x; }
  void send(int32_t code, int32_t pos);
  int32_t posAt(int32_t pixel) const;

  bool vertical_;
  int32_t min_ = 0, max_ = 100, page_ = 0, pos_ = 0;
  bool enabled_ = true;
  bool dragging_ = false;
  int32_t grab_ = 0;  // pointer offset within the thumb while dragging
};

}  // namespace ui
