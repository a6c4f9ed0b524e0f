/*
 * Turns an edit window into a panel object and moves text between the window, text_ and the value
 * behind it. CreateEdit fills the window from text_; from then on the window holds the current
 * text until DestroyWnd copies it back. Typing sets modified_ and SetText clears it, so a value
 * that arrives from outside is not sent back. On focus loss each generation writes its value only
 * if the mark is set, and a temporary editor then deletes itself.
 */
#include "gui/my_edit.h"

#include <algorithm>

#include "core/conversion.h"
#include "gui/field_features.h"
#include "gui/panel_lock.h"
#include "platform/ui/edit_box.h"

namespace {

// A temporary editor that is cancelled closes: the focus goes to the window object it lies in,
// so that the box loses it (writing nothing, as nothing is modified) and goes.
void close_temporary_editor(CVisualOb& editor) {
  // With no window object above, the focus stays where it is and so does the editor.
  if (CWndOb* w = editor.GetWndOb()) w->TakeFocus();
}

}  // namespace

// The edit box's window: every message is one panel call, tool tips see it first, Tab and Enter
// move the focus, and the focus changes reach the panel object.
class CEditBoxControl::EditWindow : public ui::EditBox {
 public:
  EditWindow(CEditBoxControl& owner, ui::Window* parent, const ui::Rect& r, uint32_t style)
      : ui::EditBox(parent->display(), parent, r, style), owner_(owner) {}

  bool onMessage(const ui::Message& m) override {
    using T = ui::MessageType;
    // A local of this call, not a member, so it outlasts an owner that is deleted while the
    // message is handled.
    PanelScope scope;
    owner_.RelayToolTipMessage(m);
    switch (m.type) {
      case T::Char:
        // Enter moves the focus only in a single-line box; in a multi-line one it goes on to the
        // base as text.
        if (m.code == '\t' || (m.code == '\r' && !owner_.PassesReturn())) {
          // May move the focus away and so delete the owner: nothing after this.
          owner_.HandleTabKey(m.code);
          return true;
        }
        if (m.code == 0x1B) {
          // May close the box and so delete the owner: nothing after this.
          owner_.CancelEdit();
          return true;
        }
        // The mark goes by the key, not by a comparison: a letter typed and erased again still
        // counts as modified, and the unchanged text is written.
        if (m.code != '\r' && !isReadOnly()) owner_.modified_ = true;
        return ui::EditBox::onMessage(m);
      case T::LButtonDown:
        ui::EditBox::onMessage(m);
        owner_.NotifyClicked();
        return true;
      // The base is not called here, because OnEditFocusGained passes the message on to it.
      case T::SetFocus: owner_.OnEditFocusGained(); return true;
      // OnEditFocusLost comes last: it may delete the owner, so nothing may use owner_ after it.
      case T::KillFocus:
        ui::EditBox::onMessage(m);
        owner_.OnFocusLost();
        owner_.OnEditFocusLost();
        return true;
      default: return ui::EditBox::onMessage(m);
    }
  }

 protected:
  void onTextChanged() override { owner_.modified_ = true; }

 private:
  CEditBoxControl& owner_;
};

void CEditBoxControl::CreateEdit(ui::FontRef font, bool multiline, uint32_t align) {
  ui::Rect r;
  ui::Window* host = HostWindow(r);
  // Cleared before the host test, so that without a host the methods fall back to text_ instead of
  // using an earlier window.
  edit_ = nullptr;
  if (!host) return;
  uint32_t style = ui::EditBox::kBorder | align;
  if (TestFlag(VO_READ_ONLY)) style |= ui::EditBox::kReadOnly;
  if (multiline) style |= ui::EditBox::kMultiline | ui::EditBox::kWantReturn;
  // The message handler asks this and not the window style, so it must agree with kWantReturn.
  passReturn_ = multiline;
  auto* w = new EditWindow(*this, host, r, style);
  Adopt(w);
  edit_ = w;
  w->setFont(font);
  w->setMargins(1, 1);
  w->setLimit(kMaxText);
  w->setText(text_);
}

void CEditBoxControl::DestroyWnd() {
  // Saved while the window still exists; with edit_ null, GetWindowText answers from text_
  // afterwards.
  if (edit_) text_ = edit_->text();
  edit_ = nullptr;
  CStdControl::DestroyWnd();
}

