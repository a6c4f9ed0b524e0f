/*
 * Measures and places children in two passes. RecalcExtent asks the children for their extents and
 * builds row heights and column widths from them. SetRect rebuilds those sizes from the cached
 * extents, gives the spare room to the fill row and column and places the children, so measuring
 * has to come first. When a child changes by itself, OnChildRectChanged runs both passes again.
 * The loose group has no grid and works from its children's positions and extents alone.
 */
#include "gui/group.h"

#include <algorithm>

#include "gui/panel_lock.h"
#include "platform/ui/dc.h"
#include "platform/ui/window.h"

namespace {

// The index must be 0 or more. The reference holds only until the vector grows again, so callers
// finish with it before the next call on the same vector.
int32_t& at_grown(std::vector<int32_t>& v, int32_t index) {
  if (index >= int32_t(v.size())) v.resize(size_t(index) + 1, 0);
  return v[size_t(index)];
}

// The gap follows the last entry too, so the sum over the first n entries is where entry n starts:
// heights 20 and 30 with gap 4 give 24 for row 1 and 58 for the whole.
int32_t sum_with_gap(const std::vector<int32_t>& v, int32_t count, int32_t gap) {
  int32_t total = 0;
  for (int32_t i = 0; i < count && i < int32_t(v.size()); ++i) total += v[size_t(i)] + gap;
  return total;
}

bool shift_held(CVisualOb* o) {
  ui::Window* w = o->GetParentWnd();
  return w && w->display().isKeyDown(ui::VK_SHIFT);
}

}  // namespace

bool focus_first_tab_child(CVisualOb* parent, bool shift) {
  CVisualOb* best = nullptr;
  for (CVisualOb* c : parent->Children()) {
    int32_t t = c->GetTabIndex();
    if (t < 0) continue;
    // The comparison is strict, so among equal tab indices the child met first wins.
    if (!best || (shift ? t > best->GetTabIndex() : t < best->GetTabIndex())) best = c;
  }
  if (!best) return false;
  best->TakeFocus();
  return true;
}

void move_children_to_origin(CVisualOb* parent, int32_t start) {
  int32_t minX = start, minY = start;
  std::vector<CVisualOb*> children = parent->Children();
  for (CVisualOb* c : children) {
    minX = std::min(minX, c->GetRect().left);
    minY = std::min(minY, c->GetRect().top);
  }
  if (minX == 0 && minY == 0) return;
  // The minima cannot exceed `start`. With 999, children at left 10 and 40 move to 0 and 30, while
  // a lone child at 1200 moves to 201.
  for (CVisualOb* c : children) c->OffsetBy({-minX, -minY});
}

// ---- CGroup ----

CGroup::CGroup() { SetFlag(VO_SIZE_FOLLOWS_CHILD | VO_MENU_TO_PARENT, true); }

CGroup::~CGroup() {
  // children_ no longer exists when the base destructor runs, so the owned children are deleted
  // here.
  PanelScope scope;
  DeleteOwnedChildren();
}

void CGroup::SetSpacing(int32_t columnSpacing, int32_t rowSpacing) {
  columnSpacing_ = columnSpacing;
  rowSpacing_ = rowSpacing;
}

void CGroup::SetLines(bool rows, bool columns) {
  rowLines_ = rows;
  columnLines_ = columns;
}

CVisualOb* CGroup::AddItem(CVisualOb* child, int32_t row, int32_t column) {
  // The base class is named because CGroupStack overrides AddChild to call AddItem; a virtual call
  // here would recurse without end.
  CPaintObject::AddChild(child);
  cells_.push_back({child, row, column});
  // Taking a child out does not lower this, so NextRow of a stack goes on counting past the rows
  // that were emptied.
  largestRow_ = std::max(largestRow_, row);
  return child;
}

void CGroup::RemoveItem(CVisualOb* child) {
  std::erase_if(cells_, [child](const group_item& c) { return c.child == child; });
}

void CGroup::RemoveChild(CVisualOb* child) {
  RemoveItem(child);
  CPaintObject::RemoveChild(child);
}

void CGroup::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  if (code == DN_DESTROYING) {
    if (auto* panelObject = dynamic_cast<CVisualOb*>(source)) RemoveItem(panelObject);
  }
  CPaintObject::OnNotify(source, code, data);
}

