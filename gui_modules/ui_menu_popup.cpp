#include "gui_modules/ui_menu_popup.h"

#include <algorithm>

#include "core/enum_list.h"
#include "core/module_registry.h"
#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "gui_modules/sub_control.h"
#include "platform/ui/keys.h"

ui_menu_popup::ui_menu_popup() {
  SetFlag(0x149B2, true);
  using D = GuiPinUpdateDelegate_A<ui_menu_popup>;
  auto repaint = [this](IGuiPin& pin, int32_t index) {
    pin.initialize(this, index, new D(this, &ui_menu_popup::Repaint));
  };
  repaint(choice_, kChoice);
  repaint(itemList_, kItemList);
  repaint(style_, kStyle);
  repaint(writeable_, kWriteable);
  repaint(greyed_, kGreyed);
  hint_.initialize(this, kHint, nullptr);
  menuItems_.initialize(this, kMenuItems, nullptr);
  menuSelection_.initialize(this, kMenuSelection, nullptr);
  repaint(heading_, kHeading);
  momentary_.initialize(this, kMomentary, nullptr);
}

int32_t ui_menu_popup::ItemListFirstId() {
  // As many ids as the largest Menu Items value needs.
  int32_t span = 0;
  const CString items = menuItems_.getValue();
  if (!items.empty()) {
    it_enum_list it(items);
    for (it.first(); !it.isDone(); it.next()) {
      const enum_entry* e = it.currentItem();
      if (!e->name.empty() && e->value >= 0)
        span = std::max<int64_t>(span, std::min<int64_t>(int64_t(e->value) + 1, 500));
    }
  }
  return sub_control::kMenuItemFirstId + span;
}

void ui_menu_popup::ShowMenu() {
  PanelScope scope;
  const ui::Point corner = PanelToScreen(0, 0);
  ContextMenuBuilder* builder = get_context_menu_builder();
  builder->clear();
  const int32_t first = ItemListFirstId();
  const CString list = itemList_.getValue();
  if (!list.empty()) {
    it_enum_list it(list);
    for (it.first(); !it.isDone(); it.next()) {
      const enum_entry* e = it.currentItem();
      if (e->name.empty()) continue;
      if (int64_t(first) + e->index > sub_control::kLastId) break;
      builder->addItem(this, first + e->index, e->name, 100);
    }
  }
  SetContextMenuObject(this);
  builder->show(corner.x, corner.y, GetParentWnd());
}

void ui_menu_popup::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  CPaintObject::DoLButtonDown(flags, x, y);
  ShowMenu();
}

void ui_menu_popup::DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) {
  CPaintObject::DoKeyUp(key, repeat, flags);
  if (key == ui::VK_SPACE || key == ui::VK_UP || key == ui::VK_DOWN || key == ui::VK_RETURN)
    ShowMenu();
}

void ui_menu_popup::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CPaintObject::AddContextMenuItems(builder, x, y);
  sub_control::add_menu_items(builder, this, menuItems_.getValue(), ItemListFirstId() - 1);
}

void ui_menu_popup::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  const int32_t split = ItemListFirstId();
  if (id >= sub_control::kMenuItemFirstId && id < split) {
    sub_control::report(menuSelection_, id - sub_control::kMenuItemFirstId);
    return;
  }
  if (id >= split && id <= sub_control::kLastId) {
    it_enum_list it(itemList_.getValue());
    if (it.findIndex(id - split)) {
      const int32_t value = it.currentItem()->value;
      if (momentary_.getValue())
        sub_control::report(choice_, value);
      else
        choice_.setValue(value);
    }
    return;
  }
  CPaintObject::OnContextMenuCommand(id, x, y);
}

ui::Size ui_menu_popup::RecalcExtent(int32_t, int32_t) {
  return extent_ = sub_control::field_extent(*this, style_.getValue());
}

void ui_menu_popup::OnDraw(ui::DeviceContext& dc) {
  sub_control::draw_field(*this, dc, heading_.getValue(), style_.getValue(), greyed_.getValue(),
                          false);
}

namespace {

constexpr PinDescriptor kPopupMenuPins[] = {
    {u"Choice", DR_IN, DT_INT, u"", u"", 0, u""},
    {u"Item List", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Style", DR_IN, DT_STRING, u"normal", u"", 0, u""},
    {u"Writeable", DR_IN, DT_BOOL, u"1", u"", 0, u""},
    {u"Greyed", DR_IN, DT_BOOL, u"", u"", 0, u""},
    {u"Hint", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Menu Items", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Menu Selection", DR_IN, DT_INT, u"", u"", 0, u""},
    {u"Heading", DR_IN, DT_STRING, u"Menu", u"", 0, u""},
    {u"Momentary", DR_IN, DT_BOOL, u"", u"", 0, u""},
};

CVisualOb* create_ui_menu_popup(Module_Info*) { return new ui_menu_popup; }

TW_REGISTER_PANEL_SIDE(u"TW Popup Menu", kPopupMenuPins, &create_ui_menu_popup);

}  // namespace
