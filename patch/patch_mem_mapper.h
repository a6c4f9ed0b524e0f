#pragma once
// Patch-memory mappers: the bridge between the panel-side value variable of an external
// module's GUI plug and the patch parameter the plug is bound to. A mapper holds a control
// attached to the plug's variable and input pins that the patch automator attaches to the
// parameter's fields: a change on the module's panel is written into the parameter, a parameter
// change reaches the module's panel. The enumeration, file-name and float forms also carry the
// variable's metadata (list, extension, range) towards the parameter; the float form takes the
// parameter's range back into the variable.
//
// A mapper ends only when its value pin loses its source (the automator's pin is destroyed):
// the pin's disconnect delegate deletes it. Nothing else keeps a pointer to it.
//
// GUI thread only.

#include <cstdint>
#include <type_traits>

#include "core/gui_pin.h"
#include "core/metadata.h"
#include "core/value_binding.h"

class GuiPatchAutomator;
class IPlug;

// Pin indices in a mapper's own pin map.
inline constexpr int32_t kMapperValuePin = 0;
inline constexpr int32_t kMapperMinimumPin = 1;
inline constexpr int32_t kMapperMaximumPin = 2;

template <class Control, class ValuePin, class SecondPin>
class control_mapper_sdk2_patchmem : public HasGuiPins, public has_features {
 public:
  using value_type = typename Control::variable_type::value_type;

  control_mapper_sdk2_patchmem() : control_(this) {
    valuePin_.initialize(this, kMapperValuePin,
                         new GuiPinUpdateDelegate_A<control_mapper_sdk2_patchmem>(
                             this, &control_mapper_sdk2_patchmem::onPinUpdate));
    valuePin_.addUpdateDelegate(new GuiPinDisconnectDelegate<control_mapper_sdk2_patchmem>(
        this, &control_mapper_sdk2_patchmem::release_patchmem_mapper));
  }
  ~control_mapper_sdk2_patchmem() override = default;

  // The value pin changed: the plug's variable takes it, with the control as sender (an
  // enumeration keeps the low 16 bits).
  void onPinUpdate() { control_.setValue(static_cast<value_type>(valuePin_.getValue())); }
  // Deletes the mapper; answers true (the value pin is gone).
  bool release_patchmem_mapper() {
    delete this;
    return true;
  }

  // The plug's variable changed: the value pin writes it into the parameter (an enumeration
  // widened with its sign).
  void onControlUpdate(generic_control* control) override {
    if (control == &control_) valuePin_.setValue(control_.getValue());
  }
  // The control was attached, or the variable's metadata changed: the metadata goes towards the
  // parameter through the second pin.
  void onControlAttached(generic_control* control) override {
    if (control != &control_) return;
    if constexpr (std::is_same_v<typename Control::variable_type::meta_type, MetaData_enum>)
      secondPin_.setValue(control_.typedVariable()->getMetaData().getEnumList());
    else if constexpr (std::is_same_v<typename Control::variable_type::meta_type,
                                      MetaData_filename>)
      secondPin_.setValue(control_.typedVariable()->getMetaData().getFileExtension());
    else
      secondPin_.setValue(0);
  }

  Control& control() { return control_; }
  ValuePin& valuePin() { return valuePin_; }
  SecondPin& secondPin() { return secondPin_; }

 private:
  ValuePin valuePin_;
  SecondPin secondPin_;
  Control control_;
};

class control_mapper_sdk2_patchmem_float : public HasGuiPins, public has_features {
 public:
  using control_type = control_addin<float, MetaData_ranged<float>>;

  control_mapper_sdk2_patchmem_float();
  ~control_mapper_sdk2_patchmem_float() override = default;

  void onPinUpdate() { control_.setValue(valuePin_.getValue()); }
  // Either range pin changed: both go into the variable's range directly, telling nobody.
  void onRangePinUpdate();
  bool release_patchmem_mapper() {
    delete this;
    return true;
  }

  void onControlUpdate(generic_control* control) override;
  // Writes the variable's range into the minimum and maximum pins.
  void onControlAttached(generic_control* control) override;

  control_type& control() { return control_; }
  GuiPinIn<float>& valuePin() { return valuePin_; }
  GuiPinIn<float>& minimumPin() { return minimumPin_; }
  GuiPinIn<float>& maximumPin() { return maximumPin_; }

 private:
  GuiPinIn<float> valuePin_;
  GuiPinIn<float> minimumPin_;
  GuiPinIn<float> maximumPin_;
  control_type control_;
};

using PatchMemMapperBool =
    control_mapper_sdk2_patchmem<control_addin<bool, MetaData_none>, GuiPinIn<bool>, GuiPinIn<int>>;
using PatchMemMapperInt =
    control_mapper_sdk2_patchmem<control_addin<int, MetaData_none>, GuiPinIn<int>, GuiPinIn<int>>;
using PatchMemMapperText = control_mapper_sdk2_patchmem<control_addin<CString, MetaData_filename>,
                                                        GuiPinIn<CString>, GuiPinIn<CString>>;
using PatchMemMapperEnum = control_mapper_sdk2_patchmem<control_addin<short, MetaData_enum>,
                                                        GuiPinIn<int>, GuiPinIn<CString>>;

// Binds the plug to its parameter (`handle`) through the automator: the mapper of the plug's
// datatype (DT_ENUM, DT_STRING, DT_BOOL, DT_FLOAT, DT_INT; none for others), its control on the
// plug's panel-side variable, its value pin on the plug's parameter field (the float form on
// FT_VALUE) and, when that field is FT_VALUE, the list, extension or range pins on their fields.
// A mapper whose value pin cannot be connected is deleted at once. False when no mapper was
// bound.
bool create_patch_mem_mapper(GuiPatchAutomator& automator, IPlug* plug, int32_t handle);
