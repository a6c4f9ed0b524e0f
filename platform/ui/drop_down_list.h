#pragma once
// A drop-down list: a closed field showing the chosen item, with an arrow button, and a list
// that drops below it in a pop-up window. Items have a text and an item number (data). The
// field takes the keyboard: Up and Down choose the previous or next item (also while closed),
// Home and End the first and last, a letter the next item starting with it, F4 or Alt+Down drops
// or closes the list, Enter and Escape close it. In the dropped list the pointer marks an item
// and a click chooses it; a press anywhere else closes the list. A user's choice reaches the
// owner through onSelChange; setCurSel does not. Losing the focus closes the list. Subclasses
// change the default processing by overriding onMessage and calling this class's. Same thread
// rule as the display.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace ui {

class ScrollBar;

class DropDownList : public Window {
 public:
  // The rectangle is the closed field's.
  DropDownList(Display& display, Window* parent, const Rect& rect);
  ~DropDownList() override;

  void setFont(FontRef font);
  FontRef font() const { return font_; }
  // Appends an item; answers its index.
  int32_t addItem(CStringView text, int32_t data);
  void clear();
  int32_t count() const { return int32_t(items_.size()); }
  const CString& itemText(int32_t i) const;
  // 0 for an index out of range.
  int32_t itemData(int32_t i) const;
  // -1: none. An index out of range selects none.
  void setCurSel(int32_t i);
  int32_t curSel() const { return sel_; }
  // The most the dropped list takes below the field (at least three items).
  void setDroppedHeight(int32_t height);
  void showDropDown(bool on);
  bool isDropped() const { return list_ != nullptr; }
  // The dropped list's window (null while closed), its item height and the first item shown.
  Window* listWindow() const;
  int32_t itemHeight() const;
  int32_t topIndex() const { return top_; }
  // The item the pointer or the keys mark in the dropped list.
  int32_t hotItem() const { return hot_; }

  bool onMessage(const Message& m) override;

 protected:
  // The user chose an item (it is curSel now).
  virtual void onSelChange() {}
  // The list closed.
  virtual void onCloseUp() {}

 private:
  class ListWindow;
  friend class ListWindow;
  struct Item {
    CString text;
    int32_t data = 0;
  };
  void choose(int32_t i);
  void paint(DeviceContext& dc);
  void paintList(DeviceContext& dc);
  int32_t visibleItems() const;
  void ensureVisible(int32_t i);
  bool listMessage(const Message& m);

  std::vector<Item> items_;
  FontRef font_;
  int32_t sel_ = -1;
  int32_t hot_ = -1;
  int32_t top_ = 0;
  int32_t droppedHeight_ = 100;
  std::unique_ptr<ListWindow> list_;
  std::unique_ptr<ScrollBar> bar_;
  bool choosing_ = false;
};

}  // namespace ui
