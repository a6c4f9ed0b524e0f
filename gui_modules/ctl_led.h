#pragma once
// Ctl_LED: the document object of "LED Indicator", a display module whose value is the value
// of its panel-side value plug (id 6), which the audio side's meter output fills. On the panel it
// shows the skin image "led", read-only, following the normalised value of the module's patch
// parameter. One value for all programs.
//
// GUI thread only.

#include "gui_modules/control.h"

class Ctl_LED : public CControl {
  TW_DECLARE_SERIAL(Ctl_LED)

 public:
  static constexpr int32_t kValuePlug = 6;

  // For the archive: no module type.
  Ctl_LED();
  explicit Ctl_LED(IModuleType* type);

  double GetValueDouble(int32_t index) override;
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  void onVariableChanged(generic_variable* variable) override;
};

CDocOb* create_Ctl_LED(Module_Info* type);
