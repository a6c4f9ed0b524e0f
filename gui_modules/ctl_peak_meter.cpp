/*
 * Scales the value plug's number on every read and keeps no copy, so a changed variable needs only
 * the base class's handling and then a notice to the watchers.
 */
#include "gui_modules/ctl_peak_meter.h"

#include "core/module_registry.h"
#include "gui_modules/control_widgets.h"

TW_IMPLEMENT_SERIAL(Ctl_PeakMeter, CControl, 1)

Ctl_PeakMeter::Ctl_PeakMeter() { SetValueCount(1); }

Ctl_PeakMeter::Ctl_PeakMeter(IModuleType* type) : CControl(type) { SetValueCount(1); }

CDocOb* create_Ctl_PeakMeter(Module_Info* type) { return new Ctl_PeakMeter(type); }

// A plug value of 50 is reported as 0.5. Nothing is clamped here: 120 gives 1.2.
double Ctl_PeakMeter::GetValueDouble(int32_t) {
  // The plug holds percent.
  return double(control_widgets::plug_float(this, kValuePlug)) * 0.01;
}

void Ctl_PeakMeter::onVariableChanged(generic_variable* variable) {
  CUG::onVariableChanged(variable);
  NotifyValueWatchers(true);
}

void Ctl_PeakMeter::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  if (CVisualOb* parent = control_widgets::holder_of(view))
    control_widgets::add_meter_image(this, parent, u"bar_graph1");
}

TW_REGISTER_DOCUMENT_CLASS(u"Peak Meter", create_Ctl_PeakMeter);
