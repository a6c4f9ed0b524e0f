/*
 * Converts between pin text and typed panel values, and creates the variables and controls that
 * carry them. A runtime datatype goes to visit_gui_datatype, which calls back with a tag holding
 * the matching C++ type; a void type makes the functions here answer null or false. Storing and
 * reading text go through the same cast, so a variable is touched only when its value type fits
 * the datatype. A pin's default takes this path when the pin has a variable, and otherwise goes to
 * the document as a notice.
 */
#include "core/gui_pin_values.h"

#include <type_traits>

#include "core/conversion.h"
#include "core/doc_ob.h"
#include "core/plug.h"
#include "core/value_binding.h"

namespace {

// A GUI value of type T from its text, and its text.
template <class T>
T value_from_text(const CString& text) {
  if constexpr (std::is_same_v<T, CString>) {
    return text;
  } else if constexpr (std::is_same_v<T, bool>) {
    // Any non-zero number counts as true, so "2" is stored as true and value_text gives it back as
    // "1".
    return string_to_int(text, 10) != 0;
  } else if constexpr (std::is_same_v<T, float>) {
    return string_to_float(text);
  } else {
    // The remaining types are integers; for short the cast narrows, so a converted 65537 would be
    // stored as 1.
    return static_cast<T>(string_to_int(text, 10));
  }
}

template <class T>
CString value_text(const T& value) {
  if constexpr (std::is_same_v<T, CString>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return int_to_string(value ? 1 : 0);
  } else if constexpr (std::is_same_v<T, float>) {
    return float_to_string(value, -1);
  } else {
    return int_to_string(value);
  }
}

template <class T>
using gui_variable = variable_base<T, gui_metadata_t<T>>;

}  // namespace

generic_feature* make_gui_variable(int32_t datatype, has_features* owner, const CString& value,
                                   const CString& enumList, const CString& fileExtension) {
  return visit_gui_datatype(datatype, [&](auto tag) -> generic_feature* {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_void_v<T>) {
      return nullptr;
    } else {
      auto* v = new variable_addin<T, gui_metadata_t<T>>(owner);
      // Only short takes the list and only CString the extension; for other types both arguments
      // go unused. Either one is in place before the first value is stored.
      if constexpr (std::is_same_v<T, short>) v->setEnumList(enumList);
      if constexpr (std::is_same_v<T, CString>) v->setFileExtension(fileExtension);
      v->setValueQuiet(value_from_text<T>(value));
      return v;
    }
  });
}

generic_control* make_gui_control(int32_t datatype, has_features* owner) {
  return visit_gui_datatype(datatype, [owner](auto tag) -> generic_control* {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_void_v<T>) {
      return nullptr;
    } else {
      return new control_addin<T, gui_metadata_t<T>>(owner);
    }
  });
}

bool set_gui_variable_from_text(generic_feature* variable, int32_t datatype, const CString& text) {
  // An audio pin's panel side is a float.
  return visit_gui_datatype(datatype == DT_VOLTS ? DT_FLOAT : datatype, [&](auto tag) -> bool {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_void_v<T>) {
      return false;
    } else {
      // The cast gives null for a null variable as well as for one of another type; the text is
      // then not converted and nothing changes.
      auto* v = dynamic_cast<gui_variable<T>*>(variable);
      if (v) v->setValue(value_from_text<T>(text));
      return v != nullptr;
    }
  });
}

bool gui_variable_text(generic_feature* variable, int32_t datatype, CString& text) {
  return visit_gui_datatype(datatype, [&](auto tag) -> bool {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_void_v<T>) {
      return false;
    } else {
      auto* v = dynamic_cast<gui_variable<T>*>(variable);
      // On failure the caller's text keeps its old content, so the result must be checked before
      // using it.
      if (v) text = value_text<T>(v->getValue());
      return v != nullptr;
    }
  });
}

void apply_default_to_panel(IPlug* pin) {
  if (!pin || !pin->isGuiPlug()) return;
  const CString text = pin->getDefault();
  if (pin->isSdk2Plug()) {
    if (generic_feature* variable = pin->getGuiVariable()) {
      set_gui_variable_from_text(variable, pin->getDatatype(), text);
      // Once a variable exists the document is not notified, even if the text could not be stored.
      return;
    }
  }
  IPlugOwner* owner = pin->getOwner();
  IDocument* doc = owner ? owner->asDocOb()->GetDocument() : nullptr;
  if (!doc) return;
  // The notice lives on this stack frame, so a receiver must copy what it needs before returning.
  const PinDefaultNotice notice{owner->asDocOb()->getHandle(), pin->getPlugId(), text};
  doc->OnDocObNotify(owner->asDocOb(), DN_PIN_DEFAULT_CHANGED, &notice);
}
