#pragma once
// ui_param_enum_in_B ("PatchMemListIn_B"): a list value kept in patch memory ("Name" and
// "Value" are bound to the parameter's short name and value) passed on to "List Out", a
// control on another module's list variable, and back; "Value" takes the list of what "List
// Out" is connected to.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_param_enum_in_B : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_param_enum_in_B)

 public:
  enum Pin { kName, kValue, kListOut };
  ui_param_enum_in_B() = default;
  explicit ui_param_enum_in_B(IModuleType* type) : GuiPinModule(type) {}

  void Setup(bool loaded) override;
  void HandleNotification(const PlugNotification& notification) override;
  void onControlUpdate(generic_control* control) override;
  void onVariableChanged(generic_variable* variable) override;

 private:
  void pushValue();
};

CDocOb* create_ui_param_enum_in_B(Module_Info* type);
