/*
 * Shows a child object through a window with two scroll bars. FrameWindow receives the window
 * messages and hands them to the decorator, which routes them to panel objects. UpdateScrollBars
 * derives the bar ranges and the client area from the content and frame sizes; ScrollBy and Wheel
 * limit each step by those ranges, and SetScrollPosition applies it, repaints and informs the
 * child. Auto-scroll works by a timer that replays the last pointer position, while the scrolling
 * itself happens in TakeScrollDelta.
 */
#include "gui/scroll_decorator.h"

#include <algorithm>

#include "gui/panel_lock.h"
#include "platform/ui/dc.h"

class ScrollDecorator::FrameWindow : public ui::Window {
 public:
  FrameWindow(ScrollDecorator& frame, ui::Display& d, ui::Window* parent, const ui::Rect& r)
      : ui::Window(d, parent, r), frame_(frame) {}

  bool onMessage(const ui::Message& m) override {
    using T = ui::MessageType;
    // Entered before any panel object is touched and held until the message has been handled.
    PanelScope scope;
    frame_.RelayToolTipMessage(m);
    switch (m.type) {
      case T::Paint: {
        ui::Point s = frame_.scroll_;
        // Shifts the drawing so that content at y = 200 appears at the top when scroll_.y is 200;
        // the shift is undone after painting.
        m.dc->offsetViewportOrigin(-s.x, -s.y);
        frame_.HandlePaint(*m.dc);
        m.dc->offsetViewportOrigin(s.x, s.y);
        return true;
      }
      case T::LButtonDown: {
        frame_.lastPointer_ = m.point;
        if (!hasFocus()) setFocus();
        uint8_t found = 0;
        // Offers the press to the object hit, then to its ancestors, until one wants the mouse;
        // the frame itself is left out.
        for (CVisualOb* o = frame_.ObjectAtPoint(m.point, &found); o && o != &frame_;
             o = o->GetParent()) {
          if (!o->WantsMouse()) continue;
          // Window to content coordinates: a press at (10, 20) with a scroll of (0, 100) is at
          // (10, 120) in the content.
          ui::Point local = m.point + frame_.scroll_;
          frame_.MapPointTo(o, local);
          o->OnPanelLButtonDown(m.keyFlags, local.x, local.y);
          break;
        }
        return true;
      }
      case T::LButtonUp:
        // Stopped first, so that no further tick replays a move after the button is up.
        frame_.StopAutoScroll();
        frame_.HandleLButtonUp(m.keyFlags, m.point.x, m.point.y);
        return true;
      case T::MouseMove:
        frame_.lastPointer_ = m.point;
        frame_.HandleMouseMove(m.keyFlags, m.point.x, m.point.y);
        return true;
      case T::Char: {
        CVisualOb* focus = GetFocusObject();
        // A space is not delivered as a character, though its key-down is still relayed.
        if (m.code != ' ' && focus && focus != &frame_)
          focus->OnPanelChar(m.code, m.repeat, m.keyFlags);
        return true;
      }
      case T::KeyDown: frame_.RelayKeyDown(m.code, m.repeat, m.keyFlags); return true;
      case T::KeyUp: {
        CVisualOb* focus = GetFocusObject();
        (focus && focus != &frame_ ? focus : &frame_)->OnPanelKeyUp(m.code, m.repeat, m.keyFlags);
        return true;
      }
      case T::ContextMenu: {
        // While an object holds the mouse, the request is consumed without opening a menu.
        if (GetMouseCaptor()) return true;
        ui::Point client = screenToClient(m.point);
        return frame_.HandleContextMenu(m.point.x, m.point.y, client.x, client.y);
      }
      case T::Command: frame_.HandleCommand(m.code); return true;
      case T::Timer:
        if (m.code == kAutoScrollTimer) frame_.OnTimer();
        return true;
      case T::HScroll: frame_.ScrollBy(0, m.code, m.pos); return true;
      case T::VScroll: frame_.ScrollBy(1, m.code, m.pos); return true;
      case T::MouseWheel: frame_.Wheel(m.code); return true;
      case T::KillFocus: frame_.HandleKillFocus(); return true;
      default: return false;
    }
  }

 private:
  ScrollDecorator& frame_;
};

ScrollDecorator::ScrollDecorator() { SetFlag(VO_FILL_X | VO_OWNED | VO_FILL_Y, true); }

ScrollDecorator::~ScrollDecorator() {
  PanelScope scope;
  DeleteOwnedChildren();
  DestroyWnd();
}

ui::Window* ScrollDecorator::GetWnd() { return window_.get(); }

