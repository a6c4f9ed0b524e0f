/*
 * Shows a list as a popup menu when a click on the image ends, and writes the chosen entry's value
 * to a pin. ShowMenu and AddContextMenuItems set listMenu_ to tell OnContextMenuCommand which menu
 * a command belongs to.
 */
#include "gui_modules/ui_image_menu.h"

#include "core/enum_list.h"
#include "gui/context_menu.h"
#include "gui/panel_lock.h"

ui_image_menu::ui_image_menu() {
  // Not in the pin map: the control's user attaches them to variables of its own.
  itemList_.initialize(nullptr, 0, nullptr);
  value_.initialize(nullptr, 0, nullptr);
}

void ui_image_menu::ShowMenu() {
  PanelScope scope;
  const ui::Point corner = PanelToScreen(0, 0);
  ContextMenuBuilder* builder = get_context_menu_builder();
  builder->clear();
  const CString list = itemList_.getValue();
  if (!list.empty()) {
    it_enum_list it(list);
    for (it.first(); !it.isDone(); it.next()) {
      const enum_entry* e = it.currentItem();
      // The value itself is the command id, so an entry of value 7 comes back as id 7 and is
      // written unchanged.
      builder->addItem(this, e->value, e->name, 100);
    }
  }
  listMenu_ = true;
  SetContextMenuObject(this);
  builder->show(corner.x, corner.y, GetParentWnd());
}

void ui_image_menu::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  listMenu_ = false;
  CMyBmpCtrl3::AddContextMenuItems(builder, x, y);
}

void ui_image_menu::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  if (!listMenu_) {
    CMyBmpCtrl3::OnContextMenuCommand(id, x, y);
    return;
  }
  value_.setValue(id);
}

void ui_image_menu::DoLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  // Read before the base call, whose handling of the release may end the capture.
  const bool held = GetMouseCaptor() == this;
  CMyBmpCtrl3::DoLButtonUp(flags, x, y);
  if (held) ShowMenu();
}
