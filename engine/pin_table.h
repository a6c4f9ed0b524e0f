#pragma once
// A module type's pins, declared once: one table indexed by the module's pin enum. Each entry
// names the pin, its direction, datatype, default, range or list text, flags, help text and the
// module member that holds its value (or receives its sample buffer). The registry's pin list,
// the plug indices and the plugs an object gets all come from the table, so enum, listing order
// and plug index cannot drift apart.
//
//   enum Pin : int32_t { PN_IN, PN_OUT, PN_GAIN, PN_COUNT };
//   static const PinTable<PN_COUNT> kPins;             // in the class
//   PinList pinList() const override { return kPins; }
//
//   const PinTable<ug_gain::PN_COUNT> ug_gain::kPins = pin_table<ug_gain::PN_COUNT>({
//       pin<&ug_gain::in_>(PN_IN, u"In", DR_IN),
//       pin<&ug_gain::out_>(PN_OUT, u"Out", DR_OUT),
//       pin<&ug_gain::gain_>(PN_GAIN, u"Gain", DR_IN, u"1"),
//   });
//
// The datatype follows the member's type: float* an audio pin (DT_VOLTS, the member receives
// the sample buffer), float DT_FLOAT, int16_t DT_ENUM, int32_t DT_INT, bool DT_BOOL, double
// DT_DOUBLE, CString DT_STRING, MpBlob DT_BLOB, midi_input and midi_output DT_MIDI. Tables are
// checked while compiling: one entry per enum value, in enum order. Pins that make no plug
// (panel-only pins, spare and auto-duplicate pins) come after every pin that makes one, so a
// pin's enum value is its plug index.
//
// A derived module type continues its base's enum and table:
//   enum Pin : int32_t { PN_BEND = ug_notesource::PN_COUNT, ..., PN_COUNT };
//   ... = pin_table<ug_midi_to_cv::PN_COUNT>(ug_notesource::kPins, {...});
// (the base's table is then defined constexpr in the base's header).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "core/blob.h"
#include "core/pin_datatype.h"
#include "core/plug_types.h"
#include "platform/text.h"

class ug_base;
class UPlug;

// Module member types bound to MIDI pins.
using midi_input = uint8_t;
using midi_output = UPlug*;

// The address of the pin's member in a module object.
using PinMemberFn = void* (*)(ug_base* module);

// Pointers first, then the 32-bit fields: no padding (64 bytes a pin rather than 72). The tables
// hold relocated pointers, so the loader writes every page of them when the library loads.
struct PinSpec {
  const char16_t* name = u"";
  const char16_t* defaultValue = u"";
  const char16_t* extra = u"";  // range, enumeration list or file extension
  const char16_t* help = u"";
  PinMemberFn member = nullptr;  // null: a pin without a member (spare and panel-only pins)
  int32_t id = -1;               // the pin enum value; must equal the entry's place in the table
  PlugDirection direction = DR_IN;
  PlugDatatype datatype = DT_ENUM;
  int32_t flags = 0;
  int32_t parameterId = -1;  // the parameter of a parameter-bound pin, -1 none

  // The same pin bound to parameter `id` of the module type.
  consteval PinSpec parameter(int32_t id) const {
    PinSpec p = *this;
    p.parameterId = id;
    return p;
  }
  // An audio-side object makes no plug for it: panel-only pins, spare and auto-duplicate pins.
  constexpr bool makesNoPlug() const {
    const bool panelOnly = (flags & PF_GUI) && !(flags & PF_PARAMETER_REVERSED);
    return panelOnly || (flags & (PF_SPARE_0x40 | PF_AUTO_DUPLICATE));
  }
};

template <size_t N>
using PinTable = std::array<PinSpec, N>;
using PinList = std::span<const PinSpec>;

