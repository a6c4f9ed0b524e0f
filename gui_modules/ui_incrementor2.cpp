/*
 * Steps the attached list value when one of two held booleans goes off; no earlier state needs to
 * be stored.
 */
#include "gui_modules/ui_incrementor2.h"

#include "core/module_registry.h"
#include "gui_modules/list_stepping.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_incrementor2, CUG, 1)

CDocOb* create_ui_incrementor2(Module_Info* type) { return new ui_incrementor2(type); }

void ui_incrementor2::step(bool up) { step_list_pin(*this, kValue, kWrap, up); }

void ui_incrementor2::onVariableChanged(generic_variable* variable) {
  const int32_t index = indexOfVariable(variable);
  // A variable changes only when its value does, so false here is a release.
  if (index == kIncrement || index == kDecrement) {
    if (auto* trigger = dynamic_cast<BoolVar*>(variable); trigger && !trigger->getValue())
      step(index == kIncrement);
  }
  // The base is told of each change, including those that have just caused a step.
  CUG::onVariableChanged(variable);
}

TW_REGISTER_DOCUMENT_CLASS(u"Increment2", create_ui_incrementor2);
