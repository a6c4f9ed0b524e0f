/*
 * Draws a push button and turns mouse and keyboard messages into clicks. Mouse and space bar each
 * have a flag for a press in progress, tracking_ and spaceDown_, while pressed_ is only the look,
 * changed through setPressed, which asks for the repaint. A mouse release clicks if the button
 * still looks pressed at that moment; a space release clicks if its press was seen here. Losing
 * the capture or the focus ends the matching press without a click.
 */
#include "platform/ui/push_button.h"

#include "platform/ui/dc.h"

namespace ui {

void draw_button_face(DeviceContext& dc, const Rect& r, bool pressed) {
  dc.fillSolidRect(r, sys_colour(COLOR_BTNFACE));
  if (pressed) {
    dc.draw3dRect(r, sys_colour(COLOR_3DDKSHADOW), sys_colour(COLOR_BTNHIGHLIGHT));
    dc.draw3dRect(r.inflate(-1, -1), sys_colour(COLOR_BTNSHADOW), sys_colour(COLOR_3DLIGHT));
  } else {
    dc.draw3dRect(r, sys_colour(COLOR_BTNHIGHLIGHT), sys_colour(COLOR_3DDKSHADOW));
    dc.draw3dRect(r.inflate(-1, -1), sys_colour(COLOR_3DLIGHT), sys_colour(COLOR_BTNSHADOW));
  }
}

void draw_focus_rect(DeviceContext& dc, const Rect& r) {
  if (r.empty()) return;
  const Colour c = sys_colour(COLOR_WINDOWTEXT);
  // Only the dots in the area being painted (every other pixel from the corner, as ever): a
  // paint costs what it shows however large the control is.
  const Rect clip = dc.clipBox();
  // Rounds up to the next even distance from the corner, so partial repaints put the dots in the
  // same places. With r.left 10, a clip.left of 13 or 14 both start at 14.
  const int32_t left = clip.left > r.left ? r.left + (clip.left - r.left + 1) / 2 * 2 : r.left;
  const int32_t top = clip.top > r.top ? r.top + (clip.top - r.top + 1) / 2 * 2 : r.top;
  for (int32_t x = left, end = std::min(r.right, clip.right); x < end; x += 2) {
    dc.fillSolidRect({x, r.top, x + 1, r.top + 1}, c);
    dc.fillSolidRect({x, r.bottom - 1, x + 1, r.bottom}, c);
  }
  for (int32_t y = top, end = std::min(r.bottom, clip.bottom); y < end; y += 2) {
    dc.fillSolidRect({r.left, y, r.left + 1, y + 1}, c);
    dc.fillSolidRect({r.right - 1, y, r.right, y + 1}, c);
  }
}

PushButton::PushButton(Display& display, Window* parent, const Rect& rect, CStringView caption)
    : Window(display, parent, rect), caption_(caption), font_(default_ui_font()) {}

void PushButton::setCaption(CStringView caption) {
  caption_ = CString(caption);
  invalidate();
}

void PushButton::setFont(FontRef font) {
  font_ = font ? font : default_ui_font();
  invalidate();
}

void PushButton::setPressed(bool on) {
  // Mouse moves during a press call this again and again; only a real change repaints.
  if (on == pressed_) return;
  pressed_ = on;
  invalidate();
}

void PushButton::paint(DeviceContext& dc) {
  const Rect c = clientRect();
  draw_button_face(dc, c, pressed_);
  dc.selectFont(font_);
  dc.setBkMode(TRANSPARENT);
  dc.setTextColour(sys_colour(isEnabledTree() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  Rect text = c.inflate(-2, -2);
  if (pressed_) text = text.offset(1, 1);
  dc.drawText(caption_, text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  if (hasFocus()) draw_focus_rect(dc, c.inflate(-3, -3));
}

bool PushButton::onMessage(const Message& m) {
  switch (m.type) {
    case MessageType::Paint: paint(*m.dc); return true;
    case MessageType::LButtonDown:
      setFocus();
      setCapture();
      tracking_ = true;
      setPressed(true);
      return true;
    case MessageType::MouseMove:
      // Dragging out raises the button and dragging back sinks it again, so a release outside is
      // no click.
      if (tracking_) setPressed(clientRect().contains(m.point));
      return true;
    case MessageType::LButtonUp: {
      if (!tracking_) return true;
      tracking_ = false;
      // Read before setPressed(false) clears it. The click itself comes last, when the press state
      // and the capture are already given up.
      bool clicked = pressed_;
      setPressed(false);
      releaseCapture();
      if (clicked) onClicked();
      return true;
    }
    case MessageType::CaptureChanged:
      if (tracking_ && m.other != this) {
        tracking_ = false;
        setPressed(false);
      }
      return true;
    case MessageType::KeyDown:
      // Auto-repeat is ignored, so a space bar still held after the focus was lost and regained
      // does not start a new press.
      if (m.code == VK_SPACE && !(m.keyFlags & KF_REPEAT)) {
        spaceDown_ = true;
        setPressed(true);
      }
      return true;
    case MessageType::KeyUp:
      if (m.code == VK_SPACE && spaceDown_) {
        spaceDown_ = false;
        setPressed(false);
        onClicked();
      }
      return true;
    case MessageType::SetFocus:
    case MessageType::KillFocus:
      if (m.type == MessageType::KillFocus) {
        spaceDown_ = false;
        // While the mouse holds the button, its position goes on deciding the look, so only a
        // space bar press is undone here.
        if (!tracking_) setPressed(false);
      }
      invalidate();
      return true;
    case MessageType::Char: return true;
    default: return false;
  }
}

}  // namespace ui
