#pragma once
// The one mapping between the C++ types that hold pin values and the pin datatypes, for the
// engine's pins and plugs, the patch memory and the panel side's GUI pins, and a visitor over a
// datatype: code that does the same for every datatype, only with its type, writes it once.

#include <cstdint>

#include "core/blob.h"
#include "core/plug_types.h"
#include "platform/text.h"

// The datatype of a value held as T.
template <PlugDatatype D>
struct datatype_is {
  static constexpr PlugDatatype value = D;
};
template <class T>
struct value_datatype;
template <>
struct value_datatype<int16_t> : datatype_is<DT_ENUM> {};
template <>
struct value_datatype<int32_t> : datatype_is<DT_INT> {};
template <>
struct value_datatype<bool> : datatype_is<DT_BOOL> {};
template <>
struct value_datatype<float> : datatype_is<DT_FLOAT> {};
template <>
struct value_datatype<double> : datatype_is<DT_DOUBLE> {};
template <>
struct value_datatype<CString> : datatype_is<DT_STRING> {};
template <>
struct value_datatype<MpBlob> : datatype_is<DT_BLOB> {};
template <class T>
inline constexpr PlugDatatype value_datatype_v = value_datatype<T>::value;

template <class T>
struct type_tag {
  using type = T;
};

// Calls `f(type_tag<T>{})` with the type T that holds a value of `datatype` (int16_t, int32_t,
// bool, float, double, CString or MpBlob) and answers what it answers; a datatype that holds no
// single value (audio, MIDI) or is unknown calls `f(type_tag<void>{})`.
template <class F>
decltype(auto) visit_datatype(int32_t datatype, F&& f) {
  switch (datatype) {
    case DT_ENUM: return f(type_tag<int16_t>{});
    case DT_INT: return f(type_tag<int32_t>{});
    case DT_BOOL: return f(type_tag<bool>{});
    case DT_FLOAT: return f(type_tag<float>{});
    case DT_DOUBLE: return f(type_tag<double>{});
    case DT_STRING: return f(type_tag<CString>{});
    case DT_BLOB: return f(type_tag<MpBlob>{});
    default: return f(type_tag<void>{});
  }
}

// A datatype whose value is a number shown with decimals.
inline bool is_decimal_datatype(int32_t datatype) {
  return datatype == DT_FLOAT || datatype == DT_DOUBLE;
}
