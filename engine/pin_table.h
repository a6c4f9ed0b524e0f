#pragma once
// A module type's pins, declared once: one table indexed by the module's pin enum. Each entry
// names the pin, its direction, datatype, default, range or list text, flags, help text and the
// module member that holds its value (or receives its sample buffer). The registry's pin list,
// the plug indices and the plugs an object gets all come from the table, so enum, listing order
// and plug index cannot drift apart.
//
//   enum Pin : int32_t { PN_IN, PN_OUT, PN_GAIN, PN_COUNT };
//   static constexpr PinTable<PN_COUNT> pinTable();   // in the class
//   PinList pinList() const override;
//
//   constexpr PinTable<ug_gain::PN_COUNT> ug_gain::pinTable() {
//     return pin_table<PN_COUNT>({
//         pin<&ug_gain::in_>(PN_IN, u"In", DR_IN),
//         pin<&ug_gain::out_>(PN_OUT, u"Out", DR_OUT),
//         pin<&ug_gain::gain_>(PN_GAIN, u"Gain", DR_IN, u"1"),
//     });
//   }
//   PinList ug_gain::pinList() const { return pin_list<&ug_gain::pinTable>(); }
//
// The table is only evaluated while compiling: pin_list() stores it packed, its texts in one
// array and the members reached through one function, so the stored table holds no pointer and
// stays in read-only data the loader never writes.
//
// The datatype follows the member's type: float* an audio pin (DT_VOLTS, the member receives
// the sample buffer), float DT_FLOAT, int16_t DT_ENUM, int32_t DT_INT, bool DT_BOOL, double
// DT_DOUBLE, CString DT_STRING, MpBlob DT_BLOB, midi_input and midi_output DT_MIDI. Tables are
// checked while compiling: one entry per enum value, in enum order; no two input pins of one
// name (but elements of one member array); no member bound to two pins, and a midi_input an
// input, a midi_output an output, unless the entry shares an earlier pin's member on purpose
// (`.sharedMember()`). Pins that make no plug (panel-only pins, spare and auto-duplicate pins)
// come after every pin that makes one, so a pin's enum value is its plug index. (An audio output
// declared as an input compiles, both being float*: the module sweep finds the module writing
// into its input's buffer.)
//
// A derived module type continues its base's enum and table:
//   enum Pin : int32_t { PN_BEND = ug_notesource::PN_COUNT, ..., PN_COUNT };
//   ... pin_table<ug_midi_to_cv::PN_COUNT>(ug_notesource::pinTable(), {...});
// (the base's table is then defined in the base's header).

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

// A pin as a table is written (while compiling); pin_list() stores it packed.
// An audio-side object makes no plug for a pin of these flags: panel-only pins, spare and
// auto-duplicate pins.
constexpr bool pin_makes_no_plug(int32_t flags) {
  const bool panelOnly = (flags & PF_GUI) && !(flags & PF_PARAMETER_REVERSED);
  return panelOnly || (flags & (PF_SPARE_0x40 | PF_AUTO_DUPLICATE));
}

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
  // While compiling only: the direction the member's type gives (a MIDI member's), -1 none;
  // whether the member is an earlier pin's on purpose; for an element of a member array, the
  // array's first element.
  int32_t memberDirection = -1;
  bool memberShared = false;
  PinMemberFn array = nullptr;

  // The same pin bound to parameter `id` of the module type.
  consteval PinSpec parameter(int32_t id) const {
    PinSpec p = *this;
    p.parameterId = id;
    return p;
  }
  // The same pin bound on purpose to the member of an earlier pin of the table, whatever the
  // member's type says of its direction (the table refuses either otherwise).
  consteval PinSpec sharedMember() const {
    PinSpec p = *this;
    p.memberShared = true;
    return p;
  }
  // An audio-side object makes no plug for it: panel-only pins, spare and auto-duplicate pins.
  constexpr bool makesNoPlug() const { return pin_makes_no_plug(flags); }
};

template <size_t N>
using PinTable = std::array<PinSpec, N>;

