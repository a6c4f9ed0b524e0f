#pragma once
// A push button: a child window with a caption that looks pressed while the left button or the
// space bar holds it, and tells its owner of a click (press and release inside it, or the space
// bar pressed and released) through onClicked. Subclasses change what the default processing
// does by overriding onMessage and calling this class's for the rest. Same thread rule as the
// display.

#include "platform/text.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace ui {

class PushButton : public Window {
 public:
  PushButton(Display& display, Window* parent, const Rect& rect, CStringView caption);

  void setCaption(CStringView caption);
  const CString& caption() const { return caption_; }
  void setFont(FontRef font);
  FontRef font() const { return font_; }
  bool isPressed() const { return pressed_; }
  // Shows the button pressed or not, as the owner decides (no click follows).
  void setState(bool pressed) { setPressed(pressed); }

  bool onMessage(const Message& m) override;

 protected:
  // A press and release inside the button, or the space bar pressed and released.
  virtual void onClicked() {}

 private:
  void setPressed(bool on);
  void paint(DeviceContext& dc);

  CString caption_;
  FontRef font_;
  bool pressed_ = false;
  bool tracking_ = false;  // the mouse holds the button
  bool spaceDown_ = false;
};

// Draws a raised (or, pressed, a sunken) button face over the rectangle.
void draw_button_face(DeviceContext& dc, const Rect& r, bool pressed);
// A dotted rectangle that shows the keyboard focus.
void draw_focus_rect(DeviceContext& dc, const Rect& r);

}  // namespace ui
