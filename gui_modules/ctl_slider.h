#pragma once
// Ctl_Slider: the document object of "Slider", a control module whose value is one number
// between lo and hi. The value lives in the variable of the panel-side "patchValue" plug (id 13),
// whose range gives lo and hi. On the panel it shows the widget its "Appearance" asks for
// (SliderAppearance): a window slider, a skinned vertical or horizontal slider, knob or button
// (the toggle ones latch), or a plain push button, then a readout box unless "Show Readout" is
// off. The skinned widgets write the module's patch parameter; the others its parameter
// interface.
//
// Button appearances (every button, not the knobs) report their value snapped to lo or hi,
// whichever is nearer (hi on a tie). A range with lo equal to hi normalises to 0.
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

  // The codes of "Appearance", in the order of its list.
  enum SliderAppearance : int32_t {
    SA_NONE = -1,  // no widget: the readout alone, when shown
    SA_PLAIN_SLIDER,
    SA_VERT_SLIDER,
    SA_HORIZ_SLIDER,
    SA_KNOB,
    SA_BUTTON,
    SA_BUTTON_TOGGLE,
    SA_PLAIN_BUTTON,
    SA_SMALL_KNOB,
    SA_SMALL_BUTTON,
    SA_SMALL_BUTTON_TOGGLE,
    SA_COUNT
  };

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
