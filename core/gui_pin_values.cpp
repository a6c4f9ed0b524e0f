#include "core/gui_pin_values.h"

#include "core/conversion.h"
#include "core/doc_ob.h"
#include "core/plug.h"
#include "core/value_binding.h"

namespace {

using EnumVariable = variable_base<short, MetaData_enum>;
using TextVariable = variable_base<CString, MetaData_filename>;
using BoolVariable = variable_base<bool, MetaData_none>;
using FloatVariable = variable_base<float, MetaData_ranged<float>>;
using IntVariable = variable_base<int, MetaData_none>;

short to_short(const CString& text) { return static_cast<short>(string_to_int(text, 10)); }

}  // namespace

generic_feature* make_gui_variable(int32_t datatype, has_features* owner, const CString& value,
                                   const CString& enumList, const CString& fileExtension) {
  switch (datatype) {
    case DT_ENUM: {
      auto* v = new variable_addin<short, MetaData_enum>(owner);
      v->setEnumList(enumList);
      v->setValueQuiet(to_short(value));
      return v;
    }
    case DT_STRING: {
      auto* v = new variable_addin<CString, MetaData_filename>(owner);
      v->setFileExtension(fileExtension);
      v->setValueQuiet(value);
      return v;
    }
    case DT_BOOL: {
      auto* v = new variable_addin<bool, MetaData_none>(owner);
      v->setValueQuiet(string_to_int(value, 10) != 0);
      return v;
    }
    case DT_FLOAT: {
      auto* v = new variable_addin<float, MetaData_ranged<float>>(owner);
      v->setValueQuiet(string_to_float(value));
      return v;
    }
    case DT_INT: {
      auto* v = new variable_addin<int, MetaData_none>(owner);
      v->setValueQuiet(string_to_int(value, 10));
      return v;
    }
    default: return nullptr;
  }
}

generic_control* make_gui_control(int32_t datatype, has_features* owner) {
  switch (datatype) {
    case DT_ENUM: return new control_addin<short, MetaData_enum>(owner);
    case DT_STRING: return new control_addin<CString, MetaData_filename>(owner);
    case DT_BOOL: return new control_addin<bool, MetaData_none>(owner);
    case DT_FLOAT: return new control_addin<float, MetaData_ranged<float>>(owner);
    case DT_INT: return new control_addin<int, MetaData_none>(owner);
    default: return nullptr;
  }
}

bool set_gui_variable_from_text(generic_feature* variable, int32_t datatype, const CString& text) {
  switch (datatype) {
    case DT_ENUM:
      if (auto* v = dynamic_cast<EnumVariable*>(variable)) return v->setValue(to_short(text)), true;
      return false;
    case DT_STRING:
      if (auto* v = dynamic_cast<TextVariable*>(variable)) return v->setValue(text), true;
      return false;
    case DT_BOOL:
      if (auto* v = dynamic_cast<BoolVariable*>(variable))
        return v->setValue(string_to_int(text, 10) != 0), true;
      return false;
    case DT_VOLTS:
    case DT_FLOAT:
      if (auto* v = dynamic_cast<FloatVariable*>(variable))
        return v->setValue(string_to_float(text)), true;
      return false;
    case DT_INT:
      if (auto* v = dynamic_cast<IntVariable*>(variable))
        return v->setValue(string_to_int(text, 10)), true;
      return false;
    default: return false;
  }
}

bool gui_variable_text(generic_feature* variable, int32_t datatype, CString& text) {
  switch (datatype) {
    case DT_ENUM:
      if (auto* v = dynamic_cast<EnumVariable*>(variable))
        return text = int_to_string(v->getValue()), true;
      return false;
    case DT_STRING:
      if (auto* v = dynamic_cast<TextVariable*>(variable)) return text = v->getValue(), true;
      return false;
    case DT_BOOL:
      if (auto* v = dynamic_cast<BoolVariable*>(variable))
        return text = int_to_string(v->getValue() ? 1 : 0), true;
      return false;
    case DT_FLOAT:
      if (auto* v = dynamic_cast<FloatVariable*>(variable))
        return text = float_to_string(v->getValue(), -1), true;
      return false;
    case DT_INT:
      if (auto* v = dynamic_cast<IntVariable*>(variable))
        return text = int_to_string(v->getValue()), true;
      return false;
    default: return false;
  }
}

void apply_default_to_panel(IPlug* pin) {
  if (!pin || !pin->isGuiPlug()) return;
  const CString text = pin->getDefault();
  if (pin->isSdk2Plug()) {
    if (generic_feature* variable = pin->getGuiVariable()) {
      set_gui_variable_from_text(variable, pin->getDatatype(), text);
      return;
    }
  }
  IPlugOwner* owner = pin->getOwner();
  IDocument* doc = owner ? owner->asDocOb()->GetDocument() : nullptr;
  if (!doc) return;
  const PinDefaultNotice notice{owner->asDocOb()->getHandle(), pin->getPlugId(), text};
  doc->OnDocObNotify(owner->asDocOb(), kPinDefaultNotice, &notice);
}
