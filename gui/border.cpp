/*
 * Keeps a child and its frame in step: a new border rectangle places the child inside it, and a
 * child's new size can resize the border.
 */
#include "gui/border.h"

#include "platform/ui/dc.h"

void CBorder::SetRect(const ui::Rect& r) {
  CPaintObject::SetRect(r);
  if (!child_) return;
  int32_t i = Inset();
  // Relative to the border: 100 by 50 with inset 3 gives the child 3, 3, 97, 47.
  child_->SetRect({i, i, r.width() - i, r.height() - i});
}

ui::Size CBorder::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  int32_t i = Inset();
  ui::Size c = child_ ? child_->RecalcExtent(maxWidth - i, maxHeight - i) : ui::Size{};
  extent_ = {c.cx + 2 * i, c.cy + 2 * i};
  return extent_;
}

void CBorder::OnChildRectChanged(CVisualOb* child) {
  if (!TestFlag(VO_SIZE_FOLLOWS_CHILD)) return;
  int32_t i = Inset();
  ui::Size s = child->GetRect().size();
  ui::Rect r = GetRect();
  ui::Rect wanted{r.left, r.top, r.left + s.cx + 2 * i, r.top + s.cy + 2 * i};
  if (wanted == r) return;
  // The base version is called so that the child, which already has its rectangle, is not placed
  // again.
  CPaintObject::SetRect(wanted);
}

void CBorder::OnDraw(ui::DeviceContext& dc) {
  ui::Rect l = GetLocalRect();
  ui::Pen old = dc.selectPen(ui::Pen{1, ui::sys_colour(ui::COLOR_BTNSHADOW)});
  ui::Point shade[3] = {{l.right - 1, l.top}, {l.right - 1, l.bottom - 1}, {l.left, l.bottom - 1}};
  dc.polyline(shade, 3);
  dc.selectPen(ui::Pen{1, ui::rgb(180, 180, 180)});
  ui::Point light[3] = {{l.left, l.bottom - 1}, {l.left, l.top}, {l.right - 1, l.top}};
  dc.polyline(light, 3);
  dc.selectPen(old);
}
