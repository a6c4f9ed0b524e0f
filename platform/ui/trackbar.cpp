/*
 * Maps positions to pixels and back for a vertical slider. yOfPos places the thumb and the ticks,
 * and posAtY reverses it for drags. User input goes through moveTo, which stores the position,
 * repaints and then calls onScroll, so a handler already sees the new value; setPos and setRange
 * change it silently.
 */
#include "platform/ui/trackbar.h"

#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/push_button.h"

namespace ui {

namespace {
constexpr int32_t kEnd = 8;  // room above and below the channel: half a thumb and a margin
}

Trackbar::Trackbar(Display& display, Window* parent, const Rect& rect)
    : Window(display, parent, rect) {}

void Trackbar::setRange(int32_t min, int32_t max, bool redraw) {
  min_ = min;
  max_ = std::max(min, max);
  // A narrower range can move the position, and the owner isn't told.
  pos_ = std::clamp(pos_, min_, max_);
  if (redraw) invalidate();
}

void Trackbar::setPos(int32_t pos, bool redraw) {
  pos = std::clamp(pos, min_, max_);
  if (pos == pos_) return;
  pos_ = pos;
  if (redraw) invalidate();
}

void Trackbar::setTickFreq(int32_t n) {
  tickFreq_ = std::max(0, n);
  invalidate();
}

int32_t Trackbar::yOfPos(int32_t pos) const {
  const int32_t len = std::max(0, clientRect().height() - 2 * kEnd);
  const int32_t span = max_ - min_;
  if (span <= 0) return kEnd;
  // With a client height of 216 the usable length is 200, so in a range of 0 to 100 position 25
  // lies at 8 + 200 * 25 / 100 = 58. The product is 64-bit to keep large ranges from overflowing.
  return kEnd + int32_t(int64_t(len) * (std::clamp(pos, min_, max_) - min_) / span);
}

int32_t Trackbar::posAtY(int32_t y) const {
  const int32_t len = clientRect().height() - 2 * kEnd;
  const int32_t span = max_ - min_;
  // Without length or span there is nothing to divide by, so the minimum stands for every y.
  if (len <= 0 || span <= 0) return min_;
  const int32_t off = std::clamp(y - kEnd, 0, len);
  // Rounded to the nearest position.
  return min_ + int32_t((int64_t(off) * span + len / 2) / len);
}

Rect Trackbar::thumbRect() const {
  const Rect c = clientRect();
  const int32_t y = yOfPos(pos_);
  const int32_t w = std::min(c.width() - 8, 20);
  // The thumb sits 2 pixels left of centre to leave room for the ticks. In a client 40 wide it
  // spans 8 to 28 and the ticks start at 30.
  const int32_t left = (c.width() - w) / 2 - 2;
  return {left, y - kThumbLength / 2, left + w, y + kThumbLength / 2};
}

void Trackbar::moveTo(int32_t pos, int32_t code) {
  pos = std::clamp(pos, min_, max_);
  if (pos != pos_) {
    pos_ = pos;
    invalidate();
  }
  // Called even when the clamp left the position unchanged, so a page click or key at the end of
  // the range still reports its code.
  onScroll(code, pos_);
}

bool Trackbar::onMessage(const Message& m) {
  switch (m.type) {
    case MessageType::Paint: paint(*m.dc); return true;
    case MessageType::LButtonDown: {
      setFocus();
      const Rect t = thumbRect();
      // The grab area is 2 pixels wider than the thumb on both sides. A press further out at the
      // thumb's own height does nothing.
      if (t.inflate(2, 0).contains(m.point)) {
        dragging_ = true;
        // Measured from the thumb's centre, because posAtY expects a centre.
        grab_ = m.point.y - yOfPos(pos_);
        setCapture();
      } else if (m.point.y < t.top) {
        moveTo(pos_ - page_, SB_PAGEUP);
        onScroll(SB_ENDSCROLL, pos_);
      } else if (m.point.y >= t.bottom) {
        moveTo(pos_ + page_, SB_PAGEDOWN);
        onScroll(SB_ENDSCROLL, pos_);
      }
      return true;
    }
    case MessageType::MouseMove:
      if (dragging_) moveTo(posAtY(m.point.y - grab_), SB_THUMBTRACK);
      return true;
    case MessageType::LButtonUp:
      if (!dragging_) return true;
      // The drag ends before the capture is released, and the drop is reported before
      // SB_ENDSCROLL.
      dragging_ = false;
      releaseCapture();
      moveTo(posAtY(m.point.y - grab_), SB_THUMBPOSITION);
      onScroll(SB_ENDSCROLL, pos_);
      return true;
    case MessageType::CaptureChanged:
      // A change that names this bar itself doesn't end the drag.
      if (m.other != this) dragging_ = false;
      return true;
    case MessageType::KeyDown: {
      int32_t code = -1, to = pos_;
      switch (m.code) {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP, to = pos_ - 1; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN, to = pos_ + 1; break;
        case VK_PRIOR: code = SB_PAGEUP, to = pos_ - page_; break;
        case VK_NEXT: code = SB_PAGEDOWN, to = pos_ + page_; break;
        case VK_HOME: code = SB_TOP, to = min_; break;
        case VK_END: code = SB_BOTTOM, to = max_; break;
        default: return true;
      }
      moveTo(to, code);
      return true;
    }
    case MessageType::KeyUp:
      // These key codes are contiguous and cover the paging, Home, End and arrow keys handled
      // above. Reporting the end on release gives a held, repeating key one SB_ENDSCROLL rather
      // than one per move.
      if (m.code >= VK_PRIOR && m.code <= VK_DOWN) onScroll(SB_ENDSCROLL, pos_);
      return true;
    case MessageType::SetFocus:
    case MessageType::KillFocus: invalidate(); return true;
    default: return false;
  }
}

void Trackbar::paint(DeviceContext& dc) {
  const Rect c = clientRect();
  dc.fillSolidRect(c, sys_colour(COLOR_BTNFACE));
  const Rect t = thumbRect();
  const int32_t cx = (t.left + t.right) / 2;
  // The channel, sunken.
  const Rect channel{cx - 2, kEnd - 2, cx + 2, c.height() - kEnd + 2};
  dc.fillSolidRect(channel, sys_colour(COLOR_WINDOW));
  dc.draw3dRect(channel, sys_colour(COLOR_BTNSHADOW), sys_colour(COLOR_BTNHIGHLIGHT));
  // Ticks on the right: the ends, and every tickFreq steps between.
  const Colour tick = sys_colour(COLOR_BTNTEXT);
  const int32_t tx = t.right + 2;
  auto drawTick = [&](int32_t p, int32_t len) {
    const int32_t y = yOfPos(p);
    dc.fillSolidRect({tx, y, tx + len, y + 1}, tick);
  };
  drawTick(min_, 4);
  drawTick(max_, 4);
  // Both ends are already drawn with longer marks, so this starts one step in and stops short of
  // the maximum: 0 to 100 by 20 adds 20, 40, 60 and 80. The check on tickFreq_ also keeps the loop
  // from running forever at 0.
  if (tickFreq_ > 0)
    for (int32_t p = min_ + tickFreq_; p < max_; p += tickFreq_) drawTick(p, 3);
  draw_button_face(dc, t, dragging_);
  if (hasFocus()) draw_focus_rect(dc, c);
}

}  // namespace ui
