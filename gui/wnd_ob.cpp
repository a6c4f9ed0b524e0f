#include "gui/wnd_ob.h"

#include "gui/panel_lock.h"

void CWndOb::FocusWindow() {
  if (ui::Window* w = GetWnd()) w->setFocus();
}

ui::Point CWndOb::PanelToScreen(int32_t x, int32_t y) {
  ui::Window* w = GetWnd();
  if (!w) return {x, y};
  ui::Point origin = w->clientToScreen({0, 0});
  ui::Point scroll = GetScrollOffset();
  return {x + origin.x - scroll.x, y + origin.y - scroll.y};
}

void CWndOb::CaptureMouse() {
  if (ui::Window* w = GetWnd()) w->setCapture();
  SetMouseCaptor(this);
}

void CWndOb::OnFocusLost() { SetFocusObject(nullptr); }

void CWndOb::InvalidateAll(bool) {
  if (ui::Window* w = GetWnd()) w->invalidate();
}

void CWndOb::TakeFocus() {
  CVisualOb::TakeFocus();
  if (ui::Window* w = GetWnd()) w->setFocus();
}

ui::Rect CWndOb::GetLocalRect() {
  if (ui::Window* w = GetWnd()) return w->clientRect();
  return rect_.moveTo(0, 0);
}

void CWndOb::InvalidateArea(const ui::Rect& r) {
  ui::Window* w = GetWnd();
  if (!w || !TestFlag(VO_OPEN)) return;
  ui::Point s = GetScrollOffset();
  ui::Rect area = r.offset(-s.x, -s.y);
  if (!area.empty()) w->invalidate(area);
}
