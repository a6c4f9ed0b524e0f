#include "gui_modules/control_widgets.h"

#include "core/conversion.h"
#include "core/cug.h"
#include "core/doc_interfaces.h"
#include "gui/frame_grab.h"
#include "gui/group.h"
#include "gui/patch_automation_decorator.h"
#include "patch/patch_parameter.h"

namespace control_widgets {

CVisualOb* holder_of(CVisualOb* frame) {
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

}  // namespace control_widgets