void ScrollDecorator::PaintTile(ui::DeviceContext& dc) {
  // Fills the whole clip area first, because the child may not cover all of it.
  dc.fillSolidRect(dc.clipBox(), ui::sys_colour(ui::COLOR_BTNFACE));
  paint_children(this, dc);
}

void ScrollDecorator::DestroyWnd() {
  DropToolTip();
  timerId_ = 0;
  // The bars are children of window_, so they are released before it.
  for (auto& b : barWindows_) b.reset();
  window_.reset();
}

void ScrollDecorator::Open() {
  CWndOb* above = GetWndOb();
  ui::Window* parentWindow = above ? above->GetWnd() : nullptr;
  // Opening again keeps the existing window; without a parent window none is made, and the other
  // methods test for that.
  if (parentWindow && !window_) {
    window_ = std::make_unique<FrameWindow>(*this, parentWindow->display(), parentWindow,
                                            GetRectInWindow());
    for (int32_t i = 0; i < 2; ++i)
      barWindows_[i] = std::make_unique<ui::ScrollBar>(parentWindow->display(), window_.get(),
                                                       ui::Rect{0, 0, kBar, kBar}, i == 1);
  }
  CVisualOb::Open();
  UpdateScrollBars();
  EnableToolTips();
}

void ScrollDecorator::SetRect(const ui::Rect& r) {
  // The child keeps its full extent whatever the frame's size, which is what leaves something to
  // scroll.
  if (child_) {
    ui::Size e = child_->GetExtent();
    child_->SetRect({0, 0, e.cx, e.cy});
  }
  CWndOb::SetRect(r);
  UpdateScrollBars();
}

ui::Size ScrollDecorator::RecalcExtent(int32_t, int32_t) {
  ui::Size c = child_ ? child_->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent) : ui::Size{};
  if (mode_ == kCappedPanel) {
    int32_t width = std::min(c.cx, kDefaultPanelSize);
    int32_t height = std::min(c.cy, kDefaultPanelSize);
    // Content cut off in width needs a horizontal bar, which takes height, and the reverse for
    // content cut off in height.
    if (c.cx > width) height += kBar;
    if (c.cy > height) width += kBar;
    extent_ = {width, height};
  } else {
    extent_ = {kBar, kBar};
  }
  return extent_;
}

void ScrollDecorator::UpdateScrollBars() {
  client_ = GetRect().moveTo(0, 0);
  int32_t W = client_.width(), H = client_.height();
  ui::Size content;
  if (mode_ < 0)
    content = child_ ? child_->GetExtent() : ui::Size{};
  else if (mode_ == kClient)
    content = {W, H};
  else
    content = child_ ? child_->GetChildrenExtent() : ui::Size{};
  bool h = true, v = true;
  if (content.cx <= W && content.cy <= H) {
    h = v = false;
  } else {
    if (content.cx <= W + kBar) h = false;
    if (content.cy <= H + kBar) v = false;
  }
  // A bar stays while its position is not 0, so the user can still scroll back after the content
  // has shrunk.
  if (scroll_.x != 0) h = true;
  if (scroll_.y != 0) v = true;
  if (h) H -= kBar;
  if (v) W -= kBar;
  client_ = {0, 0, W, H};
  // With content 1000 wide and 600 visible, c is 400, giving a maximum of 500 and a page of 100;
  // their difference is the hidden 400.
  const int32_t c = content.cx - W, d = content.cy - H;
  bars_[0] = {h, c + c / 4, c / 4};
  bars_[1] = {v, d + d / 4, d / 4};
  PlaceBars();
  SetScrollPosition(std::max(0, scroll_.x), std::max(0, scroll_.y));
}

void ScrollDecorator::PlaceBars() {
  // Before the window exists only bars_ is kept up to date; Open places the bars later.
  if (!window_) return;
  const ui::Rect r = window_->clientRect();
  for (int32_t i = 0; i < 2; ++i) {
    ui::ScrollBar* b = barWindows_[i].get();
    if (!b) continue;
    // When both bars show, each stops kBar short so that they do not overlap in the corner.
    const bool other = bars_[1 - i].enabled;
    b->show(bars_[i].enabled);
    b->setRange(0, bars_[i].max);
    b->setPage(bars_[i].page);
    b->enable(bars_[i].enabled);
    if (i == 1)
      b->setRect({r.right - kBar, 0, r.right, r.bottom - (other ? kBar : 0)});
    else
      b->setRect({0, r.bottom - kBar, r.right - (other ? kBar : 0), r.bottom});
  }
}

