/*
 * Draws the chosen entry of a list as a field and, on focus, lays a temporary combo box over it
 * for editing. The combo box is attached to the field's own variables, so a choice needs no
 * copying back. A mouse press sets openedByMouse_ around the base call, and BeginEdit reads it
 * when focus arrives within that call.
 */
#include "gui_modules/ui_list_entry3.h"

#include "core/enum_list.h"
#include "core/module_registry.h"
#include "gui/context_menu.h"
#include "gui/my_combo_box.h"
#include "gui/panel_lock.h"
#include "gui/panel_view.h"
#include "gui_modules/sub_control.h"
#include "platform/ui/drop_down_list.h"

constexpr GuiPinTable<ui_list_entry3::kPinCount> ui_list_entry3::guiPinTable() {
  using C = ui_list_entry3;
  using namespace sub_control;
  return gui_pins<kPinCount>({
      gui_pin<&C::choice_>(kChoice, u"Choice").onUpdate<&C::Repaint>(),
      gui_pin<&C::itemList_>(kItemList, u"Item List").onUpdate<&C::Repaint>(),
      style_pin<&C::style_, &C::Repaint>(kStyle),
      writeable_pin<&C::writeable_, &C::Repaint>(kWriteable),
      greyed_pin<&C::greyed_, &C::Repaint>(kGreyed),
      hint_pin<&C::hint_>(kHint),
      menu_items_pin<&C::menuItems_>(kMenuItems),
      menu_selection_pin<&C::menuSelection_>(kMenuSelection),
  });
}

ui_list_entry3::ui_list_entry3() {
  SetFlag(kSubControlFlags, true);
  init_gui_pins<&ui_list_entry3::guiPinTable>(this);
}

void ui_list_entry3::TakeFocus() {
  CPaintObject::TakeFocus();
  // A right click shows the context menu only.
  if (IsEditable() && !InContextClick()) BeginEdit();
}

void ui_list_entry3::BeginEdit() {
  CVisualOb* view = GetMyView();
  // Without a panel view the parent hosts the editor; with neither, nothing opens.
  if (!view) view = GetParent();
  if (!view) return;
  PanelScope scope;
  ui::Point origin{0, 0};
  // The field's rectangle is relative to its parent, the editor's to the view. A parent at (100,
  // 50) with the field at (10, 5) puts the editor at (110, 55).
  if (GetParent()) GetParent()->MapPointTo(view, origin);
  auto* combo = new CMyComboBox3;
  combo->SetRect(GetRect().offset(origin));
  // The editor removes itself when it loses the focus, so no pointer to it is kept here.
  combo->SetDeleteOnFocusLoss(true);
  combo->ValuePin().attach(choice_.getVariable());
  combo->StylePin().attach(style_.getVariable());
  combo->ListPin().attach(itemList_.getVariable());
  combo->SetTabIndex(GetTabIndex());
  view->AddOwnedChild(combo);
  combo->Open();
  combo->TakeFocus();
  // Focus gained by tabbing leaves the list closed, so the user can move on without dismissing it.
  if (openedByMouse_)
    if (ui::DropDownList* l = combo->List()) l->showDropDown(true);
}

void ui_list_entry3::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  openedByMouse_ = true;
  CPaintObject::DoLButtonDown(flags, x, y);
  openedByMouse_ = false;
}

void ui_list_entry3::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CPaintObject::AddContextMenuItems(builder, x, y);
  sub_control::add_menu_items(builder, this, menuItems_.getValue(), sub_control::kLastId);
}

void ui_list_entry3::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  // Ids in this range carry a Menu Items value as an offset from the first id; others belong to
  // the base.
  if (id >= sub_control::kMenuItemFirstId && id <= sub_control::kLastId) {
    sub_control::report(menuSelection_, id - sub_control::kMenuItemFirstId);
    return;
  }
  CPaintObject::OnContextMenuCommand(id, x, y);
}

ui::Size ui_list_entry3::RecalcExtent(int32_t, int32_t) {
  return extent_ = sub_control::field_extent(*this, style_.getValue());
}

void ui_list_entry3::OnDraw(ui::DeviceContext& dc) {
  sub_control::draw_field(*this, dc, enum_list_entry_text(itemList_.getValue(), choice_.getValue()),
                          style_.getValue(), greyed_.getValue(), false);
}

namespace {

CVisualOb* create_ui_list_entry3(Module_Info*) { return new ui_list_entry3; }

TW_REGISTER_PANEL_SIDE(u"ListEntry3", gui_pin_descriptors<&ui_list_entry3::guiPinTable>,
                       &create_ui_list_entry3);

}  // namespace
