/*
 * Paints a text field and lays an edit box over it while the user types. A left press goes through
 * DoLButtonDown, whose base call may lead to TakeFocus; during the press that only notes the wish
 * in editOnRelease_, and DoLButtonUp then calls BeginEdit. Focus that comes without a press opens
 * the box at once, unless a context click brought it.
 */
#include "gui_modules/ui_text_entry3.h"

#include "core/module_registry.h"
#include "gui/context_menu.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/panel_view.h"
#include "gui_modules/sub_control.h"

// The constructor binds the members through this table and the registration describes the pins
// from it, so the two cannot disagree. Pins that change the picture carry Repaint; the hint and
// the menu items are read when they are asked for.
constexpr GuiPinTable<ui_text_entry3::kPinCount> ui_text_entry3::guiPinTable() {
  using C = ui_text_entry3;
  using namespace sub_control;
  return gui_pins<kPinCount>({
      gui_pin<&C::text_>(kText, u"Text").onUpdate<&C::Repaint>(),
      style_pin<&C::style_, &C::Repaint>(kStyle),
      gui_pin<&C::multiline_>(kMultiline, u"Multiline").onUpdate<&C::Repaint>(),
      writeable_pin<&C::writeable_, &C::Repaint>(kWriteable),
      greyed_pin<&C::greyed_, &C::Repaint>(kGreyed),
      hint_pin<&C::hint_>(kHint),
      menu_items_pin<&C::menuItems_>(kMenuItems),
      menu_selection_pin<&C::menuSelection_>(kMenuSelection),
      gui_pin<&C::mouseDown_>(kMouseDown, u"Mouse Down"),
  });
}

ui_text_entry3::ui_text_entry3() {
  SetFlag(kSubControlFlags, true);
  init_gui_pins<&ui_text_entry3::guiPinTable>(this);
}

void ui_text_entry3::TakeFocus() {
  CPaintObject::TakeFocus();
  // A right click shows the context menu only.
  if (!IsEditable() || InContextClick()) return;
  // Taken by a press: the edit box opens when the button comes up, so that the release still
  // reaches the field.
  if (pressing_)
    editOnRelease_ = true;
  else
    BeginEdit();
}

void ui_text_entry3::BeginEdit() {
  CVisualOb* view = GetMyView();
  if (!view) view = GetParent();
  if (!view) return;
  PanelScope scope;
  ui::Point origin{0, 0};
  if (GetParent()) GetParent()->MapPointTo(view, origin);
  auto* edit = new CMyEdit3;
  // The field's rectangle is relative to its parent but the box is a child of the view, so the
  // parent's origin in the view is added: left 10 in a parent that starts at 30 gives 40.
  edit->SetRect(GetRect().offset(origin));
  edit->SetDeleteOnFocusLoss(true);
  // The box is attached to the variables behind the pins, not to copies, so it needs no path back
  // through this object.
  edit->TextControl().attach(text_.getVariable());
  edit->StyleControl().attach(style_.getVariable());
  edit->MultilineControl().attach(multiline_.getVariable());
  edit->SetTabIndex(GetTabIndex());
  view->AddOwnedChild(edit);
  edit->Open();
  edit->TakeFocus();
}

void ui_text_entry3::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  CaptureMouse();
  // Set only around the base call, since TakeFocus uses it to tell a press from other ways of
  // gaining the focus.
  pressing_ = true;
  CPaintObject::DoLButtonDown(flags, x, y);
  pressing_ = false;
  mouseDown_.setValue(true);
}

void ui_text_entry3::DoLButtonUp(uint32_t, int32_t, int32_t) {
  // The capture may have passed to another object since the press, and that one must keep it.
  if (GetMouseCaptor() == this) ReleaseMouse();
  mouseDown_.setValue(false);
  if (editOnRelease_) {
    // Cleared before the box opens, so one press opens at most one box.
    editOnRelease_ = false;
    BeginEdit();
  }
}

void ui_text_entry3::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CPaintObject::AddContextMenuItems(builder, x, y);
  sub_control::add_menu_items(builder, this, menuItems_.getValue(), sub_control::kLastId);
}

void ui_text_entry3::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  if (id >= sub_control::kMenuItemFirstId && id <= sub_control::kLastId) {
    // The item's number is its distance from the first id, so kMenuItemFirstId + 2 reports 2.
    sub_control::report(menuSelection_, id - sub_control::kMenuItemFirstId);
    return;
  }
  CPaintObject::OnContextMenuCommand(id, x, y);
}

ui::Size ui_text_entry3::RecalcExtent(int32_t, int32_t) {
  return extent_ = sub_control::field_extent(*this, style_.getValue());
}

void ui_text_entry3::OnDraw(ui::DeviceContext& dc) {
  sub_control::draw_field(*this, dc, text_.getValue(), style_.getValue(), greyed_.getValue(),
                          multiline_.getValue());
}

namespace {

CVisualOb* create_ui_text_entry3(Module_Info*) { return new ui_text_entry3; }

TW_REGISTER_PANEL_SIDE(u"TextEntry3", gui_pin_descriptors<&ui_text_entry3::guiPinTable>,
                       &create_ui_text_entry3);

}  // namespace
