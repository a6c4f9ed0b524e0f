/*
 * Shows a plug's number as a text label on the panel. The label watches the module, and each
 * variable change notifies the watchers.
 */
#include "gui_modules/ctl_volt_meter.h"

#include "core/module_registry.h"
#include "gui/panel_lock.h"
#include "gui/text_label.h"
#include "gui_modules/control_widgets.h"

TW_IMPLEMENT_SERIAL(Ctl_VoltMeter, CControl, 1)

Ctl_VoltMeter::Ctl_VoltMeter() { SetValueCount(1); }

Ctl_VoltMeter::Ctl_VoltMeter(IModuleType* type) : CControl(type) { SetValueCount(1); }

CDocOb* create_Ctl_VoltMeter(Module_Info* type) { return new Ctl_VoltMeter(type); }

double Ctl_VoltMeter::GetValueDouble(int32_t) {
  // Read from the plug at each call, so no copy can go stale; the index is ignored because there
  // is a single value.
  return control_widgets::plug_float(this, kValuePlug);
}

void Ctl_VoltMeter::onVariableChanged(generic_variable* variable) {
  CUG::onVariableChanged(variable);
  NotifyValueWatchers(true);
}

void Ctl_VoltMeter::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  CVisualOb* parent = control_widgets::holder_of(view);
  // Without a holder for the view no label is created.
  if (!parent) return;
  PanelScope scope;
  auto* label = new CMyTextLabel({}, ui::Rect{}, false);
  label->SetFlag(VO_FILL_X, true);
  label->SetBackgroundColour(0);
  parent->AddOwnedChild(label);
  label->watch(this);
}

TW_REGISTER_DOCUMENT_CLASS(u"Volt Meter", create_Ctl_VoltMeter);
