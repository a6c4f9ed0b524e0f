#pragma once
// Ctl_PeakMeter: the document object of "Peak Meter", a display module whose value is the
// percentage its panel-side value plug (id 6) holds, as a fraction. On the panel it shows the
// skin image "bar_graph1", read-only, following the normalised value of the module's patch
// parameter. One value for all programs.
//
// GUI thread only.

#include "gui_modules/control.h"

class Ctl_PeakMeter : public CControl {
  TW_DECLARE_SERIAL(Ctl_PeakMeter)

 public:
  static constexpr int32_t kValuePlug = 6;

  // For the archive: no module type.
  Ctl_PeakMeter();
  explicit Ctl_PeakMeter(IModuleType* type);

  double GetValueDouble(int32_t index) override;
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  void onVariableChanged(generic_variable* variable) override;
};

CDocOb* create_Ctl_PeakMeter(Module_Info* type);
