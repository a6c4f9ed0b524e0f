#pragma once
// ui_incrementor2 ("Increment2"): as "Increment", but "Increment" and "Decrement" are booleans
// the module holds, which other modules write; releasing one (on to off) steps the list value
// of "Value" (a control on another module's list) one entry.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_incrementor2 : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_incrementor2)

 public:
  enum Pin { kValue, kIncrement, kDecrement, kWrap };
  ui_incrementor2() = default;
  explicit ui_incrementor2(IModuleType* type) : GuiPinModule(type) {}

  void onVariableChanged(generic_variable* variable) override;
  void step(bool up);
};

CDocOb* create_ui_incrementor2(Module_Info* type);
