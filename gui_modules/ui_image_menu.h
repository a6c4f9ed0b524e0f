#pragma once
// An image control that pops up a menu of a list: a skinned bitmap control ("Image2", with all
// its pins and behaviour) that, when the mouse button is released on it after a press on it,
// shows the entries of its item list (every entry, an empty name too) as a menu under its
// top-left corner; the chosen entry's value is written to its value pin. A release that ends a
// press made elsewhere (the pointer dragged onto it) shows nothing. The two pins are not
// registered: the panel code that builds the control attaches them to variables of its own.
// It is not a module of its own.
//
// GUI thread, under the panel lock.

#include "core/gui_pin.h"
#include "gui/bmp_ctrl3.h"

class ui_image_menu : public CMyBmpCtrl3 {
 public:
  ui_image_menu();

  // The item list (enum list text) and the chosen value.
  GuiPinIn<CString>& ItemListPin() { return itemList_; }
  GuiPinIn<int>& ValuePin() { return value_; }

  // Pops the item list up at the control's top-left corner; each entry's value is its command.
  virtual void ShowMenu();

  // The right-click menu (the bitmap control's) answers as the bitmap control does.
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  // A command of the item-list menu: its value into the value pin's variable.
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
  void DoLButtonUp(uint32_t flags, int32_t x, int32_t y) override;

 private:
  GuiPinIn<CString> itemList_;
  GuiPinIn<int> value_;
  // Whether the last menu built for this control was its item list (its commands are values,
  // which may meet the ids of the right-click menu's entries).
  bool listMenu_ = false;
};
