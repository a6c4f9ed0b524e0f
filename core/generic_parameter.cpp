/*
 * Supplies the default conversions between a parameter's value text and its normalised and display
 * forms. They switch on the datatype and reach the value through the holder's getValueText,
 * setValueText and getEnumList, so nothing is stored here. An enumeration is kept as its entry's
 * value, but a normalised position selects the entry by its index in the list.
 */
#include "core/generic_parameter.h"

#include <cmath>

#include "core/conversion.h"
#include "core/plug_types.h"

namespace {

// Truncates toward zero; values beyond the int32 range (and NaN) give an index no list has.
int32_t truncate_index(float f) {
  // Negated so that NaN, which fails every comparison, also gives -1.
  if (!(f > -1.0f)) return -1;
  if (f >= 2147483520.0f) return INT32_MAX;
  return static_cast<int32_t>(f);
}

}  // namespace

generic_parameter::~generic_parameter() { notifyDestroying(); }

float generic_parameter::getNormalised() {
  switch (getDatatype()) {
    case DT_ENUM:
      return enum_list_value_to_normalised(getEnumList(), string_to_int(getValueText(), 10));
    // Scales 0 to 10 down to 0 to 1: "5" gives 0.5.
    case DT_DOUBLE: return static_cast<float>(string_to_double(getValueText())) * 0.1f;
    case DT_BOOL: return getValueText() == u"1" ? 1.0f : 0.0f;
    default: return 0.0f;
  }
}

void generic_parameter::setNormalised(float x) {
  switch (getDatatype()) {
    case DT_ENUM: {
      it_enum_list it(getEnumList());
      const float n = static_cast<float>(it.count());
      // With 4 entries, x = 1 gives floor(3.99999) = 3, the last index. A slightly negative x
      // floors to -1, where truncation alone would give 0.
      const int32_t index = truncate_index(std::floor((n - 0.00001f) * x));
      if (it.findIndex(index)) setValueText(int_to_string(it.currentItem()->value));
      break;
    }
    case DT_BOOL: setValueText(x > 0.5f ? u"1" : u"0"); break;
    default: break;
  }
}

CString generic_parameter::textOfNormalised(float x) {
  switch (getDatatype()) {
    case DT_ENUM: {
      it_enum_list it(getEnumList());
      const int32_t n = it.count();
      int32_t index = truncate_index(x * static_cast<float>(n));
      // With 4 entries, x = 1 gives 4, which is cut to 3.
      if (index > n - 1) index = n - 1;
      return it.findIndex(index) ? it.currentItem()->name : CString();
    }
    case DT_BOOL: return x > 0.5f ? u"true" : u"false";
    default: return getValueText();
  }
}

CString generic_parameter::getDisplayText() {
  switch (getDatatype()) {
    case DT_ENUM: return enum_list_entry_text(getEnumList(), string_to_int(getValueText(), 10));
    case DT_BOOL: return getValueText() == u"1" ? u"true" : u"false";
    default: return getValueText();
  }
}

int32_t generic_parameter::getEnumMinimum() { return enum_list_first_value(getEnumList()); }
int32_t generic_parameter::getEnumMaximum() { return enum_list_last_value(getEnumList()); }
