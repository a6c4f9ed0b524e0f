#pragma once
// "TW Popup Menu": a field that shows a heading and, when clicked (or on Space, Up, Down or
// Enter), pops up its "Item List" as a menu; the chosen entry's value goes to "Choice" (and
// back to 0 afterwards with "Momentary"). Pins: 0 "Choice", 1 "Item List", 2 "Style", 3
// "Writeable" (not consulted), 4 "Greyed", 5 "Hint", 6 "Menu Items", 7 "Menu Selection", 8
// "Heading", 9 "Momentary". Its context menu offers the Menu Items, reported on Menu
// Selection and then 0.
//
// The menus' command ids: Menu Items entries from 41301 up by value, then the Item List entries
// by ordinal, each list taking only as many ids as it needs; entries that do not fit below
// 41800 are left out.
//
// GUI thread only.

#include <cstdint>

#include "core/gui_pin.h"
#include "core/gui_pin_table.h"
#include "gui/paint_object.h"

class ui_menu_popup : public CPaintObject, public HasGuiPins {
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
    kHeading,
    kMomentary,
    kPinCount
  };
  static constexpr GuiPinTable<kPinCount> guiPinTable();

  ui_menu_popup();

  // Pops the Item List up at the field's top-left corner.
  virtual void ShowMenu();
  // The first command id of the Item List entries (the ids below it belong to Menu Items).
  int32_t ItemListFirstId();

  CString GetHint() override { return hint_.getValue(); }
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list_empty; }
  bool WantsMouse() override { return true; }
  void TakeFocus() override { CPaintObject::TakeFocus(); }
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnDraw(ui::DeviceContext& dc) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) override;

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
  GuiPinIn<CString> heading_;
  GuiPinIn<bool> momentary_;
};