// A pin of a stored table, as read: its texts point into the table's text array.
struct PinInfo {
  const char16_t* name;
  const char16_t* defaultValue;
  const char16_t* extra;
  const char16_t* help;
  int32_t id;
  PlugDirection direction;
  PlugDatatype datatype;
  int32_t flags;
  int32_t parameterId;
  bool bound;  // the pin has a member (PinList::member)
  bool makesNoPlug() const { return pin_makes_no_plug(flags); }
};

// A stored pin: texts as offsets into the table's text array, no pointer.
struct PackedPin {
  uint16_t name, defaultValue, extra, help;
  int32_t id;
  PlugDirection direction;
  PlugDatatype datatype;
  int32_t flags;
  int32_t parameterId;
  bool bound;
};

// A module type's stored pin table (pin_list()). Made and read on any thread.
class PinList {
 public:
  using MemberFn = void* (*)(ug_base* module, size_t index);
  constexpr PinList() = default;
  constexpr PinList(const PackedPin* pins, size_t count, const char16_t* text, MemberFn member)
      : pins_(pins), count_(count), text_(text), member_(member) {}

  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  PinInfo operator[](size_t i) const {
    const PackedPin& p = pins_[i];
    return {text_ + p.name,
            text_ + p.defaultValue,
            text_ + p.extra,
            text_ + p.help,
            p.id,
            p.direction,
            p.datatype,
            p.flags,
            p.parameterId,
            p.bound};
  }
  // The address of pin i's member in `module` (a module of the table's type); null for a pin
  // without a member.
  void* member(ug_base* module, size_t i) const { return member_(module, i); }

  class iterator {
   public:
    using value_type = PinInfo;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const PinList* list, size_t i) : list_(list), i_(i) {}
    PinInfo operator*() const { return (*list_)[i_]; }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++i_;
      return t;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const PinList* list_ = nullptr;
    size_t i_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, count_}; }

 private:
  const PackedPin* pins_ = nullptr;
  size_t count_ = 0;
  const char16_t* text_ = u"";
  MemberFn member_ = nullptr;
};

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

// The direction a member's type gives: a midi_input is read, a midi_output sent through; -1
// for the others (an audio buffer serves either way).
template <typename T>
consteval int32_t member_direction() {
  if (std::is_same_v<T, midi_output>) return DR_OUT;
  if (std::is_same_v<T, midi_input>) return DR_IN;
  return -1;
}

template <typename T>
consteval const char16_t* default_text(const char16_t* given) {
  if (given) return given;
  constexpr PlugDatatype d = pin_type<T>::datatype;
  if (d == DT_STRING || d == DT_BLOB || std::is_same_v<T, midi_output>) return u"";
  return u"0";
}

constexpr size_t text_length(const char16_t* t) {
  size_t n = 0;
  while (t[n]) ++n;
  return n;
}

constexpr bool same_text(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  for (; a[i] && a[i] == b[i]; ++i) {}
  return a[i] == b[i];
}

consteval void check_pin_order(const PinSpec* pins, size_t n) {
  // An entry left out leaves a pin of the enum without one (and an empty entry at the end).
  for (size_t i = 0; i < n; ++i) {
    bool listed = false;
    for (size_t k = 0; k < n; ++k) listed = listed || pins[k].id == static_cast<int32_t>(i);
    if (!listed) throw "a pin table entry is missing: a pin of the enum has none";
  }
  bool plugless = false;
  for (size_t i = 0; i < n; ++i) {
    if (pins[i].id != static_cast<int32_t>(i)) throw "pin table entries must follow the pin enum";
    if (pins[i].makesNoPlug()) {
      plugless = true;
    } else if (plugless) {
      throw "a pin that makes a plug follows one that makes none: plug indices would shift";
    }
    const PinSpec& p = pins[i];
    if (p.memberDirection == DR_OUT && p.direction != DR_OUT && !p.memberShared)
      throw "a midi_output member is an output pin";
    if (p.memberDirection == DR_IN && p.direction != DR_IN && !p.memberShared)
      throw "a midi_input member is an input pin";
    for (size_t k = 0; k < i; ++k) {
      // An input is found by its name (connections and values a project sets by name), but for
      // the elements of one member array, numbered by place ("Type" of each of four
      // controllers). Outputs of one name are part of stored types ("Vel", "Controller").
      const bool oneArray = p.array && pins[k].array == p.array;
      if (p.direction == DR_IN && pins[k].direction == DR_IN && !oneArray &&
          same_text(pins[k].name, p.name))
        throw "two input pins of one name";
      if (p.member && pins[k].member == p.member && !p.memberShared)
        throw "one member bound to two pins";
    }
  }
}

