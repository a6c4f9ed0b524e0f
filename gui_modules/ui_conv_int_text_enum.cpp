/*
 * Combines a number and an entry text from two controls into one list variable held here, and
 * sends a changed list value back to the number. The text is never written back.
 */
#include "gui_modules/ui_conv_int_text_enum.h"

#include "core/module_registry.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_conv_int_text_enum, CUG, 1)

CDocOb* create_ui_conv_int_text_enum(Module_Info* type) { return new ui_conv_int_text_enum(type); }

void ui_conv_int_text_enum::Setup(bool loaded) {
  GuiPinModule::Setup(loaded);
  if (!loaded) return;
  // Replays both controls after loading, the number first and then the text, through the same
  // handler that later updates use.
  if (auto* c = pinControl<IntCtl>(kChoice)) onControlUpdate(c);
  if (auto* c = pinControl<TextCtl>(kItemList)) onControlUpdate(c);
}

void ui_conv_int_text_enum::onControlUpdate(generic_control* control) {
  auto* value = pinVariable<EnumVar>(kValueList);
  if (!value) return;
  if (auto* c = pinControl<IntCtl>(kChoice); c && control == c)
    value->setValue(static_cast<short>(c->getValue()));
  else if (auto* t = pinControl<TextCtl>(kItemList); t && control == t)
    value->getMetaData().setEnumListText(t->getValue());
}

void ui_conv_int_text_enum::onVariableChanged(generic_variable* variable) {
  auto* value = pinVariable<EnumVar>(kValueList);
  if (!value || variable != value) return CUG::onVariableChanged(variable);
  if (auto* c = pinControl<IntCtl>(kChoice)) c->setValue(value->getValue());
}

TW_REGISTER_DOCUMENT_CLASS(u"Sdk2 IntText to Enum", create_ui_conv_int_text_enum);
