/*
 * Runs a small cycle driven by the owner's relayed messages: entering a tool starts a timer, the
 * timer calls popUp, and popUp fetches the text, measures it and shows the window. hide undoes any
 * stage of this. tool_ remembers the last tool hit, so only a change of tool restarts the cycle.
 */
#include "platform/ui/tool_tip.h"

#include <algorithm>

#include "platform/ui/dc.h"

namespace ui {

namespace {
constexpr int32_t kPadding = 3;
constexpr int32_t kTimer = 1;
constexpr uint32_t kFormat = DT_LEFT | DT_WORDBREAK | DT_NOPREFIX;
}  // namespace

ToolTip::ToolTip(Display& display, Window& owner, HitTest hitTest, NeedText needText)
    : Window(display, nullptr, {0, 0, 1, 1}, false, true),
      owner_(owner),
      ownerId_(owner.id()),
      hitTest_(std::move(hitTest)),
      needText_(std::move(needText)) {}

ToolTip::~ToolTip() = default;

// Also cancels a tip that is still waiting. tool_ is kept, so a direct call doesn't bring the tip
// back until the pointer changes tool.
void ToolTip::hide() {
  killTimer(kTimer);
  text_.clear();
  if (isVisible()) show(false);
}

void ToolTip::relayEvent(const Message& m) {
  switch (m.type) {
    case MessageType::MouseMove: {
      const void* tool = hitTest_ ? hitTest_(m.point) : nullptr;
      point_ = m.point;
      // Moves within one tool neither restart the delay nor hide the tip, but point_ is already
      // updated, so the tip opens at the latest position.
      if (tool == tool_ && (tool || !isVisible())) return;
      hide();
      tool_ = tool;
      if (tool_) setTimer(kTimer, kToolTipDelayMs);
      return;
    }
    case MessageType::LButtonDown:
    case MessageType::RButtonDown:
    case MessageType::MouseWheel:
    case MessageType::KillFocus:
      hide();
      // Forgetting the tool makes the next move over it count as a new entry.
      tool_ = nullptr;
      return;
    default: return;
  }
}

void ToolTip::popUp() {
  killTimer(kTimer);
  // The owner may be gone when the timer fires, so its id is looked up before the reference is
  // used.
  if (!tool_ || display().findWindow(ownerId_) != &owner_) return;
  // The callback receives the tip and runs before maxWidth_ is read, so it can set the width for
  // this text.
  text_ = needText_ ? needText_(*this, point_) : CString();
  if (text_.empty()) return;
  // Measure: wrapped at the maximum width when set, else one line per line of text.
  PixelBuffer scratch(1, 1);
  DeviceContext dc(scratch);
  Rect r{0, 0, maxWidth_ > 0 ? maxWidth_ : 10000, 0};
  dc.drawText(text_, r, kFormat | DT_CALCRECT);
  const Point at = owner_.clientToScreen(point_) + Point{0, 20};
  // Paint insets by the same padding and uses the same format, so the text wraps as measured. A
  // 100 by 16 text gives a 106 by 22 window.
  setRect({at.x, at.y, at.x + r.width() + 2 * kPadding, at.y + r.height() + 2 * kPadding});
  show(true);
  invalidate();
}

bool ToolTip::onMessage(const Message& m) {
  switch (m.type) {
    case MessageType::Timer:
      if (m.code == kTimer) popUp();
      return true;
    case MessageType::Paint: {
      DeviceContext& dc = *m.dc;
      const Rect c = clientRect();
      dc.fillSolidRect(c, sys_colour(COLOR_INFOBK));
      dc.frameRect(c, Brush{sys_colour(COLOR_INFOTEXT), false});
      dc.setTextColour(sys_colour(COLOR_INFOTEXT));
      dc.setBkMode(TRANSPARENT);
      Rect r = c.inflate(-kPadding, -kPadding);
      dc.drawText(text_, r, kFormat);
      return true;
    }
    default: return false;
  }
}

}  // namespace ui
