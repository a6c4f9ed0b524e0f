#pragma once
// Layout groups. CGroup lays its children out in a grid of rows and columns with fixed gaps
// after every row and column: each row and column takes the size of its largest member, and
// spare room goes to one fill column (the last cell whose child has VO_FILL_X decides) and one
// fill row (VO_FILL_Y). A child without VO_FILL_Y is centred vertically in its row; with
// VO_CENTRE_X a narrower child is centred in its column. CTableGroup keeps column widths it is
// given; a column of width 0 is hidden there, and its gaps lie only between the columns it
// shows (none after the last); CGroupStack puts each child added in a new row of column 0;
// GroupLoose keeps its children where they were put and only fits itself around them.
//
// A group with VO_SIZE_FOLLOWS_CHILD measures itself again whenever a child's rectangle changes
// outside its own layout pass and passes the change up, so a change of one label reflows the
// whole widget. Same thread rule as CVisualOb.

#include <vector>

#include "gui/paint_object.h"

class CGroup : public CPaintObject {
 public:
  struct group_item {
    CVisualOb* child;
    int32_t row;
    int32_t column;
  };

  CGroup();
  // Deletes its owned children.
  ~CGroup() override;

  // The horizontal gap after each column, then the vertical gap after each row.
  void SetSpacing(int32_t columnSpacing, int32_t rowSpacing);
  // Adds the child in that cell (indices 0 or more); answers the child.
  CVisualOb* AddItem(CVisualOb* child, int32_t row, int32_t column);
  // Forgets the child's cell.
  void RemoveItem(CVisualOb* child);
  void SetLines(bool rows, bool columns);

  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
  // A child taken out leaves its cell too.
  void RemoveChild(CVisualOb* child) override;
  // A panel object that goes away (DN_DESTROYING) leaves its cell.
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  // The same size at a new place only moves; otherwise the children are laid out.
  void SetRect(const ui::Rect& r) override;
  // The grid's natural size; a fill row and column shrink towards the offered size as far as
  // their members allow.
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnChildRectChanged(CVisualOb* child) override;
  // The child with the smallest tab index of 0 or more (the largest with Shift held), else the
  // group itself.
  void TakeFocus() override;
  // Grid lines in the gaps, when asked for.
  void OnDraw(ui::DeviceContext& dc) override;

  const std::vector<group_item>& Cells() const { return cells_; }
  const std::vector<int32_t>& ColumnWidths() const { return columnWidths_; }
  const std::vector<int32_t>& RowHeights() const { return rowHeights_; }
  int32_t LargestRow() const { return largestRow_; }

 protected:
  enum class SizeSource { recalc, cached };
  // Row heights, column widths (unless fixed), the fill row and column, and the grid's size.
  void GridSizes(SizeSource source, int32_t maxWidth, int32_t maxHeight, int32_t& fillRow,
                 int32_t& fillColumn, ui::Size& total);
  // Where the column starts (the grid's width for the column past the last).
  int32_t ColumnLeft(int32_t column) const;

  bool fixedColumns_ = false;
  std::vector<CVisualOb*> children_;
  int32_t largestRow_ = -1;
  int32_t rowSpacing_ = 4;
  int32_t columnSpacing_ = 2;
  bool rowLines_ = false;
  bool columnLines_ = false;
  std::vector<group_item> cells_;
  std::vector<int32_t> columnWidths_;
  std::vector<int32_t> rowHeights_;
  bool layingOut_ = false;
  bool forceLayout_ = false;  // a child changed size: lay out even at the same size
};

// A grid whose column widths are only those set.
class CTableGroup : public CGroup {
 public:
  CTableGroup() { fixedColumns_ = true; }
  void SetColumnWidth(int32_t column, int32_t width);
};

// One column: each child added goes into a new row.
class CGroupStack : public CGroup {
 public:
  void AddChild(CVisualOb* child) override { AddItem(child, NextRow(), 0); }
  int32_t NextRow() const { return largestRow_ + 1; }
};

// Children stay where they are put; the group fits itself around them.
class GroupLoose : public CPaintObject {
 public:
  GroupLoose() = default;
  ~GroupLoose() override;

  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  // The largest child left plus its extent width, likewise for the height (0 without children).
  ui::Size GetPreferredSize() override;
  // Every child keeps its top-left and takes its extent as size.
  void SetRect(const ui::Rect& r) override;
  void TakeFocus() override;
  // Moves the children so that the smallest left and top become 0, by at most 999 each way.
  void MoveChildrenToOrigin();

 private:
  std::vector<CVisualOb*> children_;
};

// Shared by the groups and the control group: the child with the smallest tab index of 0 or
// more (largest with Shift) takes the focus; answers false when there is none.
bool focus_first_tab_child(CVisualOb* parent, bool shift);
// Moves every child by minus (smallest left, smallest top), each minimum starting at `start`.
void move_children_to_origin(CVisualOb* parent, int32_t start);
