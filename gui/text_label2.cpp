/*
 * Shows bound values as text and replaces itself for a while with an editor window when the user
 * clicks or presses Enter. A press captures the mouse, the release calls BeginEdit, and BeginEdit
 * places the editor over the label and attaches it to the label's own variables. The label keeps
 * no pointer to the editor, which belongs to the view. Changes to the controls that affect the
 * drawing reach onControlUpdate, which asks for a repaint.
 */
#include "gui/text_label2.h"

#include <algorithm>

#include "core/enum_list.h"
#include "gui/field_features.h"
#include "gui/my_combo_box.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/panel_view.h"
#include "gui/skin.h"
#include "gui/std_control.h"
#include "platform/ui/dc.h"
#include "platform/ui/drop_down_list.h"

// ---- CMyTextLabel2 ----

CMyTextLabel2::CMyTextLabel2() {
  SetFlag(VO_SIZABLE_X | VO_SIZABLE_Y | VO_FILL_X | VO_FILL_Y | VO_OWNED | VO_KEPT_0x80, true);
}

ui::Size CMyTextLabel2::SampleExtent() {
  ui::FontRef f = font_category_by_index(GetSkin(), style_.getValue())->GetFont();
  if (!f) f = ui::default_ui_font();
  return f->textExtent(kSample);
}

ui::Size CMyTextLabel2::GetPreferredSize() {
  if (GetViewType() == kPanelViewType) return {4, 4};
  return SampleExtent();
}

ui::Size CMyTextLabel2::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  ui::Size p = GetPreferredSize();
  // The preferred size is first cut to the space offered and then raised to 10, so the minimum
  // wins over the offer. The 4 by 4 preference of the panel view therefore becomes 10 by 10, and
  // an offer of only 6 also gives 10.
  if (TestFlag(VO_SIZABLE_X | VO_SIZABLE_Y))
    p = {std::max(10, std::min(p.cx, maxWidth)), std::max(10, std::min(p.cy, maxHeight))};
  return extent_ = p;
}

void CMyTextLabel2::DoChar(int32_t ch, int32_t repeat, uint32_t flags) {
  if (ch == '\r' && IsEditable()) {
    BeginEdit();
    return;
  }
  CPaintObject::DoChar(ch, repeat, flags);
}

void CMyTextLabel2::DrawLabelText(ui::DeviceContext& dc, CStringView text) {
  const SkinFontInfo* category = font_category_by_index(GetSkin(), style_.getValue());
  FontSelector selector(GetSkin(), dc, style_.getValue());
  ui::Rect r = GetLocalRect().inflate(-3, -3);
  // A negative background means the category has none, and what lies behind the label stays
  // visible. The fill covers only the inset rectangle: 94 by 14 for a label of 100 by 20.
  if (category->background >= 0) dc.fillSolidRect(r, ui::Colour(category->background));
  uint32_t format = ui::DT_WORDBREAK | ui::DT_NOPREFIX;
  if (category->flags & SF_CENTRE)
    format |= ui::DT_CENTER;
  else if (category->flags & SF_RIGHT)
    format |= ui::DT_RIGHT;
  if (!multiline_.getValue()) format |= ui::DT_SINGLELINE;
  dc.setBkMode(ui::TRANSPARENT);
  dc.drawText(text, r, format);
  selector.restore(dc);
}

void CMyTextLabel2::OnDraw(ui::DeviceContext& dc) { DrawLabelText(dc, text_.getValue()); }

void CMyTextLabel2::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  // The capture marks a press that may open the editor. Without it the matching release is
  // ignored, though the press still goes through the common handling.
  if (IsEditable()) CaptureMouse();
  HandleLButtonDown(flags, x, y);
}

void CMyTextLabel2::DoLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  if (GetMouseCaptor() != this) return;
  // The mouse is given up before the editor opens, so the label does not hold it while the editor
  // is in use. The release position is not tested, so a drag that ends outside the label opens the
  // editor too.
  ReleaseMouse();
  BeginEdit();
}

ui::Rect CMyTextLabel2::RectInView(CVisualOb* view) {
  ui::Point origin{0, 0};
  // Mapping the parent's origin gives the offset to add: with the parent at (50, 20) in the view,
  // a label at (5, 5) lands at (55, 25). Without a parent the rectangle is returned unchanged.
  if (GetParent()) GetParent()->MapPointTo(view, origin);
  return GetRect().offset(origin);
}

