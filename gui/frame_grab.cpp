/*
 * Keeps a frame and its single child in step in both directions. RecalcExtent asks the child for
 * its size first and then lets the document's stored placement replace or widen it. SetRect passes
 * a new size down to the child, and OnChildRectChanged carries the child's own change up to the
 * frame. Child coordinates are relative to the frame, so an uncentred child starts at kMargin,
 * kMargin.
 */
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

namespace {

// A stored size from a document, kept within 2^20 each way (no overflow on hostile input).
int32_t span(int32_t a, int32_t b) {
  return int32_t(std::clamp<int64_t>(int64_t(b) - a, -(1 << 20), 1 << 20));
}

}  // namespace

int32_t control_frame_grab::CentringWidth() {
  CDocOb* doc = GetDocObject();
  if (!centredInPlacement_ || !doc || TestFlag(VO_SIZABLE_X)) return 0;
  const DocRect placed = doc->GetPlacement(GetViewType());
  return std::max(0, span(placed.left, placed.right));
}

ui::Rect control_frame_grab::ChildRect(int32_t frameWidth, int32_t frameHeight,
                                       int32_t childWidth) {
  ui::Rect inner{kMargin, kMargin, frameWidth - kMargin, frameHeight - kMargin};
  // A frame 116 wide leaves 100 inside the margins, so a child 60 wide gets left 8 + 20 = 28 and
  // right 88. A child at least as wide as the inside gets the inside as it is.
  if (CentringWidth() > 0 && childWidth < inner.width()) {
    inner.left += (inner.width() - childWidth) / 2;
    inner.right = inner.left + childWidth;
  }
  return inner;
}

void control_frame_grab::SetRect(const ui::Rect& r) {
  CPaintObject::SetRect(r);
  if (child_) child_->SetRect(ChildRect(r.width(), r.height(), child_->GetExtent().cx));
}

ui::Size control_frame_grab::RecalcExtent(int32_t, int32_t) {
  ui::Size content = child_ ? child_->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent) : ui::Size{};
  if (CDocOb* doc = GetDocObject()) {
    DocRect placed = doc->GetPlacement(GetViewType());
    int32_t w = span(placed.left, placed.right), h = span(placed.top, placed.bottom);
    // A stored size of 0 counts as none, so the child's measured size stays.
    if (w != 0 && TestFlag(VO_SIZABLE_X)) content.cx = w;
    if (h != 0 && TestFlag(VO_SIZABLE_Y)) content.cy = h;
  }
  content.cx = std::max(content.cx, CentringWidth());
  extent_ = {content.cx + 2 * kMargin, content.cy + 2 * kMargin};
  return extent_;
}

void control_frame_grab::OnChildRectChanged(CVisualOb* child) {
  ui::Rect r = GetRect();
  if (const int32_t box = CentringWidth(); box > 0) {
    // The frame keeps the box (or follows a wider child) and centres the child again.
    const ui::Rect c = child->GetRect();
    const int32_t w = std::max(c.width(), box) + 2 * kMargin, h = c.height() + 2 * kMargin;
    const ui::Rect wanted{r.left, r.top, r.left + w, r.top + h};
    // The base SetRect changes the frame alone; this class's own would also place the child, from
    // its cached extent.
    if (wanted != r) CPaintObject::SetRect(wanted);
    const ui::Rect placed = ChildRect(w, h, c.width());
    if (placed != c) child->SetRect(placed);
    return;
  }
  ui::Rect c = child->GetRect().inflate(kMargin, kMargin);
  int32_t w = c.width(), h = c.height();
  // A sizable child can enlarge the frame here but not shrink it: in a frame 116 wide, a child now
  // 80 wide needs 96, and the frame stays at 116.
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
