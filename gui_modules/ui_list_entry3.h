#pragma once
// "ListEntry3": a field that shows the chosen entry of a list and, when it takes the focus and
// is writeable, opens a drop-down list exactly over itself (dropped at once when a click gave
// the focus, closed when tabbing did; not for a right click). Everything goes through its GUI pins:
// 0 "Choice", 1 "Item List", 2 "Style", 3 "Writeable", 4 "Greyed", 5 "Hint", 6 "Menu Items", 7
// "Menu Selection". Its context menu offers the Menu Items; a choice is reported on Menu Selection,
// then 0.
//
// GUI thread only.

#include <cstdint>

#include "core/gui_pin.h"
#include "core/gui_pin_table.h"
#include "gui/paint_object.h"

class ui_list_entry3 : public CPaintObject, public HasGuiPins {
 public:
  enum Pins : int32_t {
    kChoice,
    kItemList,
    kStyle,
    kWriteable,
    kGreyed,
    kHint,
    kMenuItems,
    kMenuSelection,
    kPinCount
  };
  static constexpr GuiPinTable<kPinCount> guiPinTable();

  ui_list_entry3();

  // Its own slots.
  virtual bool IsEditable() { return writeable_.getValue(); }
  virtual void BeginEdit();

  CString GetHint() override { return hint_.getValue(); }
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_single(none_); }
  bool WantsMouse() override { return true; }
  void TakeFocus() override;
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnDraw(ui::DeviceContext& dc) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;

 private:
  void Repaint() { InvalidateAll(false); }

  GuiPinIn<int> choice_;
  GuiPinIn<CString> itemList_;
  GuiPinIn<CString> style_;
  GuiPinIn<bool> writeable_;
  GuiPinIn<bool> greyed_;
  GuiPinIn<CString> hint_;
  GuiPinIn<CString> menuItems_;
  GuiPinIn<int> menuSelection_;
  CVisualOb* none_ = nullptr;  // the empty child slot
  bool openedByMouse_ = false;
};
