#pragma once
// ui_incrementor ("Increment"): steps another module's list value ("Value", a control) one
// entry up or down when the boolean it watches through "Increment" or "Decrement" (controls on
// other modules' booleans) is released, i.e. goes from on to off. "Wrap" (held) turns the
// value round at the ends.
//
// GUI thread only.

#include "gui_modules/gui_pin_module.h"

class ui_incrementor : public GuiPinModule {
  TW_DECLARE_SERIAL(ui_incrementor)

 public:
  enum Pin { kValue, kIncrement, kDecrement, kWrap };
  ui_incrementor() = default;
  explicit ui_incrementor(IModuleType* type) : GuiPinModule(type) {}

  void onControlUpdate(generic_control* control) override;
  // Steps the attached list value up or down.
  void step(bool up);

 private:
  // The last value each trigger reported: only a release steps, not a report of a value
  // already off (as when the control attaches).
  bool pressed_[2] = {false, false};
};

CDocOb* create_ui_incrementor(Module_Info* type);
