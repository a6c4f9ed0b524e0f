#pragma once
// Edit boxes of the panel, in three generations that differ in where the value lives:
//   CMyEdit   a watched generic_parameter (a control module's value): the text goes to the
//             parameter when the box loses the focus after being modified;
//   CMyEdit2  its own value-binding controls offered as the features "Text" and "Style" (plus a
//             Multiline control its opener attaches): a temporary editor a label opens over
//             itself; it writes the Text variable and, marked so, deletes itself on focus loss;
//   CMyEdit3  the same with the font category chosen by name (its Style control is text).
// Tab and Enter move the focus (Enter inserts a line break in a multi-line box instead); Escape
// puts back the text the box was given, unsent, and closes a temporary editor. The box selects
// all of its text when it gains the focus. Texts written out are cut to 255 units
// on a character boundary, and the box never holds more.
//
// Same thread rule as CVisualOb.

#include <cstdint>

#include "core/feature_table.h"
#include "core/value_binding.h"
#include "gui/std_control.h"
#include "patch/param_watcher.h"

namespace ui {
class EditBox;
}

class CEditBoxControl : public CStdControl {
 public:
  // Setting a text clears the modified mark.
  void SetText(CStringView text);
  void SetInt(int32_t value);
  // The text read as a base-10 integer (0 when it is none).
  int32_t GetInt();
  // Panel flag 0x40 and the window's read-only state.
  void SetReadOnly(bool on);
  void SetEditable(bool on) { SetReadOnly(!on); }
  void SetWidthInChars(int32_t n) { widthChars_ = n; }
  // The text shown (at most 255 units).
  CString GetWindowText() const;
  bool IsModified() const { return modified_; }
  ui::EditBox* Edit() const { return edit_; }
  void DestroyWnd() override;

 protected:
  class EditWindow;
  friend class EditWindow;

  // Makes the edit window: multi-line (with Enter as a line break) or single; alignment
  // ui::EditBox::kCentre, kRight or 0.
  void CreateEdit(ui::FontRef font, bool multiline, uint32_t align);
  // n·w + 2 by h in the font category's average character size.
  ui::Size EditSize(const SkinFontInfo* category, int32_t n);
  // Enter reaches the box as a line break.
  bool PassesReturn() const { return passReturn_; }
  // The window lost the focus: the generation writes its value (this may delete the object).
  virtual void OnEditFocusLost() = 0;
  // Escape: the text of the value the box edits (RevertText) comes back and nothing is sent;
  // then OnEditCancelled (which may delete the object).
  void CancelEdit();
  virtual CString RevertText() { return text_; }
  virtual void OnEditCancelled() {}
  // The box selects all and shows the caret; the panel's focus object is this.
  void OnEditFocusGained();

  bool modified_ = false;
  int32_t widthChars_ = -1;
  CString text_;  // the text last set or written out (the window's text while there is none)
  ui::EditBox* edit_ = nullptr;
  bool passReturn_ = false;
};

class CMyEdit : public CEditBoxControl, public ParamWatcher {
 public:
  // Pixels between the border and the text on either side of a value box (the temporary
  // editors of the other generations keep one).
  static constexpr int32_t kTextMargin = 3;

  explicit CMyEdit(int32_t datatype);
  CMyEdit(const ui::Rect& rect, int32_t datatype);

  // Also sets VO_TOOLTIP and takes the parameter's datatype.
  void watch(generic_parameter* object) override;
  // The text (up to 255 units) to the watched parameter, when there is one.
  void Push();
  int32_t GetDatatype() const { return datatype_; }

  // The edit window, with kTextMargin on either side of the text.
  void Open() override;
  CString GetHint() override;
  // n·w + 2 by h in the average character size, widened by the margins beyond one pixel each.
  ui::Size GetPreferredSize() override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;

  void onValueChanged() override;
  void onWritabilityChanged() override;

 protected:
  void OnEditFocusLost() override;
  // The watched parameter's text.
  CString RevertText() override;

 private:
  int32_t datatype_;
};

class CMyEdit2 : public CEditBoxControl, public has_features {
 public:
  enum Feature : int32_t { kText, kStyle, kFeatureCount };
  static constexpr FeatureTable<kFeatureCount> featureTable();

  CMyEdit2();

  void SetDeleteOnFocusLoss(bool on) { deleteOnFocusLoss_ = on; }
  control_addin<CString, MetaData_none>& TextControl() { return text_control_; }
  control_addin<short, MetaData_enum>& StyleControl() { return style_; }
  control_addin<bool, MetaData_none>& MultilineControl() { return multiline_; }

  void Open() override;
  CString GetHint() override { return {}; }
  ui::Size GetPreferredSize() override;

  bool getFeatureInfo(int32_t index, FeatureInfo& info) override;
  void onControlUpdate(generic_control* control) override;

 protected:
  void OnEditFocusLost() override;
  void OnEditCancelled() override;

 private:
  control_addin<CString, MetaData_none> text_control_{this};
  control_addin<short, MetaData_enum> style_{this};
  control_addin<bool, MetaData_none> multiline_{this};
  bool deleteOnFocusLoss_ = false;
};

class CMyEdit3 : public CEditBoxControl, public has_features {
 public:
  CMyEdit3();

  void SetDeleteOnFocusLoss(bool on) { deleteOnFocusLoss_ = on; }
  control_addin<CString, MetaData_none>& TextControl() { return text_control_; }
  // The font category's name (any case).
  control_addin<CString, MetaData_none>& StyleControl() { return style_; }
  control_addin<bool, MetaData_none>& MultilineControl() { return multiline_; }

  void Open() override;
  CString GetHint() override { return {}; }
  ui::Size GetPreferredSize() override;

  void onControlUpdate(generic_control* control) override;

 protected:
  void OnEditFocusLost() override;
  void OnEditCancelled() override;

 private:
  const SkinFontInfo* StyleCategory();

  control_addin<CString, MetaData_none> text_control_{this};
  control_addin<CString, MetaData_none> style_{this};
  control_addin<bool, MetaData_none> multiline_{this};
  bool deleteOnFocusLoss_ = false;
};
