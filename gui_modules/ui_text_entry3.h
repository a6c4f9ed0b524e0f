#pragma once
// "TextEntry3": a painted text field whose text, font category and line mode come from its GUI
// pins; when it takes the focus and is writeable it opens an edit box exactly over itself (for a
// click, when the button comes up; not for a right click),
// which writes what was typed into the variable wired to "Text" when it loses the focus (and
// nothing when nothing was typed). "Mouse Down" is true while the left button is down on it.
// Pins: 0 "Text", 1 "Style", 2 "Multiline", 3 "Writeable", 4 "Greyed", 5 "Hint", 6 "Menu Items",
// 7 "Menu Selection", 8 "Mouse Down" (out). Its context menu offers the Menu Items, reported on
// Menu Selection and then 0.
//
// GUI thread only.

#include <cstdint>

#include "core/gui_pin.h"
#include "core/gui_pin_table.h"
#include "gui/paint_object.h"

class ui_text_entry3 : public CPaintObject, public HasGuiPins {
 public:
  enum Pins : int32_t {
    kText,
    kStyle,
    kMultiline,
    kWriteable,
    kGreyed,
    kHint,
    kMenuItems,
    kMenuSelection,
    kMouseDown,
    kPinCount
  };
  static constexpr GuiPinTable<kPinCount> guiPinTable();

  ui_text_entry3();

  virtual bool IsEditable() { return writeable_.getValue(); }
  virtual void BeginEdit();

  CString GetHint() override { return hint_.getValue(); }
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list_empty; }
  bool WantsMouse() override { return true; }
  void TakeFocus() override;
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnDraw(ui::DeviceContext& dc) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void DoLButtonUp(uint32_t flags, int32_t x, int32_t y) override;

 private:
  void Repaint() { InvalidateAll(false); }

  GuiPinIn<CString> text_;
  GuiPinIn<CString> style_;
  GuiPinIn<bool> multiline_;
  GuiPinIn<bool> writeable_;
  GuiPinIn<bool> greyed_;
  GuiPinIn<CString> hint_;
  GuiPinIn<CString> menuItems_;
  GuiPinIn<int> menuSelection_;
  GuiPinOut<bool> mouseDown_;
  bool pressing_ = false;
  bool editOnRelease_ = false;
};
