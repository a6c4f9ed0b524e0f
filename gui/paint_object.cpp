/*
 * Handles input, painting and repainting for panel objects that have no window of their own. A
 * change that shows is passed to the parent as an area to repaint, and each paint object on the
 * way up shifts that area by its own origin. painted_ keeps the rectangle last set, so SetRect can
 * repaint both the old and the new place.
 */
#include "gui/paint_object.h"

#include <algorithm>

#include "gui/wnd_ob.h"

void CPaintObject::DoKeyDown(int32_t key, int32_t repeat, uint32_t flags) {
  CVisualOb* sink = GetKeySink();
  if (sink && sink != this) sink->OnPanelKeyDown(key, repeat, flags);
}

void CPaintObject::DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) {
  CVisualOb* sink = GetKeySink();
  if (sink && sink != this) sink->OnPanelKeyUp(key, repeat, flags);
}

void CPaintObject::DoChar(int32_t ch, int32_t repeat, uint32_t flags) { HandleTabKey(ch); }

void CPaintObject::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  HandleLButtonDown(flags, x, y);
}

void CPaintObject::DoLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  HandleLButtonUp(flags, x, y);
}

void CPaintObject::DoMouseMove(uint32_t flags, int32_t x, int32_t y) { DragMove(flags, x, y); }

void CPaintObject::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  bool differed = false;
  // Compared before the base call, which may change the selection and so hide the difference.
  if (code == DN_SELECTION || code == DN_FEEDBACK) differed = IsSelected() != (data != 0);
  CVisualOb::OnNotify(source, code, data);
  if (differed && TestFlag(VO_REPAINT_ON_SELECT)) InvalidateInParent();
}

void CPaintObject::OnFocusLost() { SetFocusObject(nullptr); }

void CPaintObject::Paint(ui::DeviceContext& dc) {
  // The object draws before its children, so they appear on top of it.
  OnDraw(dc);
  PaintChildren(dc);
}

void CPaintObject::BringToFront() {
  CVisualOb::BringToFront();
  InvalidateInParent();
}

void CPaintObject::SendToBack() {
  CVisualOb::SendToBack();
  InvalidateInParent();
}

void CPaintObject::TakeFocus() {
  CVisualOb* focus = GetFocusObject();
  if (focus == this) return;
  // When a window object has the focus, it must pass to the window this object lies in before the
  // panel's focus object changes.
  if (dynamic_cast<CWndOb*>(focus)) {
    if (CWndOb* w = GetWndOb()) w->FocusWindow();
  }
  CVisualOb::TakeFocus();
}

void CPaintObject::SetSelected(bool selected) {
  if (selected == IsSelected()) return;
  CVisualOb::SetSelected(selected);
  InvalidateInParent();
}

void CPaintObject::Close() {
  if (!TestFlag(VO_OPEN)) return;
  InvalidateInParent();
  CVisualOb::Close();
}

void CPaintObject::Open() {
  painted_ = GetRect();
  CVisualOb::Open();
  InvalidateInParent();
}

void CPaintObject::SetRect(const ui::Rect& r) {
  if (r == painted_) return;
  // Moving a 10 by 10 object from x = 0 to x = 5 repaints x = 0 to 15 and reports an offset of (5,
  // 0). A change of size alone does not call OnMoved.
  ui::Rect u = painted_.unite(r);
  ui::Point offset = r.topLeft() - painted_.topLeft();
  painted_ = r;
  CVisualOb::SetRect(r);
  if (offset != ui::Point{}) OnMoved(offset);
  if (TestFlag(VO_OPEN) && GetParent()) GetParent()->InvalidateArea(u);
}

void CPaintObject::InvalidateArea(const ui::Rect& r) {
  if (!TestFlag(VO_OPEN) || !GetParent()) return;
  // An area starting at (2, 3) in an object at (10, 20) starts at (12, 23) for the parent.
  GetParent()->InvalidateArea(r.offset(GetRect().topLeft()));
}

void CPaintObject::InvalidateInParent(int32_t) {
  if (GetParent()) GetParent()->InvalidateArea(painted_);
}

void CPaintObject::NotifyClicked() {
  if (GetParent()) GetParent()->OnChildClicked(this, true);
}

void CPaintObject::HandleLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  if (GetMouseCaptor() == this) ReleaseMouse();
  if (GetParent()) GetParent()->OnChildReleased(this);
}

ui::Size CPaintObject::SetExtentClamped(int32_t width, int32_t height, int32_t maxWidth,
                                        int32_t maxHeight, int32_t minWidth, int32_t minHeight) {
  // The minimum is applied last and wins over a smaller maximum: width 50 with maximum 20 and
  // minimum 30 gives 30.
  if (width > maxWidth) width = maxWidth;
  if (width < minWidth) width = minWidth;
  if (height > maxHeight) height = maxHeight;
  if (height < minHeight) height = minHeight;
  extent_ = {width, height};
  return extent_;
}
