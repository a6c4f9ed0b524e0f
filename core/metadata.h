#pragma once
// Metadata that a bound value carries beside it: none, a float or integer range, an
// enumeration list, or a file extension. A variable derives from its policy, so the policy's
// onMetaDataChanged hook is the variable's: any change of the metadata refreshes its controls.
// GUI thread only.

#include <cstdint>
#include <type_traits>

#include "core/enum_list.h"
#include "core/pin_datatype.h"
#include "core/plug_types.h"
#include "platform/text.h"

class MetaData_none {
 public:
  virtual ~MetaData_none() = default;
  virtual void onMetaDataChanged() {}
  // No field: writes 0 and answers -1.
  virtual int32_t getFieldDatatype(int32_t field, int32_t* datatype) const {
    *datatype = 0;
    return -1;
  }
  void getField(int32_t, const void**, int32_t*) const {}
  void setField(int32_t, const void*, int32_t) {}
};

template <class T>
class MetaData_ranged {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, int>, "float or int ranges");

 public:
  virtual ~MetaData_ranged() = default;
  virtual void onMetaDataChanged() {}
  virtual int32_t getFieldDatatype(int32_t, int32_t* datatype) const {
    *datatype = std::is_same_v<T, float> ? DT_FLOAT : DT_INT;
    return 0;
  }

  T maximum = 10;
  T minimum = 0;
};

class MetaData_enum {
 public:
  virtual ~MetaData_enum() = default;
  virtual CString getEnumList() const { return list_; }
  virtual CString getEnumListText() const { return list_; }
  // Stores a different list and reports the change; an equal text changes nothing.
  virtual void setEnumList(const CString& list) {
    if (list == list_) return;
    list_ = list;
    onMetaDataChanged();
  }
  virtual void onMetaDataChanged() {}
  virtual int32_t getFieldDatatype(int32_t field, int32_t* datatype) const {
    if (field != FT_ENUM_LIST) return -1;
    *datatype = DT_STRING;
    return 0;
  }

  void setEnumListText(const CString& list) { setEnumList(list); }
  void setEnumListChars(const char16_t* chars) { setEnumList(chars ? CString(chars) : CString()); }
  // Field FT_ENUM_LIST: the list's characters (no terminator) and their size in bytes; valid
  // until the list changes. Other codes leave the outputs alone.
  void getField(int32_t field, const void** data, int32_t* size) const {
    if (field != FT_ENUM_LIST) return;
    *data = list_.data();
    *size = static_cast<int32_t>(list_.size() * sizeof(char16_t));
  }
  void setField(int32_t field, const char16_t* chars, int32_t count) {
    if (field != FT_ENUM_LIST) return;
    setEnumList(count > 0 && chars ? CString(chars, static_cast<size_t>(count)) : CString());
  }

  // Position of the entry with that value over count - 1; 0 with fewer than 2 entries or none.
  float valueToNormalised(int32_t value) const {
    return enum_list_value_to_normalised(list_, value);
  }
  // Entry at count * x truncated, limited to the last; 0 for an empty list.
  bool valueOfNormalised(float x, int32_t* value) const {
    *value = enum_list_value_of_normalised(list_, x);
    return true;
  }
  int32_t firstValue() const { return enum_list_first_value(list_); }
  int32_t lastValue() const { return enum_list_last_value(list_); }

 private:
  CString list_;
};

class MetaData_filename {
 public:
  virtual ~MetaData_filename() = default;
  virtual CString getFileExtension() const { return extension_; }
  virtual void onMetaDataChanged() {}
  virtual int32_t getFieldDatatype(int32_t, int32_t* datatype) const {
    *datatype = DT_STRING;
    return 0;
  }

  // Always reports a change, even for the same text.
  void setFileExtension(const CString& extension) {
    extension_ = extension;
    onMetaDataChanged();
  }
  void getField(int32_t field, const void** data, int32_t* size) const {
    if (field != FT_FILE_EXTENSION) return;
    *data = extension_.data();
    *size = static_cast<int32_t>(extension_.size() * sizeof(char16_t));
  }
  void setField(int32_t field, const char16_t* chars, int32_t count) {
    if (field != FT_FILE_EXTENSION) return;
    setFileExtension(count > 0 && chars ? CString(chars, static_cast<size_t>(count)) : CString());
  }

 private:
  CString extension_;
};

inline float bool_to_normalised(bool b) { return b ? 1.0f : 0.0f; }

// The metadata a GUI value of type T carries: an enumeration list for a list choice, a file
// extension for text, a range for a float.
template <class T>
struct gui_metadata {
  using type = MetaData_none;
};
template <>
struct gui_metadata<short> {
  using type = MetaData_enum;
};
template <>
struct gui_metadata<CString> {
  using type = MetaData_filename;
};
template <>
struct gui_metadata<float> {
  using type = MetaData_ranged<float>;
};
template <class T>
using gui_metadata_t = typename gui_metadata<T>::type;

// Calls `f(type_tag<T>{})` with the value type of a datatype the panel side binds (list choice,
// text, boolean, float, integer); `f(type_tag<void>{})` for any other.
template <class F>
decltype(auto) visit_gui_datatype(int32_t datatype, F&& f) {
  return visit_datatype(datatype, [&f](auto tag) -> decltype(auto) {
    using T = typename decltype(tag)::type;
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, MpBlob>) {
      return f(type_tag<void>{});
    } else {
      return f(tag);
    }
  });
}
