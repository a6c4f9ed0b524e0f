#pragma once
// The features the panel's text and list fields have in common, declared once: every field and
// editor that offers one of them offers it under the same name, datatype, metadata and flags, so
// an editor opened over a field finds its counterpart by name.
//   "Text"   the text (DT_STRING), description flag 1
//   "List"   the chosen entry's value (DT_ENUM); its variable's enumeration list names the
//            entries; description flag 1
//   "Style"  the font category by number 0 to 6 (DT_ENUM over font_category_enum_list)
//
//   feature_table<kFeatureCount>({text_feature<&CMyEdit2::text_control_>(kText),
//                                 style_feature<&CMyEdit2::style_>(kStyle)})

#include <cstdint>

#include "core/feature_table.h"
#include "gui/skin.h"

template <auto Member>
constexpr FeatureSpec text_feature(int32_t id) {
  const FeatureSpec s = feature<Member>(id, u"Text").flag(1);
  if (s.datatype != DT_STRING) throw "\"Text\" is a text";
  return s;
}

template <auto Member>
constexpr FeatureSpec list_feature(int32_t id) {
  const FeatureSpec s = feature<Member>(id, u"List").flag(1);
  if (s.datatype != DT_ENUM || !s.takesMetadata) throw "\"List\" is an enumeration value";
  return s;
}

template <auto Member>
constexpr FeatureSpec style_feature(int32_t id) {
  const FeatureSpec s = feature<Member>(id, u"Style", font_category_enum_list);
  if (s.datatype != DT_ENUM) throw "\"Style\" is a font category's number";
  return s;
}
