#include "engine/pin_value.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/blob.h"
#include "core/conversion.h"
#include "engine/uplug.h"

namespace {

// One datatype's value type and its layouts. `Event` and `Patch` are the types whose bytes the
// two layouts hold (void: the value's own bytes, of its own size).
template <PlugDatatype D>
struct pin_traits;
template <>
struct pin_traits<DT_ENUM> {
  using Value = int16_t;
  using Event = int32_t;
  using Patch = int32_t;
};
template <>
struct pin_traits<DT_BOOL> {
  using Value = bool;
  using Event = int32_t;
  using Patch = uint8_t;
};
template <>
struct pin_traits<DT_FLOAT> {
  using Value = float;
  using Event = float;
  using Patch = float;
};
template <>
struct pin_traits<DT_INT> {
  using Value = int32_t;
  using Event = int32_t;
  using Patch = int32_t;
};
template <>
struct pin_traits<DT_DOUBLE> {
  using Value = double;
  using Event = double;
  using Patch = float;
};

template <typename To, typename From>
To convert(From v) {
  if constexpr (std::is_same_v<To, bool>) {
    return v != 0;
  } else {
    return static_cast<To>(v);
  }
}

template <PlugDatatype D>
PinBytes scalar_bytes(const void* value, PinLayout layout) {
  using T = pin_traits<D>;
  const auto v = *static_cast<const typename T::Value*>(value);
  PinBytes b;
  b.inside = true;
  if (layout == PinLayout::event) {
    const auto e = convert<typename T::Event>(v);
    std::memcpy(b.scalar, &e, sizeof e);
    b.size = sizeof e;
  } else {
    const auto p = convert<typename T::Patch>(v);
    std::memcpy(b.scalar, &p, sizeof p);
    b.size = sizeof p;
  }
  return b;
}

// Reads the bytes of whichever layout has `size` (the larger first when both could).
template <PlugDatatype D>
bool scalar_store(void* value, const void* data, int32_t size) {
  using T = pin_traits<D>;
  auto& v = *static_cast<typename T::Value*>(value);
  using Wide = std::conditional_t<(sizeof(typename T::Event) >= sizeof(typename T::Patch)),
                                  typename T::Event, typename T::Patch>;
  using Narrow = std::conditional_t<(sizeof(typename T::Event) >= sizeof(typename T::Patch)),
                                    typename T::Patch, typename T::Event>;
  if (size >= static_cast<int32_t>(sizeof(Wide))) {
    Wide w;
    std::memcpy(&w, data, sizeof w);
    v = convert<typename T::Value>(w);
    return true;
  }
  if (size >= static_cast<int32_t>(sizeof(Narrow))) {
    Narrow n;
    std::memcpy(&n, data, sizeof n);
    v = convert<typename T::Value>(n);
    return true;
  }
  return false;
}

template <PlugDatatype D>
int32_t scalar_size(PinLayout layout) {
  using T = pin_traits<D>;
  return layout == PinLayout::event ? sizeof(typename T::Event) : sizeof(typename T::Patch);
}

}  // namespace

int32_t pin_value_size(PlugDatatype datatype, PinLayout layout) {
  switch (datatype) {
    case DT_ENUM: return scalar_size<DT_ENUM>(layout);
    case DT_BOOL: return scalar_size<DT_BOOL>(layout);
    case DT_FLOAT: return scalar_size<DT_FLOAT>(layout);
    case DT_INT: return scalar_size<DT_INT>(layout);
    case DT_DOUBLE: return scalar_size<DT_DOUBLE>(layout);
    case DT_STRING:
    case DT_BLOB: return -1;
    default: return 0;
  }
}

PinBytes pin_value_bytes(PlugDatatype datatype, const void* value, PinLayout layout) {
  if (!value) return {};
  switch (datatype) {
    case DT_ENUM: return scalar_bytes<DT_ENUM>(value, layout);
    case DT_BOOL: return scalar_bytes<DT_BOOL>(value, layout);
    case DT_FLOAT: return scalar_bytes<DT_FLOAT>(value, layout);
    case DT_INT: return scalar_bytes<DT_INT>(value, layout);
    case DT_DOUBLE: return scalar_bytes<DT_DOUBLE>(value, layout);
    case DT_STRING: {
      const auto& s = *static_cast<const CString*>(value);
      PinBytes b;
      b.external = s.data();
      b.size = static_cast<int32_t>(s.size() * 2);
      return b;
    }
    case DT_BLOB: {
      const auto& blob = *static_cast<const MpBlob*>(value);
      PinBytes b;
      b.external = blob.getData();
      b.size = blob.getSize();
      return b;
    }
    default: return {};
  }
}

bool pin_value_store(PlugDatatype datatype, void* value, const void* data, int32_t size) {
  if (!value) return false;
  if (size < 0) size = 0;
  switch (datatype) {
    case DT_ENUM: return scalar_store<DT_ENUM>(value, data, size);
    case DT_BOOL: {
      // Any width: a byte of the patch layout or the event's 32-bit integer.
      bool any = false;
      const auto* bytes = static_cast<const uint8_t*>(data);
      for (int32_t i = 0; i < std::min<int32_t>(size, 4); ++i) any = any || bytes[i] != 0;
      if (size < 1) return false;
      *static_cast<bool*>(value) = any;
      return true;
    }
    case DT_FLOAT: return scalar_store<DT_FLOAT>(value, data, size);
    case DT_INT: return scalar_store<DT_INT>(value, data, size);
    case DT_DOUBLE: return scalar_store<DT_DOUBLE>(value, data, size);
    case DT_STRING: {
      // assign() keeps the storage while the text fits its capacity.
      auto& s = *static_cast<CString*>(value);
      s.assign(static_cast<const char16_t*>(data), static_cast<size_t>(size / 2));
      return true;
    }
    case DT_BLOB: static_cast<MpBlob*>(value)->setData(size, data); return true;
    default: return false;
  }
}

PinBytes pin_value_patch_to_event(PlugDatatype datatype, const void* data, int32_t size) {
  switch (datatype) {
    case DT_BOOL:
    case DT_DOUBLE: {
      alignas(8) uint8_t value[8] = {};
      if (!pin_value_store(datatype, value, data, size)) return {};
      return pin_value_bytes(datatype, value, PinLayout::event);
    }
    default: {
      PinBytes b;
      b.external = data;
      b.size = size;
      return b;
    }
  }
}

std::vector<uint8_t> patch_value_from_text(PlugDatatype datatype, CStringView text,
                                           bool& convertible) {
  convertible = true;
  auto bytes_of = [](const auto& v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(p, p + sizeof v);
  };
  switch (datatype) {
    case DT_ENUM:
    case DT_INT: return bytes_of(string_to_int(text));
    case DT_STRING: {
      const auto* p = reinterpret_cast<const uint8_t*>(text.data());
      return std::vector<uint8_t>(p, p + text.size() * 2);
    }
    case DT_FLOAT:
    case DT_DOUBLE: return bytes_of(static_cast<float>(string_to_double(text)));
    default: convertible = false; return {};
  }
}

void pin_value_reserve(UPlug* plug, int32_t bytes) {
  if (!plug || !plug->value || bytes <= 0) return;
  if (plug->datatype == DT_STRING) {
    auto& s = plug->valueAs<CString>();
    if (s.capacity() * 2 < static_cast<size_t>(bytes)) s.reserve(static_cast<size_t>(bytes) / 2);
  } else if (plug->datatype == DT_BLOB) {
    plug->valueAs<MpBlob>().reserve(bytes);
  }
}
