#pragma once
// Ctl_Slider: the document object of "Slider", a control module whose value is one number
// between lo and hi. The value lives in the variable of the panel-side "patchValue" plug (id 13),
// whose range gives lo and hi. On the panel it shows the widget its "Appearance" asks for: a
// window slider (0), a skinned vertical or horizontal slider, knob or button (1 to 5, 7 to 9;
// 5 and 9 latch), or a plain push button (6), then a readout box unless "Show Readout" is off.
// The skinned widgets write the module's patch parameter; the others its parameter interface.
//
// Button appearances (4, 5, 6, 8, 9) report their value snapped to lo or hi, whichever is
// nearer (hi on a tie). A range with lo equal to hi normalises to 0.
//
// GUI thread only.

#include "gui_modules/control.h"

template <class T, class Meta>
class variable_base;
template <class T>
class MetaData_ranged;

class Ctl_Slider : public CControl {
  TW_DECLARE_SERIAL(Ctl_Slider)

 public:
  static constexpr int32_t kAppearancePlug = 9;
  static constexpr int32_t kValuePlug = 13;

  // For the archive: no module type.
  Ctl_Slider();
  explicit Ctl_Slider(IModuleType* type);

  // ---- CControl ----
  void SetValueDouble(int32_t index, double value) override;
  double GetValueDouble(int32_t index) override;
  void SetValueText(int32_t index, const CString& text) override;

  // ---- CUG ----
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  bool getFeatureInfo(int32_t index, FeatureInfo& info) override;
  void onVariableChanged(generic_variable* variable) override;

  // ---- generic_parameter ----
  float getNormalised() override;
  void setNormalised(float x) override;
  CString textOfNormalised(float x) override;

  // The range of the value plug (0 to 10 without one).
  float Lo();
  float Hi();

 private:
  variable_base<float, MetaData_ranged<float>>* valueVariable();
};

CDocOb* create_Ctl_Slider(Module_Info* type);