namespace tw_detail {

template <typename T>
struct pin_member;
template <typename C, typename T>
struct pin_member<T C::*> {
  using owner = C;
  using type = T;
};

// Datatype of a member type: a value's (core/pin_datatype.h), or audio and MIDI; text and blob
// pins and MIDI outputs default to empty text, the others to "0".
template <typename T>
constexpr PlugDatatype member_datatype() {
  if constexpr (std::is_same_v<T, float*>) {
    return DT_VOLTS;
  } else if constexpr (std::is_same_v<T, midi_input> || std::is_same_v<T, midi_output>) {
    return DT_MIDI;
  } else {
    return value_datatype_v<T>;
  }
}
template <typename T>
struct pin_type {
  static constexpr PlugDatatype datatype = member_datatype<T>();
};

// GCC gives these instantiations (and ug_base's process and callback thunks) program-wide weak
// linkage even for a class in an anonymous namespace: two such classes of the same name in
// different files share one instantiation, so they must be named apart.
template <auto Member>
void* member_address(ug_base* module) {
  using C = typename pin_member<decltype(Member)>::owner;
  return &(static_cast<C*>(module)->*Member);
}

template <auto Array, size_t Index>
void* element_address(ug_base* module) {
  using C = typename pin_member<decltype(Array)>::owner;
  return &(static_cast<C*>(module)->*Array)[Index];
}

template <typename T>
consteval const char16_t* default_text(const char16_t* given) {
  if (given) return given;
  constexpr PlugDatatype d = pin_type<T>::datatype;
  if (d == DT_STRING || d == DT_BLOB || std::is_same_v<T, midi_output>) return u"";
  return u"0";
}

consteval void check_pin_order(const PinSpec* pins, size_t n) {
  bool plugless = false;
  for (size_t i = 0; i < n; ++i) {
    if (pins[i].id != static_cast<int32_t>(i)) throw "pin table entries must follow the pin enum";
    if (pins[i].makesNoPlug()) {
      plugless = true;
    } else if (plugless) {
      throw "a pin that makes a plug follows one that makes none: plug indices would shift";
    }
  }
}

}  // namespace tw_detail

// A pin bound to a module member; the datatype follows the member's type. Without a default
// text, text, blob and MIDI output pins default to empty text, the others to "0".
template <auto Member>
consteval PinSpec pin(int32_t id, const char16_t* name, PlugDirection direction,
                      const char16_t* defaultValue = nullptr, const char16_t* extra = u"",
                      int32_t flags = 0, const char16_t* help = u"") {
  using T = typename tw_detail::pin_member<decltype(Member)>::type;
  return {.name = name,
          .defaultValue = tw_detail::default_text<T>(defaultValue),
          .extra = extra,
          .help = help,
          .member = &tw_detail::member_address<Member>,
          .id = id,
          .direction = direction,
          .datatype = tw_detail::pin_type<T>::datatype,
          .flags = flags};
}

// A pin bound to element `Index` of a member array.
template <auto Array, size_t Index>
consteval PinSpec pin_element(int32_t id, const char16_t* name, PlugDirection direction,
                              const char16_t* defaultValue = nullptr, const char16_t* extra = u"",
                              int32_t flags = 0, const char16_t* help = u"") {
  using A = typename tw_detail::pin_member<decltype(Array)>::type;
  using T = std::remove_cvref_t<decltype(std::declval<A&>()[0])>;
  return {.name = name,
          .defaultValue = tw_detail::default_text<T>(defaultValue),
          .extra = extra,
          .help = help,
          .member = &tw_detail::element_address<Array, Index>,
          .id = id,
          .direction = direction,
          .datatype = tw_detail::pin_type<T>::datatype,
          .flags = flags};
}

// A pin without a member (its plug keeps its value in storage of its own, or it makes none).
consteval PinSpec unbound_pin(int32_t id, PlugDatatype datatype, const char16_t* name,
                              PlugDirection direction, const char16_t* defaultValue = u"",
                              const char16_t* extra = u"", int32_t flags = 0,
                              const char16_t* help = u"") {
  return {.name = name,
          .defaultValue = defaultValue,
          .extra = extra,
          .help = help,
          .member = nullptr,
          .id = id,
          .direction = direction,
          .datatype = datatype,
          .flags = flags};
}

// The table of a module type, checked against its enum while compiling.
template <size_t N>
consteval PinTable<N> pin_table(PinTable<N> pins) {
  tw_detail::check_pin_order(pins.data(), N);
  return pins;
}

// The table of a derived module type: the base's pins, then its own.
template <size_t N, size_t M>
consteval PinTable<N> pin_table(const PinTable<M>& base, std::array<PinSpec, N - M> own) {
  PinTable<N> all{};
  for (size_t i = 0; i < M; ++i) all[i] = base[i];
  for (size_t i = 0; i < N - M; ++i) all[M + i] = own[i];
  tw_detail::check_pin_order(all.data(), N);
  return all;
}
