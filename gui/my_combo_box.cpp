/*
 * Three panel objects share one drop-down list window and differ in where the value lives: a
 * watched parameter read and written as text, a control offered as a feature, or a GUI pin.
 * Opening creates the window, fills it from an enumeration list and selects the current value.
 * After that, value changes go to SelectValue, and a user's choice comes back through OnSelChange.
 * The last two can also serve as temporary editors that delete themselves when the list loses the
 * focus.
 */
#include "gui/my_combo_box.h"

#include <algorithm>

#include "core/conversion.h"
#include "core/enum_list.h"
#include "gui/field_features.h"
#include "gui/panel_lock.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/scroll_bar.h"

// The list's window: every message is one panel call, tool tips see it first, Tab and Enter
// move the focus (before or after the list's own handling, by generation), and choices and focus
// changes reach the panel object.
class CDropDownListControl::ComboWindow : public ui::DropDownList {
 public:
  ComboWindow(CDropDownListControl& owner, ui::Window* parent, const ui::Rect& r)
      : ui::DropDownList(parent->display(), parent, r), owner_(owner) {}

  bool onMessage(const ui::Message& m) override {
    using T = ui::MessageType;
    PanelScope scope;
    owner_.RelayToolTipMessage(m);
    const bool tabFirst = owner_.order_ == Order::TabFirst;
    switch (m.type) {
      case T::Char:
        // In this order Tab and Enter never reach the list; in the other, the list handles the
        // character before the focus moves.
        if (tabFirst) {
          if (m.code == '\t' || m.code == '\r') {
            owner_.HandleTabKey(m.code);
            return true;
          }
          return ui::DropDownList::onMessage(m);
        }
        ui::DropDownList::onMessage(m);
        // May move the focus away and so delete the owner: nothing after this.
        owner_.HandleTabKey(m.code);
        return true;
      case T::LButtonDown:
        if (tabFirst) {
          setFocus();
          ui::DropDownList::onMessage(m);
          owner_.NotifyClicked();
        } else {
          owner_.NotifyClicked();
          setFocus();
          ui::DropDownList::onMessage(m);
        }
        return true;
      case T::KillFocus:
        ui::DropDownList::onMessage(m);
        owner_.OnFocusLost();
        // This comes last because it may delete the owner, so nothing after it may use owner_.
        owner_.OnListFocusLost();
        return true;
      default: return ui::DropDownList::onMessage(m);
    }
  }

 protected:
  void onSelChange() override {
    PanelScope scope;
    owner_.OnSelChange();
  }

 private:
  CDropDownListControl& owner_;
};

void CDropDownListControl::DestroyWnd() {
  // The pointer is cleared before the window goes, so the methods that test list_ do nothing from
  // then on.
  list_ = nullptr;
  CStdControl::DestroyWnd();
}

// Without a host window list_ stays null, and filling and selecting are then skipped. The order is
// stored before the window exists because its message handler reads it.
void CDropDownListControl::CreateList(ui::FontRef font, Order order) {
  order_ = order;
  ui::Rect r;
  ui::Window* host = HostWindow(r);
  list_ = nullptr;
  if (!host) return;
  auto* w = new ComboWindow(*this, host, r);
  Adopt(w);
  list_ = w;
  w->setFont(font);
  w->setDroppedHeight(kDroppedHeight);
}

void CDropDownListControl::FillList(CStringView enumList) {
  if (!list_) return;
  list_->clear();
  it_enum_list it(enumList);
  int32_t n = 0;
  for (it.first(); !it.isDone() && n < kMaxItems; it.next(), ++n) {
    const enum_entry* e = it.currentItem();
    // The entry's value travels with the item, so selection and choices go by value and not by
    // position: entries valued 5 and 9 sit at positions 0 and 1.
    list_->addItem(e->name, e->value);
  }
}

// With duplicate values the first match is selected; a value that is not in the list shows the
// first entry.
void CDropDownListControl::SelectValue(int32_t value) {
  if (!list_) return;
  for (int32_t i = 0; i < list_->count(); ++i) {
    if (list_->itemData(i) == value) {
      list_->setCurSel(i);
      return;
    }
  }
  list_->setCurSel(0);
}

ui::Size CDropDownListControl::ComboSize(const SkinFontInfo* category, int32_t n) {
  const ui::Size avg = category->GetAverageCharSize();
  return {n * avg.cx, avg.cy + 4 * kEdge};
}

// ---- CMyCombobox ----

CMyCombobox::CMyCombobox(const ui::Rect& rect) {
  SetFlag(VO_FOCUSABLE | VO_FILL_X, true);
  CVisualOb::SetRect(rect);
}

// The list has to exist before it is filled, since FillList ignores a missing one. With no watched
// parameter it stays empty and gets no tool tip.
void CMyCombobox::Open() {
  CreateList(FontOf(Category(u"control_edit")), Order::TabFirst);
  CVisualOb::Open();
  if (generic_parameter* p = watched()) {
    FillList(p->getEnumList());
    SelectValue(string_to_int(p->getValueText(), 10));
    SetFlag(VO_TOOLTIP, true);
  }
}

CString CMyCombobox::GetHint() { return watched() ? watched()->getHint() : CString(); }

ui::Size CMyCombobox::RecalcExtent(int32_t maxWidth, int32_t) {
  const ui::Size avg = Category(u"control_edit")->GetAverageCharSize();
  const int32_t s = ui::kScrollBarSize;
  // The lower bound keeps the range valid for clamp even when widthChars_ is 0. With 10 characters
  // of average width 7, the result lies between s and 70 + s.
  const int32_t widest = std::max(s, widthChars_ * avg.cx + s);
  extent_ = {std::clamp(maxWidth, s, widest), avg.cy + 4 * kEdge};
  return extent_;
}

