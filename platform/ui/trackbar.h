#pragma once
// A vertical trackbar: a thumb that slides along a channel between a minimum (at the top) and a
// maximum (at the bottom), with tick marks at a chosen interval. The user drags the thumb,
// clicks the channel to move a page, or uses Up, Down, Page Up, Page Down, Home and End; each
// move reaches the owner through onScroll with a scroll code (SB_LINEUP, SB_LINEDOWN,
// SB_PAGEUP, SB_PAGEDOWN, SB_THUMBTRACK while dragging, SB_THUMBPOSITION at the drop, SB_TOP,
// SB_BOTTOM, then SB_ENDSCROLL) after the position changed. setPos does not notify. Same thread
// rule as the display.

#include <cstdint>

#include "platform/ui/window.h"

namespace ui {

class Trackbar : public Window {
 public:
  static constexpr int32_t kThumbLength = 10;

  Trackbar(Display& display, Window* parent, const Rect& rect);

  void setRange(int32_t min, int32_t max, bool redraw = true);
  int32_t rangeMin() const { return min_; }
  int32_t rangeMax() const { return max_; }
  // Clamped to the range.
  void setPos(int32_t pos, bool redraw = true);
  int32_t pos() const { return pos_; }
  // A tick every n steps (0: none besides the ends).
  void setTickFreq(int32_t n);
  void setPageSize(int32_t n) { page_ = n > 0 ? n : 1; }
  // The thumb's rectangle and the client y of a position's thumb centre.
  Rect thumbRect() const;
  int32_t yOfPos(int32_t pos) const;

  bool onMessage(const Message& m) override;

 protected:
  virtual void onScroll(int32_t code, int32_t pos) {}

 private:
  int32_t posAtY(int32_t y) const;
  void moveTo(int32_t pos, int32_t code);
  void paint(DeviceContext& dc);

  int32_t min_ = 0, max_ = 100, pos_ = 0;
  int32_t tickFreq_ = 1;
  int32_t page_ = 20;
  bool dragging_ = false;
  int32_t grab_ = 0;
};

}  // namespace ui
