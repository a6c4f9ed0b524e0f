/*
 * Helpers that look up a module's plugs and parameters and tie widgets to them. Missing objects
 * lead to a fallback value or an unbound pin, so callers can build a panel for an incomplete
 * module. Binding searches for the automator from a widget upwards, so that widget must already be
 * in its place in the panel.
 */
#include "gui_modules/control_widgets.h"

#include "core/conversion.h"
#include "core/cug.h"
#include "core/doc_interfaces.h"
#include "core/metadata.h"
#include "gui/bmp_ctrl3.h"
#include "gui/frame_grab.h"
#include "gui/group.h"
#include "gui/panel_lock.h"
#include "gui/patch_automation_decorator.h"
#include "patch/patch_parameter.h"

namespace control_widgets {

CVisualOb* holder_of(CVisualOb* frame) {
  // A grab whose child is not a group is returned itself, and so is a null frame.
  if (auto* grab = dynamic_cast<control_frame_grab*>(frame))
    if (auto* group = dynamic_cast<CGroup*>(grab->GetChild())) return group;
  return frame;
}

int32_t plug_int(CUG* module, CStringView name, int32_t missing) {
  IPlug* plug = module ? module->GetPlugByName(name) : nullptr;
  return plug ? string_to_int(plug->getValueText(), 10) : missing;
}

bool bind_to_parameter(CUG* module, int32_t parameterId, CVisualOb* where, IGuiPin* pin,
                       int32_t field) {
  IDocPatchManager* manager = module ? module->GetPatchManager() : nullptr;
  PatchParameter_base* parameter = manager ? manager->FindParameter(module, parameterId) : nullptr;
  GuiPatchAutomator* automator = where ? find_gui_patch_automator(where) : nullptr;
  if (!parameter || !automator || !pin) return false;
  return automator->connectControl(parameter->getHandle(), field, pin, false);
}

float plug_float(CUG* module, int32_t plugId) {
  IPlug* plug = module ? module->GetPlugById(plugId) : nullptr;
  // The variable must be exactly this float type; a plug of another type gives 0, with no
  // conversion.
  auto* v =
      plug ? dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(plug->getGuiVariable())
           : nullptr;
  return v ? v->getValue() : 0.0f;
}

CVisualOb* add_meter_image(CUG* module, CVisualOb* parent, CStringView image) {
  PanelScope scope;
  auto* control = new CMyBmpCtrl3;
  control->FilenamePin().setValueFromText(image);
  parent->AddOwnedChild(control);
  // The result is not checked: without a parameter or automator the image is still added and
  // returned, but follows nothing.
  bind_to_parameter(module, 0, parent, &control->AnimationPositionPin(), FT_NORMALIZED);
  control->SetFlag(VO_READ_ONLY, true);
  return control;
}

}  // namespace control_widgets
