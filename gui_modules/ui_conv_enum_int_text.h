#pragma once
// ui_conv_enum_int_text ("Sdk2 Enum To IntText"): a list value ("Value (List)", a control on
// another module's list variable) to its number ("Choice") and its entries' text ("Item
// List"); a new "Choice" sets the list value back.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_conv_enum_int_text : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_conv_enum_int_text)

 public:
  enum Pin { kValueList, kChoice, kItemList };
  ui_conv_enum_int_text() = default;
  explicit ui_conv_enum_int_text(IModuleType* type) : GuiPinModule(type) {}

  void Setup(bool loaded) override;
  void onControlAttached(generic_control* control) override;
  void onControlUpdate(generic_control* control) override;
  void onVariableChanged(generic_variable* variable) override;
};

CDocOb* create_ui_conv_enum_int_text(Module_Info* type);