// A fill index of -1 means there is none, which is always so for the column when widths are fixed.
// A row number that no cell uses, below one that is used, has height 0 but still adds its gap.
void CGroup::GridSizes(SizeSource source, int32_t maxWidth, int32_t maxHeight, int32_t& fillRow,
                       int32_t& fillColumn, ui::Size& total) {
  rowHeights_.clear();
  if (!fixedColumns_) columnWidths_.clear();
  fillRow = fillColumn = -1;
  for (const group_item& cell : cells_) {
    CVisualOb* c = cell.child;
    if (c->TestFlag(VO_FILL_X) && !fixedColumns_) fillColumn = cell.column;
    if (c->TestFlag(VO_FILL_Y)) fillRow = cell.row;
    ui::Size s =
        source == SizeSource::recalc ? c->RecalcExtent(maxWidth, maxHeight) : c->GetExtent();
    int32_t& h = at_grown(rowHeights_, cell.row);
    h = std::max(h, s.cy);
    if (!fixedColumns_) {
      int32_t& w = at_grown(columnWidths_, cell.column);
      w = std::max(w, s.cx);
    }
  }
  total = {ColumnLeft(int32_t(columnWidths_.size())),
           sum_with_gap(rowHeights_, int32_t(rowHeights_.size()), rowSpacing_)};
}

int32_t CGroup::ColumnLeft(int32_t column) const {
  const int32_t n = std::min(column, int32_t(columnWidths_.size()));
  if (!fixedColumns_) return sum_with_gap(columnWidths_, n, columnSpacing_);
  // A table's column of width 0 is hidden: it takes no gap, and the gaps lie between the shown
  // columns only, so the table is as wide as what it shows.
  int32_t x = 0;
  bool shown = false;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t w = columnWidths_[size_t(i)];
    if (w <= 0) continue;
    if (shown) x += columnSpacing_;
    x += w;
    shown = true;
  }
  // The gap is added only when the asked column is itself shown. Widths 50, 0, 30 with spacing 2
  // put column 2 at 52, the hidden column 1 at 50, and the table's end (column 3) at 82.
  const bool after = column < int32_t(columnWidths_.size()) && columnWidths_[size_t(column)] > 0;
  return shown && after ? x + columnSpacing_ : x;
}

ui::Size CGroup::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  int32_t fillRow, fillColumn;
  ui::Size total;
  GridSizes(SizeSource::recalc, maxWidth, maxHeight, fillRow, fillColumn, total);
  if (maxHeight < total.cy && fillRow >= 0) {
    int32_t& h = rowHeights_[size_t(fillRow)];
    // What the other rows and the gaps leave for the fill row. With a total of 200, a fill row of
    // 120 and 150 offered, 70 is allowed; if a member still needs 90, the row becomes 90 and the
    // total 170.
    const int32_t allowed = maxHeight + h - total.cy;
    int32_t wanted = allowed;
    for (const group_item& cell : cells_) {
      if (cell.row != fillRow) continue;
      int32_t w =
          cell.column < int32_t(columnWidths_.size()) ? columnWidths_[size_t(cell.column)] : 0;
      wanted = std::max(wanted, cell.child->RecalcExtent(w, allowed).cy);
    }
    total.cy += wanted - h;
    h = wanted;
  }
  // The fill row is settled first, so these members are measured against row heights that are
  // already shrunk.
  if (maxWidth < total.cx && fillColumn >= 0) {
    int32_t& w = columnWidths_[size_t(fillColumn)];
    const int32_t allowed = maxWidth + w - total.cx;
    int32_t wanted = allowed;
    for (const group_item& cell : cells_) {
      if (cell.column != fillColumn) continue;
      wanted =
          std::max(wanted, cell.child->RecalcExtent(allowed, rowHeights_[size_t(cell.row)]).cx);
    }
    total.cx += wanted - w;
    w = wanted;
  }
  extent_ = total;
  return extent_;
}

