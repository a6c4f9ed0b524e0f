#pragma once
// Ctl_Combo: the document object of "List Entry", a control module whose value is one entry of
// the list of the plug its "Choice" output feeds ("<none>" while it feeds none, or a plug with an
// empty list). The value lives in the variable of the panel-side "patchValue" plug (id 10). On the
// panel it shows the widget its "Appearance" asks for: a combo box (0), a stack of LEDs, with or
// without labels (1, 2), a selector (3), a stack of latching buttons (4), a rotary switch with
// leader lines to its labels or without labels (5, 6), or an up/down selector (7). Any other
// appearance leaves the widget empty. A new list on "Choice" rebuilds the widget (the combo box
// refills its items).
//
// GUI thread only.

#include "gui_modules/control.h"

class CVisualOb;

class Ctl_Combo : public CControl {
  TW_DECLARE_SERIAL(Ctl_Combo)

 public:
  static constexpr int32_t kChoicePlug = 6;
  static constexpr int32_t kValuePlug = 10;
  // The radius of the rotary switch's label circle.
  static constexpr float kLabelRadius = 35.0f;

  // Where the rotary switch puts its labels: per column p entries, the spacing, the label
  // radius, the angle of the first entry and the step between entries (radians).
  struct RotaryLayout {
    int32_t perColumn = 0;
    bool twoColumns = false;
    float spacing = 0.0f;
    float half = 0.0f;
    float radius = kLabelRadius;
    float start = 0.0f;
    float step = 0.0f;
  };
  // The layout of n entries in a label font of size s.
  static RotaryLayout LayoutRotary(int32_t n, float s);

  // For the archive: no module type.
  Ctl_Combo();
  explicit Ctl_Combo(IModuleType* type);

  // ---- CControl ----
  int32_t GetValueInt(int32_t index) override;
  void SetValueInt(int32_t index, int32_t value) override;

  // ---- CUG ----
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  void HandleNotification(const PlugNotification& notification) override;
  void onVariableChanged(generic_variable* variable) override;

  // ---- generic_parameter ----
  void setValueText(const CString& text) override;
  CString getEnumList() override;

 private:
  void BuildRotary(CVisualOb* root, bool labelled);
};

CDocOb* create_Ctl_Combo(Module_Info* type);
