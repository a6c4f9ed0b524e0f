/*
 * Passes a list value on as a plain number and its entries as text, and takes a changed number
 * back to the list. The entry text travels outwards only.
 */
#include "gui_modules/ui_conv_enum_int_text.h"

#include "core/module_registry.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_conv_enum_int_text, CUG, 1)

CDocOb* create_ui_conv_enum_int_text(Module_Info* type) { return new ui_conv_enum_int_text(type); }

void ui_conv_enum_int_text::Setup(bool loaded) {
  GuiPinModule::Setup(loaded);
  if (!loaded) return;
  // After loading, both handlers are run by hand so that the two outputs match the list without
  // waiting for a new event.
  if (auto* c = pinControl<EnumCtl>(kValueList)) {
    onControlAttached(c);
    onControlUpdate(c);
  }
}

void ui_conv_enum_int_text::onControlAttached(generic_control* control) {
  auto* c = pinControl<EnumCtl>(kValueList);
  if (!c || control != c) return;
  // The text is copied when the control attaches; a mere change of value does not refresh it.
  if (auto* items = pinVariable<TextVar>(kItemList))
    items->setValue(c->typedVariable()->getMetaData().getEnumListText());
}

void ui_conv_enum_int_text::onControlUpdate(generic_control* control) {
  auto* c = pinControl<EnumCtl>(kValueList);
  if (!c || control != c) return;
  if (auto* choice = pinVariable<IntVar>(kChoice)) choice->setValue(c->getValue());
}

void ui_conv_enum_int_text::onVariableChanged(generic_variable* variable) {
  auto* choice = pinVariable<IntVar>(kChoice);
  if (choice && variable == choice) {
    if (auto* c = pinControl<EnumCtl>(kValueList))
      c->setValue(static_cast<short>(choice->getValue()));
    return;
  }
  // A change of "Item List" is dropped here, neither written to the list nor passed to the base
  // class.
  if (variable != pinVariable<TextVar>(kItemList)) CUG::onVariableChanged(variable);
}

TW_REGISTER_DOCUMENT_CLASS(u"Sdk2 Enum To IntText", create_ui_conv_enum_int_text);