void CMyTextLabel2::BeginEdit() {
  CVisualOb* view = GetMyView();
  if (!view) view = GetParent();
  if (!view) return;
  PanelScope scope;
  auto* edit = new CMyEdit2;
  edit->SetRect(RectInView(view));
  edit->SetDeleteOnFocusLoss(true);
  // Sharing the variables before Open means they are in place when the editor sets itself up.
  // Focus comes last, after the editor has been added to the view and opened.
  edit->TextControl().attach(text_.getVariable());
  edit->StyleControl().attach(style_.getVariable());
  edit->MultilineControl().attach(multiline_.getVariable());
  view->AddOwnedChild(edit);
  edit->Open();
  edit->TakeFocus();
}

constexpr FeatureTable<CMyTextLabel2::kFeatureCount> CMyTextLabel2::featureTable() {
  return feature_table<kFeatureCount>({
      text_feature<&CMyTextLabel2::text_>(kText),
      style_feature<&CMyTextLabel2::style_>(kStyle),
      feature<&CMyTextLabel2::mode_>(kMode, u"Mode", kModeList),
      feature<&CMyTextLabel2::multiline_>(kMultiline, u"Multiline"),
  });
}

bool CMyTextLabel2::getFeatureInfo(int32_t index, FeatureInfo& info) {
  return feature_info<&CMyTextLabel2::featureTable>(this, index, info);
}

void CMyTextLabel2::onControlUpdate(generic_control* control) {
  if (control == &style_ || control == &text_ || control == &multiline_) InvalidateInParent();
}

// ---- CMyTextLabel3 ----

CMyTextLabel3::CMyTextLabel3() { SetFlag(VO_FILL_Y, false); }

ui::Size CMyTextLabel3::GetPreferredSize() {
  // The 6 pixels make up for the 3 that DrawLabelText takes off each side, so the sample fits
  // exactly.
  ui::Size e = SampleExtent();
  return {e.cx + 6, e.cy + 6};
}

// ---- CMyListEntry ----

CMyListEntry::CMyListEntry() { SetFlag(VO_SIZABLE_X | VO_FILL_X | VO_SIZABLE_Y | VO_FILL_Y, true); }

CString CMyListEntry::DisplayText() {
  return enum_list_entry_text(list_.typedVariable()->getMetaData().getEnumList(), list_.getValue());
}

void CMyListEntry::OnDraw(ui::DeviceContext& dc) { DrawLabelText(dc, DisplayText()); }

void CMyListEntry::BeginEdit() {
  CVisualOb* view = GetMyView();
  if (!view) view = GetParent();
  if (!view) return;
  PanelScope scope;
  auto* combo = new CMyComboBox2;
  combo->SetRect(RectInView(view));
  combo->SetDeleteOnFocusLoss(true);
  // The combo's controls are looked up by feature name, and one that is not found is left unbound.
  // The inherited text and multiline controls are not passed on, because the entry's words come
  // from the list value.
  if (generic_control* c = combo->findControl(u"List")) c->attach(list_.getVariable());
  if (generic_control* c = combo->findControl(u"Style")) c->attach(style_.getVariable());
  combo->SetTabIndex(GetTabIndex());
  view->AddOwnedChild(combo);
  combo->Open();
  combo->TakeFocus();
  // Done last, since the list can drop only once the combo is open; the test covers a combo
  // without a list.
  if (ui::DropDownList* l = combo->List()) l->showDropDown(true);
}

constexpr FeatureTable<CMyListEntry::kFeatureCount> CMyListEntry::featureTable() {
  return feature_table<kFeatureCount>({
      list_feature<&CMyListEntry::list_>(kList),
      style_feature<&CMyListEntry::style_>(kStyle),
  });
}

bool CMyListEntry::getFeatureInfo(int32_t index, FeatureInfo& info) {
  return feature_info<&CMyListEntry::featureTable>(this, index, info);
}

void CMyListEntry::onControlUpdate(generic_control* control) {
  // The label's handler does not know list_, so without this branch a newly chosen entry would not
  // be repainted.
  if (control == &list_) {
    InvalidateInParent();
    return;
  }
  CMyTextLabel2::onControlUpdate(control);
}
