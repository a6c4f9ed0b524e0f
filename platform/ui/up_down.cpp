/*
 * Steps a position from mouse, timer and keys, all through step, which takes in the buddy's
 * number, moves by one, writes the text back and calls onScroll. held_ carries the press from
 * button down to release: it picks the direction, draws the pressed arrow and tells the timer
 * whether to go on. Display lookups by id connect the control and its buddy, so either may be
 * destroyed first.
 */
#include "platform/ui/up_down.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ui/dc.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/push_button.h"

namespace ui {

namespace {

// The text as a whole decimal number (blanks around it allowed); false otherwise.
bool parse_int(const CString& text, int32_t& out) {
  std::string s = text::to_utf8(text);
  const char* p = s.c_str();
  while (*p == ' ') ++p;
  char* end = nullptr;
  long v = std::strtol(p, &end, 10);
  // No digits were found, as in an empty text. On failure out keeps its value, so "12 " gives 12
  // while "12a" changes nothing.
  if (end == p) return false;
  while (*end == ' ') ++end;
  if (*end) return false;
  out = int32_t(std::clamp<long>(v, INT32_MIN, INT32_MAX));
  return true;
}

}  // namespace

UpDown::UpDown(Display& display, Window* parent, const Rect& rect, bool setBuddyInt, bool arrowKeys)
    : Window(display, parent, rect), setBuddyInt_(setBuddyInt), arrowKeys_(arrowKeys) {}

UpDown::~UpDown() {
  if (EditBox* b = buddy()) b->setKeyHook(nullptr);
}

void UpDown::setRange(int32_t lower, int32_t upper) {
  lower_ = lower;
  upper_ = upper;
  // The limits may be reversed, so they are ordered for the clamp. The buddy's text is left as it
  // is.
  pos_ = std::clamp(pos_, std::min(lower_, upper_), std::max(lower_, upper_));
  invalidate();
}

void UpDown::setPos(int32_t pos) {
  pos_ = std::clamp(pos, std::min(lower_, upper_), std::max(lower_, upper_));
  writeBuddy();
}

EditBox* UpDown::buddy() const {
  // The cast also gives null if the id belongs to a window that is not an edit box.
  return buddyId_ ? dynamic_cast<EditBox*>(display().findWindow(buddyId_)) : nullptr;
}

void UpDown::setBuddy(EditBox* buddy) {
  // The old buddy loses its hook first, or its arrow keys would go on stepping this control.
  if (EditBox* old = this->buddy()) old->setKeyHook(nullptr);
  buddyId_ = buddy ? buddy->id() : 0;
  if (!buddy || !arrowKeys_) return;
  const uint32_t self = id();
  Display& d = display();
  // The hook holds the id instead of this, so once the control is gone the lookup fails and the
  // key is left to the edit box.
  buddy->setKeyHook([&d, self](int32_t vk) {
    auto* ud = dynamic_cast<UpDown*>(d.findWindow(self));
    if (!ud || (vk != VK_UP && vk != VK_DOWN)) return false;
    ud->step(vk == VK_UP ? 1 : -1);
    return true;
  });
}

void UpDown::writeBuddy() {
  EditBox* b = buddy();
  if (!b || !setBuddyInt_) return;
  b->setText(text::from_utf8(std::to_string(pos_)));
}

void UpDown::step(int32_t direction) {
  if (EditBox* b = buddy(); b && setBuddyInt_) {
    int32_t v;
    // A typed number becomes the starting point; text that doesn't parse leaves the last position
    // in use.
    if (parse_int(b->text(), v)) pos_ = v;
  }
  const int32_t lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
  // With lower 100 and upper 0, up means minus one, so 50 becomes 49.
  const int32_t dir = lower_ <= upper_ ? direction : -direction;
  // The sum is 64-bit, so a typed 2147483647 can't overflow. A typed 250 in a range of 0 to 100
  // ends at 100.
  pos_ = std::clamp(int32_t(std::clamp<int64_t>(int64_t(pos_) + dir, lo, hi)), lo, hi);
  writeBuddy();
  onScroll(SB_THUMBPOSITION, pos_);
}

bool UpDown::onMessage(const Message& m) {
  switch (m.type) {
    case MessageType::Paint: paint(*m.dc); return true;
    case MessageType::LButtonDown:
      held_ = m.point.y < clientRect().height() / 2 ? 1 : -1;
      setCapture();
      invalidate();
      step(held_);
      // step calls onScroll, which may end the press, so the repeat starts only if the arrow is
      // still held.
      if (held_) setTimer(kRepeatTimer, kFirstRepeatMs);
      return true;
    case MessageType::LButtonUp:
    case MessageType::CaptureChanged:
      if (m.type == MessageType::CaptureChanged && m.other == this) return true;
      if (held_) {
        // Clearing held_ before releasing the capture keeps a nested CaptureChanged from reporting
        // SB_ENDSCROLL twice.
        held_ = 0;
        killTimer(kRepeatTimer);
        releaseCapture();
        invalidate();
        onScroll(SB_ENDSCROLL, pos_);
      }
      return true;
    case MessageType::Timer:
      if (m.code != kRepeatTimer || !held_) return false;
      // Switches from the first delay to the shorter one. It is set before the step so that a
      // handler ending the press also stops this timer.
      setTimer(kRepeatTimer, kRepeatMs);
      step(held_);
      return true;
    case MessageType::KeyDown:
      if (arrowKeys_ && (m.code == VK_UP || m.code == VK_DOWN)) step(m.code == VK_UP ? 1 : -1);
      return true;
    default: return false;
  }
}

void UpDown::paint(DeviceContext& dc) {
  const Rect c = clientRect();
  // Divided as in the press test, so each drawn button matches its click area; at an odd height
  // the lower one gets the extra row.
  const int32_t half = c.height() / 2;
  const bool enabled = isEnabledTree();
  const Colour ac = sys_colour(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int32_t part = 0; part < 2; ++part) {
    const Rect b = part == 0 ? Rect{0, 0, c.width(), half} : Rect{0, half, c.width(), c.height()};
    draw_button_face(dc, b, held_ == (part == 0 ? 1 : -1));
    const Point mid{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    for (int32_t i = 0; i < 3; ++i) {
      // Rows are 1, 3 and 5 pixels wide, running down from the tip for the upper arrow and up from
      // it for the lower.
      const int32_t y = part == 0 ? mid.y - 1 + i : mid.y + 1 - i;
      dc.fillSolidRect({mid.x - i, y, mid.x + i + 1, y + 1}, ac);
    }
  }
}

}  // namespace ui
