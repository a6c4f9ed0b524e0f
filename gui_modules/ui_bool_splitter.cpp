/*
 * Keeps a set of boolean controls equal by passing each report through "In", whose change is then
 * pushed out to the spares.
 */
#include "gui_modules/ui_bool_splitter.h"

#include "core/module_registry.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_bool_splitter, CUG, 1)

CDocOb* create_ui_bool_splitter(Module_Info* type) { return new ui_bool_splitter(type); }

void ui_bool_splitter::Setup(bool loaded) {
  GuiPinModule::Setup(loaded);
  // A loaded module returns here, so the first spare does not overwrite "In".
  if (loaded) return;
  auto* in = pinVariable<BoolVar>(kIn);
  if (auto* first = pinControl<BoolCtl>(kIn + 1); in && first) in->setValue(first->getValue());
}

void ui_bool_splitter::onControlUpdate(generic_control* control) {
  auto* spare = dynamic_cast<BoolCtl*>(control);
  if (!spare || indexOfControl(control) <= kIn) return;
  if (auto* in = pinVariable<BoolVar>(kIn)) in->setValue(spare->getValue());
}

// With four pins, "In" is 0, pins 1 and 2 are set and pin 3 is skipped. Changes of other variables
// go to the base class.
void ui_bool_splitter::onVariableChanged(generic_variable* variable) {
  auto* in = pinVariable<BoolVar>(kIn);
  if (!in || variable != in) return CUG::onVariableChanged(variable);
  const bool value = in->getValue();
  // Every spare but the last (the unconnected one), each as the sender of its own push.
  for (int32_t i = kIn + 1; i + 1 < GetPlugCount(); ++i)
    if (auto* c = pinControl<BoolCtl>(i)) c->setValue(value);
}

TW_REGISTER_DOCUMENT_CLASS(u"Bool Splitter", create_ui_bool_splitter);
