#include "gui/frame_grab.h"

#include <algorithm>

#include "core/doc_ob.h"

control_frame_grab::control_frame_grab(CDocOb* doc, ui::Rect& rect) : CPaintObject(doc) {
  SetFlag(VO_OWNED | VO_MOVABLE | VO_REPAINT_ON_SELECT, true);
  rect = rect.inflate(kMargin, kMargin);
  CPaintObject::SetRect(rect);
}

void control_frame_grab::SetSelected(bool selected) {
  CPaintObject::SetSelected(selected);
  if (child_) child_->SetSelected(selected);
}

void control_frame_grab::SetRect(const ui::Rect& r) {
  CPaintObject::SetRect(r);
  if (child_) child_->SetRect({kMargin, kMargin, r.width() - kMargin, r.height() - kMargin});
}

ui::Size control_frame_grab::RecalcExtent(int32_t, int32_t) {
  ui::Size content = child_ ? child_->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent) : ui::Size{};
  if (CDocOb* doc = GetDocObject()) {
    DocRect placed = doc->GetPlacement(GetViewType());
    // A stored size from a document, kept within 2^20 each way (no overflow on hostile input).
    auto span = [](int32_t a, int32_t b) {
      return int32_t(std::clamp<int64_t>(int64_t(b) - a, -(1 << 20), 1 << 20));
    };
    int32_t w = span(placed.left, placed.right), h = span(placed.top, placed.bottom);
    if (w != 0 && TestFlag(VO_SIZABLE_X)) content.cx = w;
    if (h != 0 && TestFlag(VO_SIZABLE_Y)) content.cy = h;
  }
  extent_ = {content.cx + 2 * kMargin, content.cy + 2 * kMargin};
  return extent_;
}

void control_frame_grab::OnChildRectChanged(CVisualOb* child) {
  ui::Rect c = child->GetRect().inflate(kMargin, kMargin);
  ui::Rect r = GetRect();
  int32_t w = c.width(), h = c.height();
  if (child->TestFlag(VO_SIZABLE_X | VO_SIZABLE_Y)) {
    w = std::max(w, r.width());
    h = std::max(h, r.height());
  }
  ui::Rect wanted{r.left, r.top, r.left + w, r.top + h};
  if (wanted != r) CPaintObject::SetRect(wanted);
}

void control_frame_grab::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CPaintObject::AddContextMenuItems(builder, x, y);
  if (CDocOb* doc = GetDocObject()) doc->BuildContextMenu(GetViewType(), builder, this, x, y);
}
