/*
 * Links a plug's panel-side variable with the fields of a patch parameter, in both directions.
 * create_patch_mem_mapper picks a mapper by the plug's datatype, and bind_value attaches its
 * control to the variable and then connects its value pin. From then on a parameter change runs
 * from pin to control, and a panel change from control to pin. The float mapper also passes a
 * minimum and a maximum both ways.
 */
#include "patch/patch_mem_mapper.h"

#include "core/plug.h"
#include "core/plug_types.h"
#include "patch/gui_patch_automator.h"

control_mapper_sdk2_patchmem_float::control_mapper_sdk2_patchmem_float() : control_(this) {
  using Self = control_mapper_sdk2_patchmem_float;
  valuePin_.initialize(this, kMapperValuePin,
                       new GuiPinUpdateDelegate_A<Self>(this, &Self::onPinUpdate));
  // release_patchmem_mapper deletes the mapper, this pin included. The range pins get no such
  // delegate, so losing one of their sources leaves the mapper alive.
  valuePin_.addUpdateDelegate(
      new GuiPinDisconnectDelegate<Self>(this, &Self::release_patchmem_mapper));
  minimumPin_.initialize(this, kMapperMinimumPin,
                         new GuiPinUpdateDelegate_A<Self>(this, &Self::onRangePinUpdate));
  maximumPin_.initialize(this, kMapperMaximumPin,
                         new GuiPinUpdateDelegate_A<Self>(this, &Self::onRangePinUpdate));
}

void control_mapper_sdk2_patchmem_float::onRangePinUpdate() {
  // A detached control points at the process-wide dummy: its range is left alone.
  if (!control_.isAttached()) return;
  MetaData_ranged<float>& range = control_.typedVariable()->getMetaData();
  range.minimum = minimumPin_.getValue();
  range.maximum = maximumPin_.getValue();
}

void control_mapper_sdk2_patchmem_float::onControlUpdate(generic_control* control) {
  if (control == &control_) valuePin_.setValue(control_.getValue());
}

void control_mapper_sdk2_patchmem_float::onControlAttached(generic_control* control) {
  if (control != &control_) return;
  MetaData_ranged<float>& range = control_.typedVariable()->getMetaData();
  minimumPin_.setValue(range.minimum);
  maximumPin_.setValue(range.maximum);
}

namespace {

// Attaches the control, then connects the value pin; a mapper left without a source is deleted.
template <class Mapper>
Mapper* bind_value(GuiPatchAutomator& automator, Mapper* mapper, IPlug* plug, int32_t handle,
                   int32_t field, int32_t datatype) {
  // Attached before the pin is connected, so that a value arriving with the connection already
  // finds its variable. A plug without a variable still gets a mapper, with the control left
  // detached.
  if (generic_feature* variable = plug->getGuiVariable()) mapper->control().attach(variable);
  if (!automator.connectPin(handle, field, datatype, &mapper->valuePin(), false)) {
    // A pin that never had a source cannot lose one, so the disconnect delegate would never delete
    // this mapper.
    delete mapper;
    return nullptr;
  }
  return mapper;
}

}  // namespace

bool create_patch_mem_mapper(GuiPatchAutomator& automator, IPlug* plug, int32_t handle) {
  if (!plug) return false;
  const int32_t field = plug->getParameterField();
  const bool onValue = field == FT_VALUE;
  switch (plug->getDatatype()) {
    case DT_ENUM: {
      auto* m = bind_value(automator, new PatchMemMapperEnum, plug, handle, field, DT_ENUM);
      // A plug bound to another field gets the value pin alone. The result of this second
      // connection is not looked at: the mapper stays bound without the list.
      if (m && onValue)
        automator.connectPin(handle, FT_ENUM_LIST, DT_STRING, &m->secondPin(), false);
      return m != nullptr;
    }
    case DT_STRING: {
      auto* m = bind_value(automator, new PatchMemMapperText, plug, handle, field, DT_STRING);
      if (m && onValue)
        automator.connectPin(handle, FT_FILE_EXTENSION, DT_STRING, &m->secondPin(), false);
      return m != nullptr;
    }
    case DT_BOOL:
      return bind_value(automator, new PatchMemMapperBool, plug, handle, field, DT_BOOL) != nullptr;
    case DT_FLOAT: {
      auto* m = bind_value(automator, new control_mapper_sdk2_patchmem_float, plug, handle,
                           FT_VALUE, DT_FLOAT);
      if (m && onValue) {
        automator.connectPin(handle, FT_RANGE_HI, DT_FLOAT, &m->maximumPin(), false);
        automator.connectPin(handle, FT_RANGE_LO, DT_FLOAT, &m->minimumPin(), false);
      }
      return m != nullptr;
    }
    case DT_INT:
      return bind_value(automator, new PatchMemMapperInt, plug, handle, field, DT_INT) != nullptr;
    default: return false;
  }
}
