#pragma once
// Drop-down lists of the panel, in three generations that differ in where the value lives:
//   CMyCombobox  a watched generic_parameter (a control module's value): a choice sends the
//                item's number as text to the parameter;
//   CMyComboBox2 its own value-binding controls offered as the features "List" (whose
//                variable's enumeration list gives the items) and "Style": a temporary list a
//                field opens over itself; a choice writes the List variable and the list stays
//                until the focus moves elsewhere; marked so, it deletes itself then;
//   CMyComboBox3 the same over GUI input pins: 0 "Value", 1 "List of Values", 2 "Style" (a
//                font category's name).
// Items come from an enumeration list text (the "range" form gives one item per number, at most
// kMaxItems); a value no item has selects item 0.
//
// Same thread rule as CVisualOb.

#include <cstdint>

#include "core/feature_table.h"
#include "core/gui_pin.h"
#include "core/gui_pin_table.h"
#include "core/value_binding.h"
#include "gui/std_control.h"
#include "patch/param_watcher.h"

namespace ui {
class DropDownList;
}

class CDropDownListControl : public CStdControl {
 public:
  // The most items a list makes of one enumeration text.
  static constexpr int32_t kMaxItems = 1024;
  // The height the dropped list takes below the field.
  static constexpr int32_t kDroppedHeight = 100;
  // The system's edge height.
  static constexpr int32_t kEdge = 2;

  void SetWidthInChars(int32_t n) { widthChars_ = n; }
  // Empties the list and adds one item per entry of the enumeration text.
  void FillList(CStringView enumList);
  // The first item whose number is the value, else item 0.
  void SelectValue(int32_t value);
  ui::DropDownList* List() const { return list_; }
  void DestroyWnd() override;

 protected:
  class ComboWindow;
  friend class ComboWindow;

  // How the generation treats the window's messages.
  enum class Order { TabFirst, DefaultFirst };
  void CreateList(ui::FontRef font, Order order);
  // A user's choice.
  virtual void OnSelChange() = 0;
  virtual void OnListFocusLost() {}
  // The closed field's height and the list's width for n characters of the category.
  ui::Size ComboSize(const SkinFontInfo* category, int32_t n);

  int32_t widthChars_ = 3;
  ui::DropDownList* list_ = nullptr;
  Order order_ = Order::TabFirst;
  bool deleteOnFocusLoss_ = false;
};

class CMyCombobox : public CDropDownListControl, public ParamWatcher {
 public:
  explicit CMyCombobox(const ui::Rect& rect);

  void Open() override;
  CString GetHint() override;
  // The requested size with the width held between a scroll bar's and n characters plus a
  // scroll bar, the height that of a field.
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;

  void onValueChanged() override;
  void onAppearanceChanged() override;

 protected:
  void OnSelChange() override;
};

class CMyComboBox2 : public CDropDownListControl, public has_features {
 public:
  enum Feature : int32_t { kList, kStyle, kFeatureCount };
  static constexpr FeatureTable<kFeatureCount> featureTable();

  CMyComboBox2();

  void SetDeleteOnFocusLoss(bool on) { deleteOnFocusLoss_ = on; }
  control_addin<short, MetaData_enum>& ListControl() { return listControl_; }
  control_addin<short, MetaData_enum>& StyleControl() { return style_; }

  void Open() override;
  CString GetHint() override { return {}; }
  ui::Size GetPreferredSize() override;

  bool getFeatureInfo(int32_t index, FeatureInfo& info) override;
  void onControlUpdate(generic_control* control) override;
  void onControlAttached(generic_control* control) override;

 protected:
  void OnSelChange() override;
  void OnListFocusLost() override;

 private:
  control_addin<short, MetaData_enum> listControl_{this};
  control_addin<short, MetaData_enum> style_{this};
};

class CMyComboBox3 : public CDropDownListControl, public HasGuiPins {
 public:
  enum Pins : int32_t { kValuePin = 0, kListPin = 1, kStylePin = 2, kPinCount };
  static constexpr GuiPinTable<kPinCount> guiPinTable();

  CMyComboBox3();
  ~CMyComboBox3() override;

  void SetDeleteOnFocusLoss(bool on) { deleteOnFocusLoss_ = on; }
  GuiPinIn<int>& ValuePin() { return value_; }
  GuiPinIn<CString>& ListPin() { return listPin_; }
  GuiPinIn<CString>& StylePin() { return style_; }

  void Open() override;
  CString GetHint() override { return {}; }
  ui::Size GetPreferredSize() override;

 protected:
  void OnSelChange() override;
  void OnListFocusLost() override;

 private:
  const SkinFontInfo* StyleCategory();
  void OnValuePin();
  void OnListPin();
  void OnStylePin() {}

  GuiPinIn<int> value_;
  GuiPinIn<CString> listPin_;
  GuiPinIn<CString> style_;
};
