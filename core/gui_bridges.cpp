#include "core/gui_bridges.h"

namespace {

template <class T, class Meta>
bool bind_input(generic_control* pin, generic_feature* parameterVariable) {
  pin->detach();
  auto* converter = new in_gui_converter<T, Meta>;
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
  if (!splitter || !parameterControl->isAttached()) {
    splitter = new in_gui_splitter<T, Meta>;
    if (!parameterControl->attach(splitter)) {
      delete splitter;
      return false;
    }
  }
  return splitter->addSource(pinVariable);
}

}  // namespace

bool bind_gui_input_to_parameter(int32_t datatype, generic_control* pin,
                                 generic_feature* parameterVariable) {
  switch (datatype) {
    case DT_ENUM: return bind_input<short, MetaData_enum>(pin, parameterVariable);
    case DT_STRING: return bind_input<CString, MetaData_filename>(pin, parameterVariable);
    case DT_BOOL: return bind_input<bool, MetaData_none>(pin, parameterVariable);
    case DT_FLOAT: return bind_input<float, MetaData_ranged<float>>(pin, parameterVariable);
    case DT_INT: return bind_input<int, MetaData_none>(pin, parameterVariable);
    default: return false;
  }
}

bool bind_gui_output_to_parameter(int32_t datatype, generic_control* parameterControl,
                                  generic_feature* pinVariable) {
  switch (datatype) {
    case DT_ENUM: return bind_output<short, MetaData_enum>(parameterControl, pinVariable);
    case DT_STRING: return bind_output<CString, MetaData_filename>(parameterControl, pinVariable);
    case DT_BOOL: return bind_output<bool, MetaData_none>(parameterControl, pinVariable);
    case DT_FLOAT: return bind_output<float, MetaData_ranged<float>>(parameterControl, pinVariable);
    case DT_INT: return bind_output<int, MetaData_none>(parameterControl, pinVariable);
    default: return false;
  }
}
