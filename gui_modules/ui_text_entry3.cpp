#include "gui_modules/ui_text_entry3.h"

#include "core/module_registry.h"
#include "gui/context_menu.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/panel_view.h"
#include "gui_modules/sub_control.h"

ui_text_entry3::ui_text_entry3() {
  SetFlag(0x149B2, true);
  using D = GuiPinUpdateDelegate_A<ui_text_entry3>;
  auto repaint = [this](IGuiPin& pin, int32_t index) {
    pin.initialize(this, index, new D(this, &ui_text_entry3::Repaint));
  };
  repaint(text_, kText);
  repaint(style_, kStyle);
  repaint(multiline_, kMultiline);
  repaint(writeable_, kWriteable);
  repaint(greyed_, kGreyed);
  hint_.initialize(this, kHint, nullptr);
  menuItems_.initialize(this, kMenuItems, nullptr);
  menuSelection_.initialize(this, kMenuSelection, nullptr);
  mouseDown_.initialize(this, kMouseDown, nullptr);
}

void ui_text_entry3::TakeFocus() {
  CPaintObject::TakeFocus();
  if (!IsEditable()) return;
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
  edit->SetRect(GetRect().offset(origin));
  edit->SetDeleteOnFocusLoss(true);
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
  pressing_ = true;
  CPaintObject::DoLButtonDown(flags, x, y);
  pressing_ = false;
  mouseDown_.setValue(true);
}

void ui_text_entry3::DoLButtonUp(uint32_t, int32_t, int32_t) {
  if (GetMouseCaptor() == this) ReleaseMouse();
  mouseDown_.setValue(false);
  if (editOnRelease_) {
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

constexpr PinDescriptor kTextEntry3Pins[] = {
    {u"Text", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Style", DR_IN, DT_STRING, u"normal", u"", 0, u""},
    {u"Multiline", DR_IN, DT_BOOL, u"", u"", 0, u""},
    {u"Writeable", DR_IN, DT_BOOL, u"1", u"", 0, u""},
    {u"Greyed", DR_IN, DT_BOOL, u"", u"", 0, u""},
    {u"Hint", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Menu Items", DR_IN, DT_STRING, u"", u"", 0, u""},
    {u"Menu Selection", DR_IN, DT_INT, u"", u"", 0, u""},
    {u"Mouse Down", DR_OUT, DT_BOOL, u"", u"", 0, u""},
};

CVisualOb* create_ui_text_entry3(Module_Info*) { return new ui_text_entry3; }

TW_REGISTER_PANEL_SIDE(u"TextEntry3", kTextEntry3Pins, &create_ui_text_entry3);

}  // namespace
