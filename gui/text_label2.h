#pragma once
// Text fields of the panel: windowless labels whose text, font category and line mode are
// bindable features, and which open an editor exactly over themselves when clicked (or on Enter
// while focused):
//   CMyTextLabel2  features "Text", "Style", "Mode", "Multiline"; its editor is a CMyEdit2 whose
//                  controls share the label's variables, so what is typed reaches the label's
//                  Text variable when the editor loses the focus;
//   CMyTextLabel3  the same with a fixed-size box;
//   CMyListEntry   features "List" (whose variable's enumeration list names the entries) and
//                  "Style": it shows the chosen entry and opens a CMyComboBox2 already dropped.
// The editors belong to the panel view and delete themselves on focus loss.
//
// Same thread rule as CVisualOb.

#include <cstdint>

#include "core/feature_table.h"
#include "core/value_binding.h"
#include "gui/paint_object.h"

class CMyTextLabel2 : public CPaintObject, public has_features {
 public:
  // The sample whose extent a label asks for outside the panel view.
  static constexpr char16_t kSample[] = u"8888.8";
  // The font category enumeration of the Mode feature.
  static constexpr char16_t kModeList[] = u"Normal,Read-Only";

  enum Feature : int32_t { kText, kStyle, kMode, kMultiline, kFeatureCount };
  static constexpr FeatureTable<kFeatureCount> featureTable();

  CMyTextLabel2();

  control_addin<short, MetaData_enum>& StyleControl() { return style_; }
  control_addin<CString, MetaData_none>& TextControl() { return text_; }
  control_addin<bool, MetaData_none>& MultilineControl() { return multiline_; }
  control_std<short, MetaData_enum>& ModeControl() { return mode_; }

  // ---- its own slots ----
  virtual bool IsEditable() { return true; }
  // Opens the editor over the label and gives it the focus.
  virtual void BeginEdit();

  // ---- CVisualOb / CPaintObject ----
  bool WantsMouse() override { return true; }
  // 4 by 4 on the panel (the group decides), else the extent of "8888.8".
  ui::Size GetPreferredSize() override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void DoChar(int32_t ch, int32_t repeat, uint32_t flags) override;
  void OnDraw(ui::DeviceContext& dc) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void DoLButtonUp(uint32_t flags, int32_t x, int32_t y) override;

  // ---- has_features ----
  bool getFeatureInfo(int32_t index, FeatureInfo& info) override;
  void onControlUpdate(generic_control* control) override;

 protected:
  // The text in the Style's font category, inside the rectangle less 3 pixels a side.
  void DrawLabelText(ui::DeviceContext& dc, CStringView text);
  // The label's rectangle in the coordinates of its panel view.
  ui::Rect RectInView(CVisualOb* view);
  ui::Size SampleExtent();

  control_addin<short, MetaData_enum> style_{this};
  control_addin<CString, MetaData_none> text_{this};
  control_addin<bool, MetaData_none> multiline_{this};
  control_std<short, MetaData_enum> mode_;
};

class CMyTextLabel3 : public CMyTextLabel2 {
 public:
  CMyTextLabel3();
  // The extent of "8888.8" plus 6 each way, in every view.
  ui::Size GetPreferredSize() override;
};

class CMyListEntry : public CMyTextLabel2 {
 public:
  // Its own features in place of the label's.
  enum Feature : int32_t { kList, kStyle, kFeatureCount };
  static constexpr FeatureTable<kFeatureCount> featureTable();

  CMyListEntry();

  control_addin<short, MetaData_enum>& ListControl() { return list_; }
  // The entry the List value names in its variable's list (empty when none does).
  CString DisplayText();

  void OnDraw(ui::DeviceContext& dc) override;
  bool IsEditable() override { return true; }
  // Opens a drop-down list over the label, dropped at once with the current entry selected.
  void BeginEdit() override;

  bool getFeatureInfo(int32_t index, FeatureInfo& info) override;
  void onControlUpdate(generic_control* control) override;

 private:
  control_addin<short, MetaData_enum> list_{this};
};
