#pragma once
// Ctl_VoltMeter: the document object of "Volt Meter", a display module whose value is the value
// of its panel-side value plug (id 6). On the panel it shows the value as text (three decimals
// below 1, two below 100, else one) on black. One value for all programs.
//
// GUI thread only.

#include "gui_modules/control.h"

class Ctl_VoltMeter : public CControl {
  TW_DECLARE_SERIAL(Ctl_VoltMeter)

 public:
  static constexpr int32_t kValuePlug = 6;

  // For the archive: no module type.
  Ctl_VoltMeter();
  explicit Ctl_VoltMeter(IModuleType* type);

  double GetValueDouble(int32_t index) override;
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  void onVariableChanged(generic_variable* variable) override;
};

CDocOb* create_Ctl_VoltMeter(Module_Info* type);
