#include "gui_modules/ui_list_entry3.h"

#include "core/enum_list.h"
#include "core/module_registry.h"
#include "gui/context_menu.h"
#include "gui/my_combo_box.h"
#include "gui/panel_lock.h"
#include "gui/panel_view.h"
#include "gui_modules/sub_control.h"
#include "platform/ui/drop_down_list.h"

ui_list_entry3::ui_list_entry3() {
  SetFlag(0x149B2, true);
  using D = GuiPinUpdateDelegate_A<ui_list_entry3>;
  auto repaint = [this](IGuiPin& pin, int32_t index) {
    pin.initialize(this, index, new D(this, &ui_list_entry3::Repaint));
  };
  repaint(choice_, kChoice);
  repaint(itemList_, kItemList);
  repaint(style_, kStyle);
  repaint(writeable_, kWriteable);
  repaint(greyed_, kGreyed);
  hint_.initialize(this, kHint, nullptr);
  menuItems_.initialize(this, kMenuItems, nullptr);
  menuSelection_.initialize(this, kMenuSelection, nullptr);
}

void ui_list_entry3::TakeFocus() {
  CPaintObject::TakeFocus();
  if (IsEditable()) BeginEdit();
}

void ui_list_entry3::BeginEdit() {
  CVisualOb* view = GetMyView();
  if (!view) view = GetParent();
  if (!view) return;
  PanelScope scope;
  ui::Point origin{0, 0};
  if (GetParent()) GetParent()->MapPointTo(view, origin);
  auto* combo = new CMyComboBox3;
  combo->SetRect(GetRect().offset(origin));
  combo->SetDeleteOnFocusLoss(true);
  combo->ValuePin().attach(choice_.getVariable());
  combo->StylePin().attach(style_.getVariable());
  combo->ListPin().attach(itemList_.getVariable());
  combo->SetTabIndex(GetTabIndex());
  view->AddOwnedChild(combo);
  combo->Open();
  combo->TakeFocus();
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

constexpr PinDescriptor kListEntry3Pins[] = {
    {u"Choice", DR_IN, DT_INT, u"", u"", 0, u""},
    {u"Item List", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Style", DR_IN, DT_STRING, u"normal", u"", 0, u""},
    {u"Writeable", DR_IN, DT_BOOL, u"1", u"", 0, u""},
    {u"Greyed", DR_IN, DT_BOOL, u"", u"", 0, u""},
    {u"Hint", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Menu Items", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Menu Selection", DR_IN, DT_INT, u"", u"", 0, u""},
};

CVisualOb* create_ui_list_entry3(Module_Info*) { return new ui_list_entry3; }

TW_REGISTER_PANEL_SIDE(u"ListEntry3", kListEntry3Pins, &create_ui_list_entry3);

}  // namespace
