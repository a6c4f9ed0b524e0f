#pragma once
// A panel type's GUI pins, declared once: one table indexed by the type's pin enum. Each entry
// names the pin and the member that is the pin (its direction and datatype follow the member:
// GuiPinIn<T> an input, GuiPinOut<T> an output, T's datatype), its default and list texts, its
// flags, and the member function that hears its updates, if any. The pins the object enters in
// its pin map (init_gui_pins) and the registry's description of the type's pins
// (gui_pin_descriptors) both come from it, so enum, map, registry and members cannot drift
// apart.
//
//   class ui_list_entry3 : public CPaintObject, public HasGuiPins {
//    public:
//     enum Pins : int32_t { kChoice, kItemList, kPinCount };
//     static constexpr GuiPinTable<kPinCount> guiPinTable();
//    private:
//     void Repaint();
//     GuiPinIn<int> choice_;
//     GuiPinIn<CString> itemList_;
//   };
//
//   constexpr GuiPinTable<ui_list_entry3::kPinCount> ui_list_entry3::guiPinTable() {
//     using C = ui_list_entry3;
//     return gui_pins<kPinCount>({
//         gui_pin<&C::choice_>(kChoice, u"Choice").onUpdate<&C::Repaint>(),
//         gui_pin<&C::itemList_>(kItemList, u"Item List").onUpdate<&C::Repaint>(),
//     });
//   }
//   ui_list_entry3::ui_list_entry3() { init_gui_pins<&ui_list_entry3::guiPinTable>(this); }
//   TW_REGISTER_PANEL_SIDE(u"ListEntry3", gui_pin_descriptors<&ui_list_entry3::guiPinTable>,
//                          &create_ui_list_entry3);
//
// (the table is defined in the .cpp before anything reads it). Checked while compiling: one
// entry per enum value, in enum order; names not empty; no two pins of one name and direction;
// no member bound to two pins.
// Names, order, directions, datatypes, defaults and flags are what stored projects' connections
// and values refer to: change none of them. The table is evaluated only while compiling.
//
// GUI thread only, as GUI pins are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/gui_pin.h"
#include "core/member_of.h"
#include "core/module_info.h"
#include "core/pin_datatype.h"

// The owner's pin, and a new delegate for it.
using GuiPinMemberFn = IGuiPin* (*)(HasGuiPins* owner);
using GuiPinDelegateFn = IGuiPinUpdateDelegate* (*)(HasGuiPins* owner);

namespace gui_pin_table_detail {

template <typename M>
struct pin_kind {
  static constexpr bool known = false;
};
template <typename T>
struct pin_kind<GuiPinIn<T>> {
  static constexpr bool known = true;
  static constexpr PlugDirection direction = DR_IN;
  static constexpr PlugDatatype datatype = value_datatype_v<T>;
};
template <typename T>
struct pin_kind<GuiPinOut<T>> {
  static constexpr bool known = true;
  static constexpr PlugDirection direction = DR_OUT;
  static constexpr PlugDatatype datatype = value_datatype_v<T>;
};

template <auto Member>
IGuiPin* pin_of(HasGuiPins* owner) {
  using C = typename member_of<decltype(Member)>::owner;
  return &(static_cast<C*>(owner)->*Member);
}

template <auto Fn>
IGuiPinUpdateDelegate* update_delegate(HasGuiPins* owner) {
  using C = typename member_of<decltype(Fn)>::owner;
  return new GuiPinUpdateDelegate_A<C>(static_cast<C*>(owner), Fn);
}

}  // namespace gui_pin_table_detail

// A GUI pin as a table is written (while compiling).
struct GuiPinSpec {
  const char16_t* name = u"";
  const char16_t* defaultValue = u"";
  const char16_t* metadata = u"";  // enumeration list or file extension
  GuiPinMemberFn member = nullptr;
  GuiPinDelegateFn delegate = nullptr;  // null: no delegate
  int32_t id = -1;  // the pin enum value; must equal the entry's place in the table
  PlugDirection direction = DR_IN;
  PlugDatatype datatype = DT_INT;
  uint32_t flags = 0;