void ScrollDecorator::SetScrollPosition(int32_t x, int32_t y) {
  const ui::Point old = scroll_;
  scroll_ = {x, y};
  for (int32_t i = 0; i < 2; ++i)
    if (barWindows_[i]) barWindows_[i]->setPos(i == 0 ? x : y);
  // The bar positions are already set by now, so they are refreshed even when the scroll position
  // has not changed.
  if (!child_ || old == scroll_ || !window_) return;
  // Our windows keep no pixels to shift: the whole view is painted again.
  window_->invalidate();
  // TakeScrollDelta keeps the mark set while it scrolls, so an auto-scroll step also calls update
  // at once.
  if (autoScrollMark_) window_->update();
  ui::Point position = scroll_;
  // The pointer refers to a local variable, so the receiver must copy the point during the call.
  child_->OnNotify(nullptr, DN_SCROLL_POSITION, reinterpret_cast<intptr_t>(&position));
}

void ScrollDecorator::ScrollBy(int32_t bar, int32_t code, int32_t thumb) {
  if (bar < 0 || bar > 1 || !bars_[bar].enabled) return;
  const Bar& b = bars_[bar];
  const int32_t limit = b.limit();
  const int32_t cur = bar == 0 ? scroll_.x : scroll_.y;
  int32_t step = 0;
  switch (code) {
    case ui::SB_LINEUP: step = -kLine; break;
    case ui::SB_LINEDOWN: step = kLine; break;
    case ui::SB_PAGEUP: step = limit - b.max; break;
    case ui::SB_PAGEDOWN: step = b.max - limit; break;
    // The thumb position is absolute, hence the subtraction to get a step.
    case ui::SB_THUMBTRACK: step = thumb - cur; break;
    default: step = 0; break;
  }
  // Keeps the result between 0 and the limit: at position 30 a step of -50 becomes -30. The inner
  // max stops the upper bound falling below the lower one when the limit is negative, as
  // std::clamp requires.
  step = std::clamp(step, -cur, std::max(-cur, limit - cur));
  if (step == 0) return;
  if (bar == 0)
    SetScrollPosition(cur + step, scroll_.y);
  else
    SetScrollPosition(scroll_.x, cur + step);
}

void ScrollDecorator::Wheel(int32_t delta) {
  // The wheel stops at the same limit as the bar.
  const int32_t cur = scroll_.y;
  const int32_t limit = bars_[1].limit();
  // A positive delta scrolls up, one unit for one: 120 at position 200 leads to 80, and at
  // position 50 to 0.
  const int32_t step = std::clamp(-delta, -cur, std::max(-cur, limit - cur));
  if (step != 0) SetScrollPosition(scroll_.x, cur + step);
}

void ScrollDecorator::StartAutoScroll() {
  if (!window_) return;
  window_->setTimer(kAutoScrollTimer, kAutoScrollMs);
  timerId_ = kAutoScrollTimer;
}

void ScrollDecorator::StopAutoScroll() {
  if (!timerId_) return;
  if (window_) window_->killTimer(timerId_);
  timerId_ = 0;
}

void ScrollDecorator::OnTimer() {
  // Index 0 is horizontal and 1 vertical; -1 means no scrolling, 0 towards the start and 1 towards
  // the end.
  direction_[0] = direction_[1] = -1;
  const ui::Point p = lastPointer_;
  if (p.x < kEdge) direction_[0] = 0;
  if (p.x > client_.width() - kEdge) direction_[0] = 1;
  if (p.y < kEdge) direction_[1] = 0;
  if (p.y > client_.height() - kEdge) direction_[1] = 1;
  if (direction_[0] < 0 && direction_[1] < 0) return;
  // Must be set before the replayed move, since TakeScrollDelta does nothing without it.
  autoScrollMark_ = true;
  HandleMouseMove(0, p.x, p.y);
}

ui::Point ScrollDecorator::TakeScrollDelta() {
  if (!autoScrollMark_) return {};
  const ui::Point old = scroll_;
  if (direction_[1] >= 0) ScrollBy(1, direction_[1] == 0 ? ui::SB_LINEUP : ui::SB_LINEDOWN, 0);
  if (direction_[0] >= 0) ScrollBy(0, direction_[0] == 0 ? ui::SB_LINEUP : ui::SB_LINEDOWN, 0);
  // Cleared only after both scrolls, because SetScrollPosition reads it; a second call then
  // returns zero.
  autoScrollMark_ = false;
  // Old minus new is how far the content moved on screen: scrolling down from 100 to 116 gives (0,
  // -16).
  return old - scroll_;
}
