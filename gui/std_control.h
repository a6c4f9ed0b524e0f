#pragma once
// CStdControl: the common part of the panel objects whose window part is one of the window
// layer's standard controls (push button, edit box, drop-down list, trackbar, up-down). It owns
// the control's window while it is open: made in Open in the object's rectangle mapped into the
// nearest window object's window, with that window as parent, and handed to the display's
// deferred delete when it closes (a control may close from inside its own window's handler).
// Each window message enters the panel as one panel call and passes the tool-tip relay first.
//
// Same thread rule as CVisualOb.

#include "gui/skin.h"
#include "gui/wnd_ob.h"
#include "platform/ui/font.h"

class CStdControl : public CWndOb {
 public:
  ~CStdControl() override;

  ui::Window* GetWnd() override { return window_; }
  void DestroyWnd() override;
  // Clears the panel's focus object only when it is this control (the focus may have moved
  // on already).
  void OnFocusLost() override;

  // The longest text a control writes out (cut on a character boundary).
  static constexpr int32_t kMaxText = 255;

 protected:
  // The window the control's window lives in and the object's rectangle mapped into it; null
  // when no window object above has a window.
  ui::Window* HostWindow(ui::Rect& inWindow);
  // Takes the new window as the control's and sets up its tool tips.
  void Adopt(ui::Window* window);
  // The skin's font category (a shared default when there is no skin).
  const SkinFontInfo* Category(CStringView name);
  const SkinFontInfo* CategoryByIndex(int32_t n);
  static ui::FontRef FontOf(const SkinFontInfo* category);
  // The parent hears that this control was clicked (a focusable control takes the focus).
  void NotifyClicked();

 private:
  ui::Window* window_ = nullptr;  // owned while open
};

// The standard font categories by number 0 to 6, as a Style value chooses them.
const SkinFontInfo* font_category_by_index(SkinInfo* skin, int32_t n);
