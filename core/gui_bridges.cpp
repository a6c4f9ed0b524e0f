/*
 * Turns a runtime datatype code into a typed converter or splitter and wires it between a GUI pin
 * and a parameter. Once attached, the bridge is kept alive by its controls, so only a failed
 * attachment is cleaned up here.
 */
#include "core/gui_bridges.h"

namespace {

template <class T, class Meta>
bool bind_input(generic_control* pin, generic_feature* parameterVariable) {
  pin->detach();
  auto* converter = new in_gui_converter<T, Meta>;
  // Done before the pin attaches, so that the converter already follows the parameter when the pin
  // joins it.
  converter->getControl()->attach(parameterVariable);
  if (!pin->attach(converter)) {
    delete converter;
    return false;
  }
  return true;
}

template <class T, class Meta>
bool bind_output(generic_control* parameterControl, generic_feature* pinVariable) {
  auto* splitter = dynamic_cast<in_gui_splitter<T, Meta>*>(parameterControl->getVariable());
  // The cast also fails for a splitter of another value type or metadata, which is then not
  // reused.
  if (!splitter || !parameterControl->isAttached()) {
    splitter = new in_gui_splitter<T, Meta>;
    if (!parameterControl->attach(splitter)) {
      delete splitter;
      return false;
    }
  }
  // A refused source leaves the splitter attached to the parameter's control.
  return splitter->addSource(pinVariable);
}

}  // namespace

bool bind_gui_input_to_parameter(int32_t datatype, generic_control* pin,
                                 generic_feature* parameterVariable) {
  return visit_gui_datatype(datatype, [&](auto tag) -> bool {
    using T = typename decltype(tag)::type;
    // A void tag must be discarded at compile time, since no converter of void could be
    // instantiated.
    if constexpr (std::is_void_v<T>) {
      return false;
    } else {
      return bind_input<T, gui_metadata_t<T>>(pin, parameterVariable);
    }
  });
}

bool bind_gui_output_to_parameter(int32_t datatype, generic_control* parameterControl,
                                  generic_feature* pinVariable) {
  return visit_gui_datatype(datatype, [&](auto tag) -> bool {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_void_v<T>) {
      return false;
    } else {
      return bind_output<T, gui_metadata_t<T>>(parameterControl, pinVariable);
    }
  });
}
