#pragma once
// ui_enum_to_bools ("List To Bools"): one list value ("Value", held by the module; its list
// names the connected spare pins) to many booleans (the automatically duplicated spares, each
// a control on another module's boolean): value v switches pin v + 1 on and the previous one
// off; a spare switched on sets the value to its position.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_enum_to_bools : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_enum_to_bools)

 public:
  enum Pin { kValue };
  ui_enum_to_bools() = default;
  explicit ui_enum_to_bools(IModuleType* type) : GuiPinModule(type) {}

  void Setup(bool loaded) override;
  void RemovePlug(IPlug* plug) override;
  void onControlUpdate(generic_control* control) override;
  void onVariableChanged(generic_variable* variable) override;

  // Switches on the pin of that value (and off the one on before); nothing for a value below 0
  // or without a connected pin.
  void selectPin(int32_t value);
  // The value becomes the position of the first pin that is on; nothing when none is.
  void syncValue();
  IPlug* selectedPin() const { return selected_; }

 private:
  IPlug* selected_ = nullptr;
};

CDocOb* create_ui_enum_to_bools(Module_Info* type);
