/*
 * Keeps one list value and a row of boolean controls in step. A changed value goes from
 * onVariableChanged to selectPin, which switches the pins; a control that goes on goes from
 * onControlUpdate to syncValue, which writes a position back. Both record the current pin in
 * selected_, which ends the round trip.
 */
#include "gui_modules/ui_enum_to_bools.h"

#include "core/module_registry.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_enum_to_bools, CUG, 1)

CDocOb* create_ui_enum_to_bools(Module_Info* type) { return new ui_enum_to_bools(type); }

void ui_enum_to_bools::Setup(bool loaded) {
  GuiPinModule::Setup(loaded);
  if (loaded) syncValue();
}

void ui_enum_to_bools::selectPin(int32_t v) {
  if (v < 0 || v + 1 >= GetPlugCount()) return;
  IPlug* pin = GetPlug(v + 1);
  // Returning here leaves the previously selected pin on.
  if (pin->isSpare() && pin->getConnectionCount() == 0) return;  // the unconnected spare
  // Off comes before on: syncValue takes the first pin that is on and would otherwise find the old
  // one at a lower position.
  if (selected_ && selected_ != pin)
    if (auto* c = dynamic_cast<BoolCtl*>(selected_->getGuiControl())) c->setValue(false);
  selected_ = pin;
  if (auto* c = dynamic_cast<BoolCtl*>(pin->getGuiControl())) c->setValue(true);
}

void ui_enum_to_bools::syncValue() {
  auto* value = pinVariable<EnumVar>(kValue);
  if (!value) return;
  for (int32_t i = kValue + 1; i < GetPlugCount(); ++i) {
    auto* c = pinControl<BoolCtl>(i);
    if (!c || !c->getValue()) continue;
    // Recorded before the value is written, so the selectPin that follows sees the same pin and
    // switches nothing off. Pin 3 on gives value 3 - 0 - 1 = 2.
    selected_ = GetPlug(i);
    value->setValue(static_cast<short>(i - kValue - 1));
    return;
  }
}

void ui_enum_to_bools::RemovePlug(IPlug* plug) {
  // Forgotten first, since selectPin would otherwise use the pointer of a removed plug.
  if (plug == selected_) selected_ = nullptr;
  GuiPinModule::RemovePlug(plug);
  if (auto* value = pinVariable<EnumVar>(kValue)) value->setValue(0);
  if (IDocContainer* parent = GetParent())
    parent->asDocOb()->notify(DN_PLUGS_CHANGED, reinterpret_cast<intptr_t>(asDocOb()));
}

void ui_enum_to_bools::onControlUpdate(generic_control* control) {
  auto* c = dynamic_cast<BoolCtl*>(control);
  // Going off is ignored, so selectPin's switching off does not write the value.
  if (!c || indexOfControl(control) <= kValue || !c->getValue()) return;
  syncValue();
}

void ui_enum_to_bools::onVariableChanged(generic_variable* variable) {
  auto* value = pinVariable<EnumVar>(kValue);
  if (!value || variable != value) return CUG::onVariableChanged(variable);
  selectPin(value->getValue());
}

TW_REGISTER_DOCUMENT_CLASS(u"List To Bools", create_ui_enum_to_bools);