void CGroup::SetRect(const ui::Rect& r) {
  if (r.size() == GetRect().size() && !forceLayout_) {
    CPaintObject::SetRect(r);
    return;
  }
  int32_t fillRow, fillColumn;
  ui::Size total;
  // Starting from the cached extents drops the spare room an earlier layout added, so it does not
  // pile up from call to call. The spare may be negative, and then the fill row or column shrinks.
  GridSizes(SizeSource::cached, 0, 0, fillRow, fillColumn, total);
  const int32_t spareWidth = r.width() - total.cx;
  const int32_t spareHeight = r.height() - total.cy;
  if (spareWidth && fillColumn >= 0) columnWidths_[size_t(fillColumn)] += spareWidth;
  if (spareHeight && fillRow >= 0) rowHeights_[size_t(fillRow)] += spareHeight;
  // Placing a child may report back through OnChildRectChanged; the flag makes that call return
  // instead of starting another layout inside this loop.
  layingOut_ = true;
  for (const group_item& cell : cells_) {
    CVisualOb* c = cell.child;
    const ui::Size e = c->GetExtent();
    const int32_t colWidth =
        cell.column < int32_t(columnWidths_.size()) ? columnWidths_[size_t(cell.column)] : 0;
    const int32_t rowHeight = rowHeights_[size_t(cell.row)];
    int32_t x, w, y, h;
    if (c->TestFlag(VO_FILL_X)) {
      x = 0, w = colWidth;
    } else {
      w = e.cx;
      // A child 60 wide in a column of 100 starts 20 in; without VO_CENTRE_X it stays at the
      // column's left.
      x = c->TestFlag(VO_CENTRE_X) ? (colWidth - w) / 2 : 0;
    }
    if (c->TestFlag(VO_FILL_Y)) {
      y = 0, h = rowHeight;
    } else {
      h = e.cy;
      y = (rowHeight - h) / 2;
    }
    x += ColumnLeft(cell.column);
    y += sum_with_gap(rowHeights_, cell.row, rowSpacing_);
    c->SetRect({x, y, x + w, y + h});
  }
  layingOut_ = false;
  CPaintObject::SetRect(r);
}

void CGroup::OnChildRectChanged(CVisualOb* child) {
  if (!TestFlag(VO_SIZE_FOLLOWS_CHILD) || layingOut_) return;
  ui::Size e = RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
  ui::Rect r = GetRect();
  // Laid out again even when the size stays: the child's change may move its neighbours.
  forceLayout_ = true;
  SetRect({r.left, r.top, r.left + e.cx, r.top + e.cy});
  forceLayout_ = false;
}

void CGroup::TakeFocus() {
  if (!focus_first_tab_child(this, shift_held(this))) CPaintObject::TakeFocus();
}

void CGroup::OnDraw(ui::DeviceContext& dc) {
  if (!rowLines_ && !columnLines_) return;
  ui::Pen old = dc.selectPen(ui::Pen{1, ui::rgb(200, 200, 200)});
  const int32_t half = rowSpacing_ / 2;
  const ui::Rect local = GetLocalRect();
  if (rowLines_) {
    // Starting half a gap early puts each line in the middle of its gap: a first row of 20 with
    // spacing 4 gives y = -2 + 24 = 22.
    int32_t y = -half;
    for (int32_t h : rowHeights_) {
      y += h + rowSpacing_;
      dc.moveTo(0, y);
      dc.lineTo(local.width(), y);
    }
  }
  if (columnLines_) {
    int32_t x = -half;
    for (int32_t w : columnWidths_) {
      x += w + columnSpacing_;
      dc.moveTo(x, 0);
      dc.lineTo(x, local.height());
    }
  }
  dc.selectPen(old);
}

// ---- CTableGroup ----

void CTableGroup::SetColumnWidth(int32_t column, int32_t width) {
  if (column < 0) return;
  // Columns skipped over by a higher index get width 0 and so stay hidden until they are set. Only
  // the number is stored; the next measuring and layout use it.
  at_grown(columnWidths_, column) = width;
}

// ---- GroupLoose ----

GroupLoose::~GroupLoose() {
  PanelScope scope;
  DeleteOwnedChildren();
}

ui::Size GroupLoose::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  // The children are measured first because GetPreferredSize reads their cached extents.
  for (CVisualOb* c : Children()) c->RecalcExtent(maxWidth, maxHeight);
  extent_ = GetPreferredSize();
  return extent_;
}

ui::Size GroupLoose::GetPreferredSize() {
  ui::Size s;
  for (CVisualOb* c : Children()) {
    s.cx = std::max(s.cx, c->GetRect().left + c->GetExtent().cx);
    s.cy = std::max(s.cy, c->GetRect().top + c->GetExtent().cy);
  }
  return s;
}

void GroupLoose::SetRect(const ui::Rect& r) {
  CPaintObject::SetRect(r);
  // The group's new size has no effect on the children; their sizes come from their extents.
  for (CVisualOb* c : Children()) {
    ui::Rect cr = c->GetRect();
    ui::Size e = c->GetExtent();
    c->SetRect({cr.left, cr.top, cr.left + e.cx, cr.top + e.cy});
  }
}

void GroupLoose::TakeFocus() {
  if (!focus_first_tab_child(this, shift_held(this))) CPaintObject::TakeFocus();
}

void GroupLoose::MoveChildrenToOrigin() { move_children_to_origin(this, 999); }