  // The same pin with `Fn` (a member of the owner without arguments) called on every update.
  template <auto Fn>
  constexpr GuiPinSpec onUpdate() const {
    GuiPinSpec s = *this;
    s.delegate = &gui_pin_table_detail::update_delegate<Fn>;
    return s;
  }
};

template <size_t N>
using GuiPinTable = std::array<GuiPinSpec, N>;

namespace gui_pin_table_detail {

constexpr bool same_text(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  for (; a[i] && a[i] == b[i]; ++i) {}
  return a[i] == b[i];
}

consteval void check_pins(const GuiPinSpec* pins, size_t n) {
  // An entry left out leaves a pin of the enum without one (and an empty entry at the end).
  for (size_t i = 0; i < n; ++i) {
    bool listed = false;
    for (size_t k = 0; k < n; ++k) listed = listed || pins[k].id == static_cast<int32_t>(i);
    if (!listed) throw "a GUI pin table entry is missing: a pin of the enum has none";
  }
  for (size_t i = 0; i < n; ++i) {
    const GuiPinSpec& p = pins[i];
    if (p.id != static_cast<int32_t>(i)) throw "GUI pin table entries must follow the pin enum";
    if (!p.name || !p.name[0]) throw "a GUI pin needs a name";
    for (size_t k = 0; k < i; ++k) {
      if (pins[k].direction == p.direction && same_text(pins[k].name, p.name))
        throw "two GUI pins of one name and direction";
      if (pins[k].member == p.member) throw "one member bound to two GUI pins";
    }
  }
}

template <auto TableFn, size_t I>
void init_one(HasGuiPins* owner) {
  constexpr GuiPinSpec row = TableFn()[I];
  IGuiPinUpdateDelegate* delegate = nullptr;
  if constexpr (row.delegate != nullptr) delegate = row.delegate(owner);
  row.member(owner)->initialize(owner, row.id, delegate);
}

template <auto TableFn>
constexpr auto descriptors() {
  constexpr auto table = TableFn();
  std::array<PinDescriptor, table.size()> out{};
  for (size_t i = 0; i < table.size(); ++i) {
    const GuiPinSpec& p = table[i];
    out[i] = {p.name, p.direction, p.datatype, p.defaultValue, p.metadata, p.flags, u""};
  }
  return out;
}

}  // namespace gui_pin_table_detail

// A GUI pin that is a member of the owner; direction and datatype follow the member's type.
template <auto Member>
constexpr GuiPinSpec gui_pin(int32_t id, const char16_t* name, const char16_t* defaultValue = u"",
                             const char16_t* metadata = u"", uint32_t flags = 0) {
  using M = typename member_of<decltype(Member)>::type;
  using Kind = gui_pin_table_detail::pin_kind<M>;
  static_assert(Kind::known, "a GUI pin's member is a GuiPinIn<T> or a GuiPinOut<T>");
  GuiPinSpec s;
  s.name = name;
  s.defaultValue = defaultValue;
  s.metadata = metadata;
  s.member = &gui_pin_table_detail::pin_of<Member>;
  s.id = id;
  s.direction = Kind::direction;
  s.datatype = Kind::datatype;
  s.flags = flags;
  return s;
}

// The table of a panel type, checked against its enum while compiling.
template <size_t N>
consteval GuiPinTable<N> gui_pins(GuiPinTable<N> pins) {
  gui_pin_table_detail::check_pins(pins.data(), N);
  return pins;
}

// Enters every pin of the table in the owner's map under its index (not owned: the pins are
// members), each with its delegate; in table order. For the owner's constructor.
template <auto TableFn>
void init_gui_pins(HasGuiPins* owner) {
  [owner]<size_t... I>(std::index_sequence<I...>) {
    (gui_pin_table_detail::init_one<TableFn, I>(owner), ...);
  }
  (std::make_index_sequence<TableFn().size()>{});
}

// The registry's description of the table's pins (TW_REGISTER_PANEL_SIDE takes it): name,
// direction, datatype, default, list text and flags of each, without notes.
template <auto TableFn>
inline constexpr auto gui_pin_descriptors = gui_pin_table_detail::descriptors<TableFn>();
