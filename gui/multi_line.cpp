/*
 * Holds a list of points and draws it as one connected line. The creator sets the start, adds
 * points and then opens the object; opening computes the rectangle and makes the points relative
 * to it, which drawing and hit testing rely on.
 */
#include "gui/multi_line.h"

#include <algorithm>

#include "gui/vector2d.h"
#include "platform/ui/dc.h"

MultiLine::MultiLine() : CPaintObject(nullptr) { SetFlag(VO_OWNED, true); }

MultiLine::~MultiLine() { InvalidateInParent(); }

void MultiLine::SetStart(int32_t x, int32_t y) {
  points_.clear();
  points_.push_back({x, y});
}

void MultiLine::AddPoint(int32_t x, int32_t y) { points_.push_back({x, y}); }

void MultiLine::Open() {
  FitToPoints();
  CPaintObject::Open();
}

void MultiLine::FitToPoints() {
  if (points_.empty()) return;
  ui::Rect box{points_[0].x, points_[0].y, points_[0].x, points_[0].y};
  for (const ui::Point& p : points_) {
    box.left = std::min(box.left, p.x);
    box.right = std::max(box.right, p.x);
    box.top = std::min(box.top, p.y);
    box.bottom = std::max(box.bottom, p.y);
  }
  box = {box.left - 3, box.top - 7, box.right + 3, box.bottom + 7};
  // Points (10, 10) and (50, 30) give the box 7, 3, 53, 37 and become (3, 7) and (43, 27). Fitting
  // those again gives a box at 0, 0, so a second call changes nothing.
  for (ui::Point& p : points_) p = p - box.topLeft();
  SetRect(box.offset(GetRect().topLeft()));
}

void MultiLine::OnDraw(ui::DeviceContext& dc) {
  int32_t penWidth = IsSelected() ? width * 2 : width;
  if (points_.size() < 2) return;
  ui::Pen old = dc.selectPen(ui::Pen{penWidth, colour});
  // From the last point back to the first.
  dc.moveTo(points_.back().x, points_.back().y);
  for (size_t i = points_.size() - 1; i-- > 0;) dc.lineTo(points_[i].x, points_[i].y);
  dc.selectPen(old);
}

bool MultiLine::HitTest(ui::Point p) {
  // The rectangle is tested first, so the segments are searched only for points inside it.
  if (!CPaintObject::HitTest(p)) return false;
  for (size_t i = 0; i + 1 < points_.size(); ++i) {
    const ui::Point& a = points_[i];
    const ui::Point& b = points_[i + 1];
    if (segment_hit_test(a.x, a.y, b.x, b.y, p.x, p.y, width + 2)) return true;
  }
  return false;
}
