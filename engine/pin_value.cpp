/*
 * Converts pin values between their in-memory type and two byte layouts, one for events and one
 * for patch memory. visit_datatype turns the datatype known at run time into a C++ type, and
 * pin_layouts then picks the width for each layout. Scalars are copied into the PinBytes result
 * itself, while text and blobs are only pointed at, so those results last no longer than the value
 * they came from.
 */
#include "engine/pin_value.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/blob.h"
#include "core/conversion.h"
#include "core/pin_datatype.h"
#include "engine/uplug.h"

namespace {

// The types whose bytes the two layouts hold for a value held as V: its own, except that
// enumerations and booleans travel in events as 32-bit integers, booleans are one byte in patch
// memory and doubles four-byte floats there.
template <typename V>
struct pin_layouts {
  using Value = V;
  using Event = V;
  using Patch = V;
};
template <>
struct pin_layouts<int16_t> {
  using Value = int16_t;
  using Event = int32_t;
  using Patch = int32_t;
};
template <>
struct pin_layouts<bool> {
  using Value = bool;
  using Event = int32_t;
  using Patch = uint8_t;
};
// The patch side keeps float precision only: 0.1 stored there comes back as about 0.1000000015.
template <>
struct pin_layouts<double> {
  using Value = double;
  using Event = double;
  using Patch = float;
};

// Text and blobs have no fixed size; audio and MIDI hold no value.
template <typename V>
inline constexpr bool kScalar =
    !std::is_void_v<V> && !std::is_same_v<V, CString> && !std::is_same_v<V, MpBlob>;

template <typename To, typename From>
To convert(From v) {
  if constexpr (std::is_same_v<To, bool>) {
    return v != 0;
  } else {
    return static_cast<To>(v);
  }
}

template <typename V>
PinBytes scalar_bytes(const void* value, PinLayout layout) {
  using T = pin_layouts<V>;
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
template <typename V>
bool scalar_store(void* value, const void* data, int32_t size) {
  using T = pin_layouts<V>;
  auto& v = *static_cast<typename T::Value*>(value);
  using Wide = std::conditional_t<(sizeof(typename T::Event) >= sizeof(typename T::Patch)),
                                  typename T::Event, typename T::Patch>;
  using Narrow = std::conditional_t<(sizeof(typename T::Event) >= sizeof(typename T::Patch)),
                                    typename T::Patch, typename T::Event>;
  // Size alone tells the layout. For a double, 8 bytes or more read as a double, 4 to 7 as a
  // float, and fewer fail with the value untouched; an enumeration needs 4 bytes although it is
  // held in 2. memcpy spares the data from having to be aligned.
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

template <typename V>
int32_t scalar_size(PinLayout layout) {
  using T = pin_layouts<V>;
  return layout == PinLayout::event ? sizeof(typename T::Event) : sizeof(typename T::Patch);
}

}  // namespace

int32_t pin_value_size(PlugDatatype datatype, PinLayout layout) {
  return visit_datatype(datatype, [layout](auto tag) -> int32_t {
    using V = typename decltype(tag)::type;
    if constexpr (kScalar<V>) return scalar_size<V>(layout);
    // -1 marks a size that varies with the content, unlike the 0 for datatypes without a value.
    if constexpr (std::is_same_v<V, CString> || std::is_same_v<V, MpBlob>) return -1;
    return 0;
  });
}

PinBytes pin_value_bytes(PlugDatatype datatype, const void* value, PinLayout layout) {
  if (!value) return {};
  return visit_datatype(datatype, [value, layout](auto tag) -> PinBytes {
    using V = typename decltype(tag)::type;
    if constexpr (kScalar<V>) return scalar_bytes<V>(value, layout);
    PinBytes b;
    if constexpr (std::is_same_v<V, CString>) {
      const auto& s = *static_cast<const CString*>(value);
      b.external = s.data();
      // Sizes count bytes, two per character, without a terminator.
      b.size = static_cast<int32_t>(s.size() * 2);
    } else if constexpr (std::is_same_v<V, MpBlob>) {
      const auto& blob = *static_cast<const MpBlob*>(value);
      b.external = blob.getData();
      b.size = blob.getSize();
    }
    return b;
  });
}

bool pin_value_store(PlugDatatype datatype, void* value, const void* data, int32_t size) {
  if (!value) return false;
  if (size < 0) size = 0;
  return visit_datatype(datatype, [value, data, size](auto tag) -> bool {
    using V = typename decltype(tag)::type;
    if constexpr (std::is_same_v<V, bool>) {
      // Any width: a byte of the patch layout or the event's 32-bit integer.
      bool any = false;
      const auto* bytes = static_cast<const uint8_t*>(data);
      // Looks at up to 4 bytes, so the integer 256, whose lowest byte is 0, still reads as true.
      // With size 0 the value keeps its old state.
      for (int32_t i = 0; i < std::min<int32_t>(size, 4); ++i) any = any || bytes[i] != 0;
      if (size < 1) return false;
      *static_cast<bool*>(value) = any;
      return true;
    } else if constexpr (kScalar<V>) {
      return scalar_store<V>(value, data, size);
    } else if constexpr (std::is_same_v<V, CString>) {
      // assign() keeps the storage while the text fits its capacity.
      auto& s = *static_cast<CString*>(value);
      // An odd last byte is dropped: 5 bytes give 2 characters.
      s.assign(static_cast<const char16_t*>(data), static_cast<size_t>(size / 2));
      return true;
    } else if constexpr (std::is_same_v<V, MpBlob>) {
      static_cast<MpBlob*>(value)->setData(size, data);
      return true;
    } else {
      return false;
    }
  });
}

// Booleans and doubles differ in width between the layouts, so they go through a temporary value:
// the patch byte 1 becomes a bool, then a 4-byte integer 1. That result holds its own copy and
// outlives the temporary. Other datatypes come back as a pointer to the caller's data, which must
// outlive the result.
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

// Builds the bytes in the patch layout, so a double is written as a 4-byte float. An empty vector
// can also be valid empty text, so convertible is what tells failure apart; booleans and blobs end
// up there.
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

// Grows the storage ahead of time so that a later pin_value_store() of text up to this size can
// assign in place. Capacity is compared in bytes, two per character: a request for 100 bytes
// reserves 50 characters. Scalars need nothing.
void pin_value_reserve(UPlug* plug, int32_t bytes) {
  if (!plug || !plug->value || bytes <= 0) return;
  if (plug->datatype == DT_STRING) {
    auto& s = plug->valueAs<CString>();
    if (s.capacity() * 2 < static_cast<size_t>(bytes)) s.reserve(static_cast<size_t>(bytes) / 2);
  } else if (plug->datatype == DT_BLOB) {
    plug->valueAs<MpBlob>().reserve(bytes);
  }
}
