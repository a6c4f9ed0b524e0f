/*
 * Watches two boolean controls and turns each release into one step of the attached list value.
 */
#include "gui_modules/ui_incrementor.h"

#include "core/module_registry.h"
#include "gui_modules/list_stepping.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_incrementor, CUG, 1)

CDocOb* create_ui_incrementor(Module_Info* type) { return new ui_incrementor(type); }

void ui_incrementor::step(bool up) { step_list_pin(*this, kValue, kWrap, up); }

void ui_incrementor::onControlUpdate(generic_control* control) {
  const int32_t index = indexOfControl(control);
  auto* trigger = dynamic_cast<BoolCtl*>(control);
  if ((index != kIncrement && index != kDecrement) || !trigger) return;
  // Increment uses slot 0 and Decrement slot 1, so holding one does not affect the release of the
  // other.
  bool& pressed = pressed_[index - kIncrement];
  const bool now = trigger->getValue();
  const bool released = pressed && !now;
  pressed = now;
  if (released) step(index == kIncrement);
}

TW_REGISTER_DOCUMENT_CLASS(u"Increment", create_ui_incrementor);
