#pragma once
// A list box: a child window showing a column of items (text and an item number), one of which
// may be selected, with a vertical scroll bar when they do not all fit. A click selects the item
// under the pointer, Up, Down, Home, End, Page Up and Page Down move the selection, a letter
// selects the next item starting with it, and the wheel scrolls. A user's choice reaches the
// owner through onSelChange; setCurSel does not. Same thread rule as the display.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace ui {

class ScrollBar;

class ListBox : public Window {
 public:
  ListBox(Display& display, Window* parent, const Rect& rect);
  ~ListBox() override;

  void setFont(FontRef font);
  FontRef font() const { return font_; }
  // Appends an item; answers its index.
  int32_t addItem(CStringView text, int32_t data = 0);
  void clear();
  int32_t count() const { return int32_t(items_.size()); }
  const CString& itemText(int32_t i) const;
  int32_t itemData(int32_t i) const;
  // -1: none; an index out of range selects none. The selection is scrolled into view.
  void setCurSel(int32_t i);
  int32_t curSel() const { return sel_; }
  int32_t itemHeight() const { return font_->height() + 2; }
  int32_t topIndex() const { return top_; }
  void setTopIndex(int32_t i);
  // Items that fit in the client area.
  int32_t visibleItems() const;
  // The item under a client point, or -1.
  int32_t itemAt(Point client) const;
  // A point inside an item (client coordinates) after scrolling it into view: synthesized input.
  Point itemCentre(int32_t i);

  bool onMessage(const Message& m) override;

 protected:
  virtual void onSelChange() {}
  // A double click on an item (to a box that asks for double clicks), after it was chosen.
  virtual void onDoubleClick() {}

 private:
  struct Item {
    CString text;
    int32_t data = 0;
  };
  void choose(int32_t i);
  void ensureVisible(int32_t i);
  void layoutBar();
  void paint(DeviceContext& dc);

  std::vector<Item> items_;
  FontRef font_;
  int32_t sel_ = -1;
  int32_t top_ = 0;
  std::unique_ptr<ScrollBar> bar_;
};

}  // namespace ui
