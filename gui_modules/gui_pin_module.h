#pragma once
// GuiPinModule: the base of the non-visual modules that connect the GUI pins of other modules
// and convert values between them. The pin system binds every GUI pin when it is set up: an
// output pin gets a variable that the module holds (the connected modules' controls attach to
// it), an input pin a control that attaches to the variable of the module it is connected to;
// both report to this module (onVariableChanged, onControlUpdate, onControlAttached). The
// modules reach those bindings by pin position, in the order of their registration record.
//
// GUI thread only.

#include "core/cug.h"
#include "core/metadata.h"
#include "core/value_binding.h"

namespace gui_pin_types {
using BoolVar = variable_base<bool, MetaData_none>;
using IntVar = variable_base<int, MetaData_none>;
using FloatVar = variable_base<float, MetaData_ranged<float>>;
using EnumVar = variable_base<short, MetaData_enum>;
using TextVar = variable_base<CString, MetaData_filename>;
using BoolCtl = control_std<bool, MetaData_none>;
using IntCtl = control_std<int, MetaData_none>;
using FloatCtl = control_std<float, MetaData_ranged<float>>;
using EnumCtl = control_std<short, MetaData_enum>;
using TextCtl = control_std<CString, MetaData_filename>;
}  // namespace gui_pin_types

class GuiPinModule : public CUG {
 public:
  GuiPinModule() = default;
  explicit GuiPinModule(IModuleType* type) : CUG(type) {}

  // The variable or control bound to the pin at that position, when it is of that type.
  template <class V>
  V* pinVariable(int32_t index) {
    IPlug* pin = GetPlug(index);
    return pin ? dynamic_cast<V*>(pin->getGuiVariable()) : nullptr;
  }
  template <class C>
  C* pinControl(int32_t index) {
    IPlug* pin = GetPlug(index);
    return pin ? dynamic_cast<C*>(pin->getGuiControl()) : nullptr;
  }
  // The position of the pin bound to that variable or control; -1 when none is.
  int32_t indexOfVariable(const generic_feature* variable);
  int32_t indexOfControl(const generic_control* control);

 protected:
  // The value a new module starts with: the pin's stored default and its variable, so that a
  // project written from the new module keeps it.
  void setInitialValue(int32_t index, const CString& text);

 protected:
  // Set while the module pushes a value, so that it does not react to its own push.
  struct BusyScope {
    explicit BusyScope(bool& flag) : flag_(flag), was_(flag) { flag_ = true; }
    ~BusyScope() { flag_ = was_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

   private:
    bool& flag_;
    bool was_;
  };
  bool busy_ = false;
};
