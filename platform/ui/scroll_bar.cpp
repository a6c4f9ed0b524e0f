/*
 * Turns mouse input into scroll requests for the parent and draws the bar from its range, page and
 * position. Paint and hit testing both take the thumb from thumbRect, so what is drawn is what can
 * be grabbed. During a drag, posAt turns the pointer back into a position and send reports it;
 * pos_ changes only when the setters are called, so the thumb follows the pointer only if the
 * parent answers with setPos.
 */
#include "platform/ui/scroll_bar.h"

#include <algorithm>

#include "platform/ui/dc.h"

namespace ui {

ScrollBar::ScrollBar(Display& display, Window* parent, const Rect& rect, bool vertical)
    : Window(display, parent, rect), vertical_(vertical) {}

void ScrollBar::setRange(int32_t min, int32_t max) {
  min_ = min;
  // A maximum below the minimum is raised to it, which keeps the bounds of the clamp below in
  // order.
  max_ = std::max(min, max);
  pos_ = std::clamp(pos_, min_, limit());
  // Repaints even if the position stayed, because the thumb's size depends on the range too.
  invalidate();
}

void ScrollBar::setPage(int32_t page) {
  page_ = std::max(0, page);
  pos_ = std::clamp(pos_, min_, limit());
  invalidate();
}

void ScrollBar::setPos(int32_t pos) {
  pos = std::clamp(pos, min_, limit());
  if (pos == pos_) return;
  pos_ = pos;
  invalidate();
}

// The last position still shows a full page: with range 0 to 100 and page 25 the limit is 76, and
// 76 to 100 are 25 positions. A page larger than the range gives min_.
int32_t ScrollBar::limit() const { return std::max(min_, max_ - std::max(page_ - 1, 0)); }

void ScrollBar::enable(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  invalidate();
}

Rect ScrollBar::thumbRect() const {
  const int32_t track = length() - 2 * kScrollBarSize;
  const int32_t span = max_ - min_ + 1;
  // The track must hold the smallest thumb of 8 pixels, or the clamp of size below would have its
  // bounds reversed.
  if (!enabled_ || track < 8 || span <= 0) return {};
  // For a bar 200 long with range 0 to 100, page 25 and position 38: track 168, size 168 * 25 /
  // 101 = 41, room 127, travel 76, offset 63, so the thumb runs from 79 to 120. The products are
  // 64-bit so that large ranges don't overflow.
  int32_t size = page_ > 0 ? int32_t(int64_t(track) * page_ / span) : kScrollBarSize;
  size = std::clamp(size, 8, track);
  const int32_t room = track - size;
  const int32_t travel = limit() - min_;
  const int32_t offset = travel > 0 ? int32_t(int64_t(room) * (pos_ - min_) / travel) : 0;
  const int32_t start = kScrollBarSize + offset;
  const Rect c = clientRect();
  return vertical_ ? Rect{0, start, c.right, start + size} : Rect{start, 0, start + size, c.bottom};
}

// Takes the pixel where the thumb should start, not the pointer itself, so callers subtract grab_
// first. Pixels beyond the track clamp to its ends, giving min_ or limit().
int32_t ScrollBar::posAt(int32_t pixel) const {
  const Rect t = thumbRect();
  const int32_t size = vertical_ ? t.height() : t.width();
  const int32_t room = length() - 2 * kScrollBarSize - size;
  const int32_t travel = limit() - min_;
  if (room <= 0 || travel <= 0) return min_;
  const int32_t offset = std::clamp(pixel - kScrollBarSize, 0, room);
  return min_ + int32_t(int64_t(offset) * travel / room);
}

void ScrollBar::send(int32_t code, int32_t pos) {
  if (!parent()) return;
  Message m{vertical_ ? MessageType::VScroll : MessageType::HScroll, {}, code};
  m.pos = pos;
  m.other = this;
  parent()->onMessage(m);
}

bool ScrollBar::onMessage(const Message& m) {
  switch (m.type) {
    case MessageType::Paint: {
      DeviceContext& dc = *m.dc;
      const Rect c = clientRect();
      dc.fillSolidRect(c, sys_colour(COLOR_SCROLLBAR));
      const Colour face = sys_colour(COLOR_BTNFACE);
      const Colour arrow = sys_colour(enabled_ ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
      for (int32_t end = 0; end < 2; ++end) {
        const int32_t start = end == 0 ? 0 : length() - kScrollBarSize;
        const Rect b = vertical_ ? Rect{0, start, c.right, start + kScrollBarSize}
                                 : Rect{start, 0, start + kScrollBarSize, c.bottom};
        dc.fillSolidRect(b, face);
        dc.draw3dRect(b, sys_colour(COLOR_BTNHIGHLIGHT), sys_colour(COLOR_BTNSHADOW));
        // A small triangle pointing towards its end.
        const Point mid{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
        for (int32_t i = 0; i < 4; ++i) {
          // Row i is 2 * i + 1 pixels wide. At the first end d runs from -2 to 1, so the tip comes
          // first; at the other it runs from 1 to -2, which mirrors the triangle.
          const int32_t d = end == 0 ? i - 2 : 1 - i;
          const Rect line = vertical_ ? Rect{mid.x - i, mid.y + d, mid.x + i + 1, mid.y + d + 1}
                                      : Rect{mid.x + d, mid.y - i, mid.x + d + 1, mid.y + i + 1};
          dc.fillSolidRect(line, arrow);
        }
      }
      const Rect t = thumbRect();
      if (!t.empty()) {
        dc.fillSolidRect(t, face);
        dc.draw3dRect(t, sys_colour(COLOR_BTNHIGHLIGHT), sys_colour(COLOR_BTNSHADOW));
      }
      return true;
    }
    case MessageType::LButtonDown: {
      if (!enabled_) return true;
      const int32_t at = along(m.point);
      const Rect t = thumbRect();
      const int32_t thumbStart = vertical_ ? t.top : t.left;
      const int32_t thumbEnd = vertical_ ? t.bottom : t.right;
      if (at < kScrollBarSize) {
        send(SB_LINEUP, 0);
      } else if (at >= length() - kScrollBarSize) {
        send(SB_LINEDOWN, 0);
      } else if (!t.empty() && at >= thumbStart && at < thumbEnd) {
        dragging_ = true;
        // Remembers where the thumb was gripped so that it doesn't jump to put its start under the
        // pointer.
        grab_ = at - thumbStart;
        setCapture();
      } else {
        send(at < thumbStart ? SB_PAGEUP : SB_PAGEDOWN, 0);
      }
      return true;
    }
    case MessageType::MouseMove:
      if (dragging_) send(SB_THUMBTRACK, posAt(along(m.point) - grab_));
      return true;
    case MessageType::LButtonUp:
      if (dragging_) {
        // Cleared before the capture is released, so a resulting CaptureChanged has no drag left
        // to cancel. The final position goes out before SB_ENDSCROLL.
        dragging_ = false;
        releaseCapture();
        send(SB_THUMBPOSITION, posAt(along(m.point) - grab_));
      }
      send(SB_ENDSCROLL, 0);
      return true;
    case MessageType::CaptureChanged: dragging_ = false; return true;
    default: return false;
  }
}

}  // namespace ui
