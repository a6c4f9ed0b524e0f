/*
 * Reads the value from its plug on every call and keeps no copy, so a changed variable needs only
 * the base class's handling followed by a notice to the value watchers. The panel image is added
 * only when the view has a holder.
 */
#include "gui_modules/ctl_led.h"

#include "core/module_registry.h"
#include "gui_modules/control_widgets.h"

TW_IMPLEMENT_SERIAL(Ctl_LED, CControl, 1)

Ctl_LED::Ctl_LED() { SetValueCount(1); }

Ctl_LED::Ctl_LED(IModuleType* type) : CControl(type) { SetValueCount(1); }

CDocOb* create_Ctl_LED(Module_Info* type) { return new Ctl_LED(type); }

double Ctl_LED::GetValueDouble(int32_t) { return control_widgets::plug_float(this, kValuePlug); }

void Ctl_LED::onVariableChanged(generic_variable* variable) {
  CUG::onVariableChanged(variable);
  NotifyValueWatchers(true);
}

void Ctl_LED::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  if (CVisualOb* parent = control_widgets::holder_of(view))
    control_widgets::add_meter_image(this, parent, u"led");
}

TW_REGISTER_DOCUMENT_CLASS(u"LED Indicator", create_Ctl_LED);