void CMyCombobox::onValueChanged() {
  if (generic_parameter* p = watched()) SelectValue(string_to_int(p->getValueText(), 10));
}

void CMyCombobox::onAppearanceChanged() {
  generic_parameter* p = watched();
  if (!p || !list_) return;
  // The value is kept rather than the position, because the new list may order its entries
  // differently. If the value is gone the first entry is shown, and the parameter is not written
  // here.
  const int32_t keep = list_->itemData(list_->curSel());
  FillList(p->getEnumList());
  SelectValue(keep);
}

void CMyCombobox::OnSelChange() {
  if (generic_parameter* p = watched(); p && list_)
    p->setValueText(int_to_string(list_->itemData(list_->curSel())));
}

// ---- CMyComboBox2 ----

CMyComboBox2::CMyComboBox2() { SetFlag(VO_FOCUSABLE | VO_FILL_Y, true); }

void CMyComboBox2::Open() {
  CreateList(FontOf(CategoryByIndex(style_.getValue())), Order::DefaultFirst);
  CVisualOb::Open();
  FillList(listControl_.typedVariable()->getMetaData().getEnumList());
  // Called directly to select the control's current value in the newly filled list.
  onControlUpdate(&listControl_);
  SetFlag(VO_TOOLTIP, true);
}

ui::Size CMyComboBox2::GetPreferredSize() {
  return ComboSize(CategoryByIndex(style_.getValue()), widthChars_);
}

constexpr FeatureTable<CMyComboBox2::kFeatureCount> CMyComboBox2::featureTable() {
  return feature_table<kFeatureCount>({
      list_feature<&CMyComboBox2::listControl_>(kList),
      style_feature<&CMyComboBox2::style_>(kStyle),
  });
}

bool CMyComboBox2::getFeatureInfo(int32_t index, FeatureInfo& info) {
  return feature_info<&CMyComboBox2::featureTable>(this, index, info);
}

void CMyComboBox2::onControlUpdate(generic_control* control) {
  if (control == &listControl_) SelectValue(listControl_.getValue());
}

void CMyComboBox2::onControlAttached(generic_control* control) {
  // The entries belong to the attached variable's metadata, so a new attachment brings a new list.
  // Before Open there is no window and this does nothing; Open fills it then.
  if (control == &listControl_) FillList(listControl_.typedVariable()->getMetaData().getEnumList());
}

void CMyComboBox2::OnSelChange() {
  if (!list_) return;
  // Taking the focus back must not delete the list while it handles the choice.
  const bool mark = deleteOnFocusLoss_;
  deleteOnFocusLoss_ = false;
  listControl_.setValue(short(list_->itemData(list_->curSel())));
  FocusWindow();
  // The earlier setting is put back instead of a plain true, so an object that was not to delete
  // itself stays that way.
  deleteOnFocusLoss_ = mark;
}

void CMyComboBox2::OnListFocusLost() {
  // This deletes the object itself, so no member may be used afterwards.
  if (deleteOnFocusLoss_ && GetParent()) GetParent()->DeleteChild(this);
}

// ---- CMyComboBox3 ----

constexpr GuiPinTable<CMyComboBox3::kPinCount> CMyComboBox3::guiPinTable() {
  using C = CMyComboBox3;
  return gui_pins<kPinCount>({
      gui_pin<&C::value_>(kValuePin, u"Value").onUpdate<&C::OnValuePin>(),
      gui_pin<&C::listPin_>(kListPin, u"List of Values").onUpdate<&C::OnListPin>(),
      gui_pin<&C::style_>(kStylePin, u"Style").onUpdate<&C::OnStylePin>(),
  });
}

CMyComboBox3::CMyComboBox3() {
  SetFlag(VO_FOCUSABLE | VO_FILL_Y, true);
  init_gui_pins<&CMyComboBox3::guiPinTable>(this);
}

// The pins are cleared while the members their update callbacks use still exist.
CMyComboBox3::~CMyComboBox3() { clearGuiPins(); }

// Only A to Z are lowered, so "Control_Edit" finds "control_edit". The change is made on the local
// name, and other characters stay as they are.
const SkinFontInfo* CMyComboBox3::StyleCategory() {
  CString name = style_.getValue();
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return Category(name);
}

void CMyComboBox3::Open() {
  CreateList(FontOf(StyleCategory()), Order::DefaultFirst);
  CVisualOb::Open();
  FillList(listPin_.getValue());
  SelectValue(value_.getValue());
  SetFlag(VO_TOOLTIP, true);
}

ui::Size CMyComboBox3::GetPreferredSize() { return ComboSize(StyleCategory(), widthChars_); }

void CMyComboBox3::OnValuePin() { SelectValue(value_.getValue()); }

void CMyComboBox3::OnListPin() {
  if (!list_) return;
  FillList(listPin_.getValue());
  // Filling empties the list first, so the value has to be selected again. If the new list lacks
  // it, the first entry is shown while the pin keeps its value.
  SelectValue(value_.getValue());
}

void CMyComboBox3::OnSelChange() {
  if (!list_) return;
  const bool mark = deleteOnFocusLoss_;
  // FocusWindow can take the focus from the list, and OnListFocusLost would then delete this
  // object in the middle of the choice.
  deleteOnFocusLoss_ = false;
  value_.setValue(list_->itemData(list_->curSel()));
  FocusWindow();
  deleteOnFocusLoss_ = mark;
}

void CMyComboBox3::OnListFocusLost() {
  if (deleteOnFocusLoss_ && GetParent()) GetParent()->DeleteChild(this);
}
