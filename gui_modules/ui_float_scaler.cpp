/*
 * Converts between a control on another module and a held output variable, in whichever direction
 * a change arrives. Both directions share busy_, so the write made by one does not start the
 * other.
 */
#include "gui_modules/ui_float_scaler.h"

#include "core/module_registry.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_float_scaler, CUG, 1)

CDocOb* create_ui_float_scaler(Module_Info* type) { return new ui_float_scaler(type); }

void ui_float_scaler::Setup(bool loaded) {
  GuiPinModule::Setup(loaded);
  if (loaded) return;
  setInitialValue(kMultiplyBy, u"0.1");
}

void ui_float_scaler::onInputChanged() {
  auto* in = pinControl<FloatCtl>(kValueIn);
  auto* out = pinVariable<FloatVar>(kValueOut);
  auto* m = pinVariable<FloatVar>(kMultiplyBy);
  auto* add = pinVariable<FloatVar>(kAdd);
  // The factor is a divisor here, so 0 leaves the output as it was. With factor 0.1 and Add 2, an
  // input of 5 gives (5 - 2) / 0.1 = 30, and onOutputChanged turns 30 back into 5.
  if (busy_ || !in || !out || !m || !add || m->getValue() == 0.0f) return;
  BusyScope busy(busy_);
  out->setValue((in->getValue() - add->getValue()) / m->getValue());
}

void ui_float_scaler::onOutputChanged() {
  auto* in = pinControl<FloatCtl>(kValueIn);
  auto* out = pinVariable<FloatVar>(kValueOut);
  auto* m = pinVariable<FloatVar>(kMultiplyBy);
  auto* add = pinVariable<FloatVar>(kAdd);
  if (busy_ || !in || !out || !m || !add) return;
  BusyScope busy(busy_);
  in->setValue(out->getValue() * m->getValue() + add->getValue());
}

void ui_float_scaler::onControlUpdate(generic_control* control) {
  if (control == pinControl<FloatCtl>(kValueIn)) onInputChanged();
}

void ui_float_scaler::onVariableChanged(generic_variable* variable) {
  const int32_t index = indexOfVariable(variable);
  // A new factor or Add matches neither test, so it recomputes nothing by itself.
  if (index == kValueOut) return onOutputChanged();
  if (index < 0) CUG::onVariableChanged(variable);
}

TW_REGISTER_DOCUMENT_CLASS(u"UiFloatScaler", create_ui_float_scaler);
