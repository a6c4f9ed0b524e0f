/*
 * Keeps one list value in step between the module's own variable (kValue) and the control on
 * kListOut. The variable is passed on by pushValue, the control is written back by
 * onControlUpdate, and both hold busy_ while they write, so the echo of a write stops there. The
 * choices travel one way only, from the plug on kListOut into the variable's list.
 */
#include "gui_modules/ui_param_enum_in_B.h"

#include "core/conversion.h"
#include "core/module_registry.h"

using namespace gui_pin_types;

TW_IMPLEMENT_SERIAL(ui_param_enum_in_B, CUG, 1)

CDocOb* create_ui_param_enum_in_B(Module_Info* type) { return new ui_param_enum_in_B(type); }

void ui_param_enum_in_B::Setup(bool loaded) {
  GuiPinModule::Setup(loaded);
  if (!loaded) return;
  auto* value = pinVariable<EnumVar>(kValue);
  if (IPlug* out = GetPlug(kListOut); value && out)
    value->getMetaData().setEnumList(out->getEnumList());
  pushValue();
}

void ui_param_enum_in_B::HandleNotification(const PlugNotification& n) {
  if (n.code == DN_PLUG_LIST_CHANGED && n.plug) {
    if (auto* value = pinVariable<EnumVar>(kValue)) {
      value->getMetaData().setEnumList(n.plug->getEnumList());
      // The number chosen from the old list may have no entry in the new one, so the value returns
      // to the plug's default.
      value->setValue(static_cast<short>(string_to_int(n.plug->getDefault(), 10)));
    }
  }
  GuiPinModule::HandleNotification(n);
}

void ui_param_enum_in_B::pushValue() {
  auto* value = pinVariable<EnumVar>(kValue);
  auto* out = pinControl<EnumCtl>(kListOut);
  if (busy_ || !value || !out) return;
  BusyScope busy(busy_);
  out->setValue(value->getValue());
}

void ui_param_enum_in_B::onControlUpdate(generic_control* control) {
  auto* out = pinControl<EnumCtl>(kListOut);
  auto* value = pinVariable<EnumVar>(kValue);
  if (busy_ || !out || control != out || !value) return;
  BusyScope busy(busy_);
  value->setValue(out->getValue());
}

void ui_param_enum_in_B::onVariableChanged(generic_variable* variable) {
  CUG::onVariableChanged(variable);
  if (variable == pinVariable<EnumVar>(kValue)) pushValue();
}

TW_REGISTER_DOCUMENT_CLASS(u"PatchMemListIn_B", create_ui_param_enum_in_B);
