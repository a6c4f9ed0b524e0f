#pragma once
// An owner's features, declared once: one table indexed by the owner's feature enum. Each entry
// names the feature and the member behind it, a control (a value sink the owner reads; panel
// code attaches it to a variable) or a variable (a value source panel controls attach to), with
// the metadata text (enumeration list or file extension) and the two flag fields its
// description carries. The datatype follows the member's value type, so name, place, datatype
// and member cannot drift apart; getFeatureInfo, and with it findControl and findVariable,
// reads the table.
//
//   class CMyField : public CPaintObject, public has_features {
//    public:
//     enum Feature : int32_t { kText, kStyle, kFeatureCount };
//     static constexpr FeatureTable<kFeatureCount> featureTable();
//     bool getFeatureInfo(int32_t index, FeatureInfo& info) override;
//    private:
//     control_addin<CString, MetaData_none> text_{this};
//     control_addin<short, MetaData_enum> style_{this};
//   };
//
//   constexpr FeatureTable<CMyField::kFeatureCount> CMyField::featureTable() {
//     return feature_table<kFeatureCount>({
//         feature<&CMyField::text_>(kText, u"Text").flag(1),
//         feature<&CMyField::style_>(kStyle, u"Style", font_category_enum_list),
//     });
//   }
//   bool CMyField::getFeatureInfo(int32_t index, FeatureInfo& info) {
//     return feature_info<&CMyField::featureTable>(this, index, info);
//   }
//
// (both in the .cpp: the table is read where it is defined)
// The datatype follows the value type: short DT_ENUM, int DT_INT, bool DT_BOOL, float DT_FLOAT,
// double DT_DOUBLE, CString DT_STRING, MpBlob DT_BLOB. Checked while compiling: one entry per
// enum value, in enum order; names neither empty nor repeated (panel code finds features by
// name, the first of a name wins); metadata only on a member whose metadata is an enumeration
// list or a file extension. Names, order, datatypes, metadata and flags are what hosts' and
// stored projects' bindings see: change none of them. The table is evaluated only while
// compiling: feature_info() is a switch over its entries' constants and stores nothing.
//
// GUI thread only, as value binding is.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "core/member_of.h"
#include "core/metadata.h"
#include "core/pin_datatype.h"
#include "core/value_binding.h"

// The owner's control or variable of one feature.
using FeatureControlFn = generic_control* (*)(has_features* owner);
using FeatureVariableFn = generic_feature* (*)(has_features* owner);

// A feature as a table is written (while compiling).
struct FeatureSpec {
  const char16_t* name = u"";
  const char16_t* metadata = nullptr;  // enumeration list or file extension; null: none
  FeatureControlFn control = nullptr;
  FeatureVariableFn variable = nullptr;
  int32_t id = -1;  // the feature enum value; must equal the entry's place in the table
  PlugDatatype datatype = DT_ENUM;
  uint8_t flagByte = 0;
  int32_t flagsWord = 0;
  bool takesMetadata = false;  // the member's metadata is an enumeration list or a file extension

  // The description's one-byte flag and its flags word, carried for the panel code that
  // enumerates features.
  constexpr FeatureSpec flag(uint8_t f) const {
    FeatureSpec s = *this;
    s.flagByte = f;
    return s;
  }
  constexpr FeatureSpec flags(int32_t f) const {
    FeatureSpec s = *this;
    s.flagsWord = f;
    return s;
  }
};

template <size_t N>
using FeatureTable = std::array<FeatureSpec, N>;

namespace feature_detail {

// The value and metadata types of a control (control_std and what derives from it) or a
// variable (variable_base and what derives from it).
template <typename M>
constexpr bool kIsControl = std::is_base_of_v<generic_control, M>;
template <typename M>
constexpr bool kIsVariable = std::is_base_of_v<generic_feature, M>;

template <typename M, bool Control = kIsControl<M>>
struct bound_types {
  using value = typename M::variable_type::value_type;
  using meta = typename M::variable_type::meta_type;
};
template <typename M>
struct bound_types<M, false> {
  using value = typename M::value_type;
  using meta = typename M::meta_type;
};

template <auto Member>
generic_control* control_of(has_features* owner) {
  using C = typename member_of<decltype(Member)>::owner;
  return &(static_cast<C*>(owner)->*Member);
}

template <auto Member>
generic_feature* variable_of(has_features* owner) {
  using C = typename member_of<decltype(Member)>::owner;
  return &(static_cast<C*>(owner)->*Member);
}

constexpr bool same_text(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  for (; a[i] && a[i] == b[i]; ++i) {}
  return a[i] == b[i];
}

consteval void check_features(const FeatureSpec* features, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const FeatureSpec& f = features[i];
    if (f.id != static_cast<int32_t>(i)) throw "feature table entries must follow the feature enum";
    if (!f.name || !f.name[0]) throw "a feature needs a name";
    if (f.metadata && !f.takesMetadata)
      throw "metadata belongs to a member whose metadata is an enumeration list or an extension";
    for (size_t k = 0; k < i; ++k) {
      if (same_text(features[k].name, f.name)) throw "two features of one name: the second is lost";
    }
  }
}

template <auto TableFn, size_t I>
void fill(has_features* owner, FeatureInfo& info) {
  constexpr FeatureSpec row = TableFn()[I];
  info.name = row.name;
  info.datatype = row.datatype;
  if constexpr (row.metadata != nullptr) info.metadata = row.metadata;
  if constexpr (row.control != nullptr) info.control = row.control(owner);
  if constexpr (row.variable != nullptr) info.variable = row.variable(owner);
  info.flag = row.flagByte;
  info.flags = row.flagsWord;
}

}  // namespace feature_detail

// A feature bound to a member of the owner: a control or a variable of the value-binding layer.
// The datatype follows the member's value type; `metadata` is its enumeration list or file
// extension, when the member's metadata is one.
template <auto Member>
constexpr FeatureSpec feature(int32_t id, const char16_t* name,
                              const char16_t* metadata = nullptr) {
  using M = typename member_of<decltype(Member)>::type;
  static_assert(feature_detail::kIsControl<M> != feature_detail::kIsVariable<M>,
                "a feature's member is a control or a variable");
  using Meta = typename feature_detail::bound_types<M>::meta;
  FeatureSpec s;
  s.name = name;
  s.metadata = metadata;
  if constexpr (feature_detail::kIsControl<M>) {
    s.control = &feature_detail::control_of<Member>;
  } else {
    s.variable = &feature_detail::variable_of<Member>;
  }
  s.id = id;
  s.datatype = value_datatype_v<typename feature_detail::bound_types<M>::value>;
  s.takesMetadata = std::is_same_v<Meta, MetaData_enum> || std::is_same_v<Meta, MetaData_filename>;
  return s;
}

// The table of an owner, checked against its enum while compiling.
template <size_t N>
consteval FeatureTable<N> feature_table(FeatureTable<N> features) {
  feature_detail::check_features(features.data(), N);
  return features;
}

// Describes feature `index` of `owner` (an object of the table's class) from the table; false
// past the last, and then `info` is left as it was (callers keep the last feature's description).
template <auto TableFn>
bool feature_info(has_features* owner, int32_t index, FeatureInfo& info) {
  constexpr size_t n = TableFn().size();
  if (index < 0 || static_cast<size_t>(index) >= n) return false;
  info = FeatureInfo{};
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return ((index == static_cast<int32_t>(I)
                 ? (feature_detail::fill<TableFn, I>(owner, info), true)
                 : false) ||
            ...);
  }
  (std::make_index_sequence<n>{});
}