void CEditBoxControl::OnEditFocusGained() {
  // The window already has the focus, so only the panel's focus object moves.
  CVisualOb::TakeFocus();
  if (!edit_) return;
  // Calls the base class's handler by name; a virtual call would enter EditWindow::onMessage and
  // come back here without end.
  edit_->ui::EditBox::onMessage(ui::Message{ui::MessageType::SetFocus, {}});
  edit_->selectAll();
  edit_->scrollCaretIntoView();
}

void CEditBoxControl::CancelEdit() {
  // This also clears modified_, so a focus loss caused by OnEditCancelled writes nothing.
  SetText(RevertText());
  if (edit_) {
    edit_->selectAll();
    edit_->scrollCaretIntoView();
  }
  OnEditCancelled();
}

void CEditBoxControl::SetText(CStringView text) {
  text_ = ui::cut_to_units(text, kMaxText);
  if (edit_) edit_->setText(text_);
  // Cleared last, so that a change reported through onTextChanged during setText does not leave
  // the box modified.
  modified_ = false;
}

void CEditBoxControl::SetInt(int32_t value) { SetText(int_to_string(value)); }

int32_t CEditBoxControl::GetInt() { return string_to_int(GetWindowText(), 10); }

CString CEditBoxControl::GetWindowText() const {
  return ui::cut_to_units(edit_ ? edit_->text() : text_, kMaxText);
}

void CEditBoxControl::SetReadOnly(bool on) {
  // The flag holds without a window too; CreateEdit turns it into the window's style.
  SetFlag(VO_READ_ONLY, on);
  if (edit_) edit_->setReadOnly(on);
}

// With characters averaging 7 by 14, n = 6 gives 6 * 7 + 2 = 44 by 14; the 2 covers the one-pixel
// margins of CreateEdit.
ui::Size CEditBoxControl::EditSize(const SkinFontInfo* category, int32_t n) {
  const ui::Size avg = category->GetAverageCharSize();
  return {n * avg.cx + 2, avg.cy};
}

// ---- CMyEdit ----

CMyEdit::CMyEdit(int32_t datatype) : datatype_(datatype) {
  // These flags follow the constructor's datatype; watch() may change datatype_ later but leaves
  // them alone.
  SetFlag(datatype == DT_STRING ? VO_FOCUSABLE | VO_FILL_X : VO_FOCUSABLE | VO_CENTRE_X, true);
}

CMyEdit::CMyEdit(const ui::Rect& rect, int32_t datatype) : CMyEdit(datatype) {
  CVisualOb::SetRect(rect);
}

void CMyEdit::watch(generic_parameter* object) {
  SetFlag(VO_TOOLTIP, true);
  // A null object keeps the previous datatype, and with it the default width.
  if (object) datatype_ = object->getDatatype();
  ParamWatcher::watch(object);
}

void CMyEdit::Push() {
  if (generic_parameter* p = watched()) p->setValueText(GetWindowText());
}

void CMyEdit::Open() {
  CreateEdit(FontOf(Category(u"control_edit")), false, 0);
  if (edit_) edit_->setMargins(kTextMargin, kTextMargin);
  CVisualOb::Open();
  onWritabilityChanged();
  if (generic_parameter* p = watched()) SetText(p->getValueText());
  // Needed when no parameter is watched: SetText, which clears the mark, has then not run since
  // CreateEdit filled the window.
  modified_ = false;
}

CString CMyEdit::GetHint() { return watched() ? watched()->getHint() : CString(); }

ui::Size CMyEdit::GetPreferredSize() {
  int32_t n = widthChars_;
  // -1 means that no width was set.
  if (n == -1) n = datatype_ == DT_STRING ? 6 : 4;
  // Room for the wider margins on both sides.
  const ui::Size s = EditSize(Category(u"control_edit"), n);
  // EditSize already counts one pixel a side, so 2 * (3 - 1) = 4 are added: 4 characters of width
  // 7 give 30 + 4 = 34.
  return {s.cx + 2 * (kTextMargin - 1), s.cy};
}

// The offered size is ignored, so the box may be larger than it.
ui::Size CMyEdit::RecalcExtent(int32_t, int32_t) { return extent_ = GetPreferredSize(); }

