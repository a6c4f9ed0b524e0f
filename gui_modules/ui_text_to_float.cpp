/*
 * Converts between a float control and a text variable in both directions. onControlUpdate formats
 * the number, onVariableChanged parses the text, and busy_ keeps one from setting off the other. A
 * new number of decimals formats the present number again by calling onControlUpdate as if the
 * control had changed.
 */
#include "gui_modules/ui_text_to_float.h"

#include "core/conversion.h"
#include "core/module_registry.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_text_to_float, CUG, 1)

CDocOb* create_ui_text_to_float(Module_Info* type) { return new ui_text_to_float(type); }

void ui_text_to_float::Setup(bool loaded) {
  GuiPinModule::Setup(loaded);
  // The list is set at every Setup, loaded or new, and before the initial value, so that "-1"
  // already has its entry.
  if (auto* decimals = pinVariable<EnumVar>(kDecimalPlaces))
    decimals->getMetaData().setEnumList(kDecimalsList);
  if (!loaded) setInitialValue(kDecimalPlaces, u"-1");
}

void ui_text_to_float::onControlUpdate(generic_control* control) {
  auto* value = pinControl<FloatCtl>(kValue);
  auto* text = pinVariable<TextVar>(kText);
  auto* decimals = pinVariable<EnumVar>(kDecimalPlaces);
  if (busy_ || !value || control != value || !text || !decimals) return;
  BusyScope busy(busy_);
  text->setValue(float_to_string(value->getValue(), decimals->getValue()));
}

void ui_text_to_float::onVariableChanged(generic_variable* variable) {
  auto* text = pinVariable<TextVar>(kText);
  auto* decimals = pinVariable<EnumVar>(kDecimalPlaces);
  auto* value = pinControl<FloatCtl>(kValue);
  if (text && variable == text) {
    if (busy_ || !value) return;
    BusyScope busy(busy_);
    // A control update caused by this write meets busy_ and returns, so a typed "1.50" is not
    // rewritten as the number's own format.
    value->setValue(static_cast<float>(string_to_double(text->getValue())));
  } else if (decimals && variable == decimals) {
    if (value) onControlUpdate(value);
  } else {
    CUG::onVariableChanged(variable);
  }
}

TW_REGISTER_DOCUMENT_CLASS(u"Text To Float", create_ui_text_to_float);
