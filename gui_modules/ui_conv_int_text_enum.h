#pragma once
// ui_conv_int_text_enum ("Sdk2 IntText to Enum"): a number ("Choice") and an entry text ("Item
// List"), both controls on other modules' variables, to a list value ("Value (List)", held by
// the module, whose list is that text); a new list value sets "Choice" back.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_conv_int_text_enum : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_conv_int_text_enum)

 public:
  enum Pin { kChoice, kItemList, kValueList };
  ui_conv_int_text_enum() = default;
  explicit ui_conv_int_text_enum(IModuleType* type) : GuiPinModule(type) {}

  void Setup(bool loaded) override;
  void onControlUpdate(generic_control* control) override;
  void onVariableChanged(generic_variable* variable) override;
};

CDocOb* create_ui_conv_int_text_enum(Module_Info* type);