void CMyEdit::onValueChanged() {
  // A new value replaces text being typed and clears the mark, so the unfinished text is never
  // sent.
  if (generic_parameter* p = watched()) SetText(p->getValueText());
}

void CMyEdit::onWritabilityChanged() {
  if (generic_parameter* p = watched()) SetReadOnly(!p->isWritable());
}

void CMyEdit::OnEditFocusLost() {
  if (!modified_) return;
  // Cleared before the write, so that another focus loss during it sends nothing.
  modified_ = false;
  Push();
}

CString CMyEdit::RevertText() {
  generic_parameter* p = watched();
  return p ? p->getValueText() : text_;
}

// ---- CMyEdit2 ----

CMyEdit2::CMyEdit2() { SetFlag(VO_FOCUSABLE | VO_FILL_X, true); }

void CMyEdit2::Open() {
  // Style and Multiline are read here only; onControlUpdate reacts to Text alone, so a later
  // change leaves the open window as it is.
  CreateEdit(FontOf(CategoryByIndex(style_.getValue())), multiline_.getValue(), 0);
  CVisualOb::Open();
  // Called directly to load the variable's present text, which also clears the mark.
  onControlUpdate(&text_control_);
}

ui::Size CMyEdit2::GetPreferredSize() {
  return EditSize(CategoryByIndex(style_.getValue()), widthChars_ == -1 ? 6 : widthChars_);
}

constexpr FeatureTable<CMyEdit2::kFeatureCount> CMyEdit2::featureTable() {
  return feature_table<kFeatureCount>({
      text_feature<&CMyEdit2::text_control_>(kText),
      style_feature<&CMyEdit2::style_>(kStyle),
  });
}

bool CMyEdit2::getFeatureInfo(int32_t index, FeatureInfo& info) {
  return feature_info<&CMyEdit2::featureTable>(this, index, info);
}

void CMyEdit2::onControlUpdate(generic_control* control) {
  if (control == &text_control_) SetText(text_control_.getValue());
}

void CMyEdit2::OnEditFocusLost() {
  if (modified_) {
    modified_ = false;
    // text_ is what RevertText returns here, so a later Escape goes back to the text written now.
    text_ = GetWindowText();
    text_control_.setValue(text_);
  }
  // Must stay the last statement, as the object is gone after it.
  if (deleteOnFocusLoss_ && GetParent()) GetParent()->DeleteChild(this);
}

void CMyEdit2::OnEditCancelled() {
  // Closing goes through the focus loss, so OnEditFocusLost remains the one place that deletes the
  // editor.
  if (deleteOnFocusLoss_) close_temporary_editor(*this);
}

// ---- CMyEdit3 ----

CMyEdit3::CMyEdit3() { SetFlag(VO_FOCUSABLE | VO_FILL_X, true); }

const SkinFontInfo* CMyEdit3::StyleCategory() {
  CString name = style_.getValue();
  // Only A to Z are folded ('K', 0x4B, becomes 0x6B, 'k'); other characters reach the lookup
  // unchanged.
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  return Category(name);
}

void CMyEdit3::Open() {
  const SkinFontInfo* category = StyleCategory();
  // Centre wins when a category has both flags; with neither, the alignment is 0.
  uint32_t align = (category->flags & SF_CENTRE)  ? uint32_t(ui::EditBox::kCentre)
                   : (category->flags & SF_RIGHT) ? uint32_t(ui::EditBox::kRight)
                                                  : 0u;
  CreateEdit(FontOf(category), multiline_.getValue(), align);
  CVisualOb::Open();
  onControlUpdate(&text_control_);
}

ui::Size CMyEdit3::GetPreferredSize() {
  return EditSize(StyleCategory(), widthChars_ == -1 ? 6 : widthChars_);
}

void CMyEdit3::onControlUpdate(generic_control* control) {
  if (control == &text_control_) SetText(text_control_.getValue());
}

// The variable is written before the editor is deleted, as in CMyEdit2.
void CMyEdit3::OnEditFocusLost() {
  if (modified_) {
    modified_ = false;
    text_ = GetWindowText();
    text_control_.setValue(text_);
  }
  if (deleteOnFocusLoss_ && GetParent()) GetParent()->DeleteChild(this);
}

void CMyEdit3::OnEditCancelled() {
  if (deleteOnFocusLoss_) close_temporary_editor(*this);
}
