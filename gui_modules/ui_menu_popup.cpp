/*
 * Pops up a list as a menu from a click or key and sends the chosen value to a pin, while the
 * right-click menu serves a second list. Both menus share one id range, which ItemListFirstId
 * divides according to the current Menu Items. OnContextMenuCommand uses the same boundary to tell
 * the lists apart, so no flag records which menu was open.
 */
#include "gui_modules/ui_menu_popup.h"

#include <algorithm>

#include "core/enum_list.h"
#include "core/module_registry.h"
#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "gui_modules/sub_control.h"
#include "platform/ui/keys.h"

constexpr GuiPinTable<ui_menu_popup::kPinCount> ui_menu_popup::guiPinTable() {
  using C = ui_menu_popup;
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
      gui_pin<&C::heading_>(kHeading, u"Heading", u"Menu").onUpdate<&C::Repaint>(),
      gui_pin<&C::momentary_>(kMomentary, u"Momentary"),
  });
}

ui_menu_popup::ui_menu_popup() {
  SetFlag(kSubControlFlags, true);
  init_gui_pins<&ui_menu_popup::guiPinTable>(this);
}

int32_t ui_menu_popup::ItemListFirstId() {
  // As many ids as the largest Menu Items value needs.
  int32_t span = 0;
  const CString items = menuItems_.getValue();
  if (!items.empty()) {
    it_enum_list it(items);
    for (it.first(); !it.isDone(); it.next()) {
      const enum_entry* e = it.currentItem();
      // Nameless and negative entries reserve no id. The sum is 64-bit because adding 1 to the
      // largest int would overflow, and 500 caps the span. Values 0, 1 and 5 give a span of 6, so
      // the Item List starts at 41307.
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
      // A skipped entry still uses up its index, so the ids of later entries match what findIndex
      // looks up.
      if (e->name.empty()) continue;
      // The sum is compared in 64 bits, so a large index cannot wrap round and pass the test.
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
  // Acting on key up gives one menu per press, as a held key repeats only its key down.
  if (key == ui::VK_SPACE || key == ui::VK_UP || key == ui::VK_DOWN || key == ui::VK_RETURN)
    ShowMenu();
}

void ui_menu_popup::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CPaintObject::AddContextMenuItems(builder, x, y);
  // The limit is the id just before the Item List's first, so a Menu Items entry cannot take an id
  // of the other list.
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
    // The offset is the entry's index, not its value: with the boundary at 41307, id 41309 means
    // index 2. An index no longer in the list changes nothing, but the command still counts as
    // handled.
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

CVisualOb* create_ui_menu_popup(Module_Info*) { return new ui_menu_popup; }

TW_REGISTER_PANEL_SIDE(u"TW Popup Menu", gui_pin_descriptors<&ui_menu_popup::guiPinTable>,
                       &create_ui_menu_popup);

}  // namespace
