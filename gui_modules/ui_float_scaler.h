#pragma once
// ui_float_scaler ("UiFloatScaler"): scales a number both ways: "Value Out" = ("Value In" -
// "Add") / "Multiply by", and a new "Value Out" y sets "Value In" (a control on another
// module's float) to y * "Multiply by" + "Add". A factor of 0 passes nothing inward.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_float_scaler : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_float_scaler)

 public:
  enum Pin { kValueOut, kMultiplyBy, kAdd, kValueIn };
  ui_float_scaler() = default;
  explicit ui_float_scaler(IModuleType* type) : GuiPinModule(type) {}

  // At creation "Multiply by" is 0.1.
  void Setup(bool loaded) override;
  void onControlUpdate(generic_control* control) override;
  void onVariableChanged(generic_variable* variable) override;

  void onInputChanged();
  void onOutputChanged();
};

CDocOb* create_ui_float_scaler(Module_Info* type);