// A table's texts, each distinct text once (with its terminator), in order of first use.
template <size_t N>
struct TextPool {
  const char16_t* texts[4 * N + 1] = {};
  size_t offsets[4 * N + 1] = {};
  size_t count = 0;
  size_t chars = 0;
  constexpr size_t add(const char16_t* t) {
    for (size_t i = 0; i < count; ++i) {
      if (same_text(texts[i], t)) return offsets[i];
    }
    texts[count] = t;
    offsets[count] = chars;
    ++count;
    chars += text_length(t) + 1;
    if (chars > 0xFFFF) throw "a pin table's texts exceed 64K characters";
    return offsets[count - 1];
  }
};

template <size_t N>
constexpr TextPool<N> pool_of(const PinTable<N>& table) {
  TextPool<N> pool;
  pool.add(u"");
  for (const PinSpec& p : table) {
    pool.add(p.name);
    pool.add(p.defaultValue);
    pool.add(p.extra);
    pool.add(p.help);
  }
  return pool;
}

template <size_t N, size_t Chars>
struct PackedTable {
  PackedPin pins[N == 0 ? 1 : N];
  char16_t text[Chars];
};

template <size_t N, size_t Chars>
constexpr PackedTable<N, Chars> pack(const PinTable<N>& table) {
  TextPool<N> pool = pool_of(table);
  PackedTable<N, Chars> out{};
  for (size_t i = 0; i < pool.count; ++i) {
    const size_t at = pool.offsets[i];
    const size_t n = text_length(pool.texts[i]);
    for (size_t k = 0; k <= n; ++k) out.text[at + k] = pool.texts[i][k];
  }
  for (size_t i = 0; i < N; ++i) {
    const PinSpec& p = table[i];
    out.pins[i] = {static_cast<uint16_t>(pool.add(p.name)),
                   static_cast<uint16_t>(pool.add(p.defaultValue)),
                   static_cast<uint16_t>(pool.add(p.extra)),
                   static_cast<uint16_t>(pool.add(p.help)),
                   p.id,
                   p.direction,
                   p.datatype,
                   p.flags,
                   p.parameterId,
                   p.member != nullptr};
  }
  return out;
}

template <auto TableFn>
struct PackedPins {
  static constexpr size_t count = TableFn().size();
  static constexpr PackedTable<count, pool_of(TableFn()).chars> table =
      pack<count, pool_of(TableFn()).chars>(TableFn());

  template <PinMemberFn F>
  static void* call(ug_base* module) {
    if constexpr (F == nullptr) {
      return nullptr;
    } else {
      return F(module);
    }
  }
  // Each entry's member function is known here, so they become one switch.
  static void* member(ug_base* module, size_t index) {
    return [&]<size_t... I>(std::index_sequence<I...>) {
      void* found = nullptr;
      (void)((index == I ? (found = call<TableFn()[I].member>(module), true) : false) || ...);
      return found;
    }
    (std::make_index_sequence<count>{});
  }
};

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
          .flags = flags,
          .memberDirection = tw_detail::member_direction<T>()};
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
          .flags = flags,
          .memberDirection = tw_detail::member_direction<T>(),
          .array = &tw_detail::element_address<Array, 0>};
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

// The stored form of a module type's table (a constexpr function returning it).
template <auto TableFn>
PinList pin_list() {
  using P = tw_detail::PackedPins<TableFn>;
  return PinList(P::table.pins, P::count, P::table.text, &P::member);
}
