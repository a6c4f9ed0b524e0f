#pragma once
// CWndOb: a panel object that owns a window of the window layer. It ends the climb of
// coordinates and repaint requests: panel points become window and screen points, repaint
// requests become window invalidations, and capture and focus go through the window. The
// window part is reached through GetWnd (null while the window does not exist). Same thread
// rule as CVisualOb.

#include "gui/visual_ob.h"
#include "platform/ui/window.h"

class CWndOb : public CVisualOb {
 public:
  CWndOb() : CVisualOb(nullptr) {}

  virtual ui::Window* GetWnd() = 0;
  // A scrolling frame performs its pending auto-scroll step and answers how far it moved.
  virtual ui::Point TakeScrollDelta() { return {}; }
  // The window takes the keyboard focus.
  void FocusWindow();

  ui::Point GetScrollOffset() override { return {}; }
  ui::Window* GetParentWnd() override { return GetWnd(); }
  // Adds the window's screen position less the scroll offset; the climb ends here.
  ui::Point PanelToScreen(int32_t x, int32_t y) override;
  void CaptureMouse() override;
  void OnFocusLost() override;
  void InvalidateAll(bool erase) override;
  void Paint(ui::DeviceContext&) override {}
  void TakeFocus() override;
  ui::Rect GetLocalRect() override;
  void InvalidateArea(const ui::Rect& r) override;
};
