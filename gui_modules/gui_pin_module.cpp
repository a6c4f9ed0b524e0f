/*
 * Looks up pins by the variable or control bound to them, in a linear search over the plugs, and
 * seeds a pin's starting value.
 */
#include "gui_modules/gui_pin_module.h"

#include "core/gui_pin_values.h"

int32_t GuiPinModule::indexOfVariable(const generic_feature* variable) {
  for (int32_t i = 0; i < GetPlugCount(); ++i)
    if (variable && GetPlug(i)->getGuiVariable() == variable) return i;
  return -1;
}

int32_t GuiPinModule::indexOfControl(const generic_control* control) {
  for (int32_t i = 0; i < GetPlugCount(); ++i)
    if (control && GetPlug(i)->getGuiControl() == control) return i;
  return -1;
}

void GuiPinModule::setInitialValue(int32_t index, const CString& text) {
  IPlug* pin = GetPlug(index);
  if (!pin) return;
  // The default is stored even when the pin has no variable bound; only the next step needs one.
  pin->setDefaultQuiet(text);
  if (generic_feature* variable = pin->getGuiVariable())
    set_gui_variable_from_text(variable, pin->getDatatype(), text);
}
