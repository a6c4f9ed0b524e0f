#pragma once
// What the list-entry, pop-up menu and text-entry sub-controls share: a field drawn in a skin
// font category chosen by name, greyed on request; a context menu of "Menu Items" whose choice
// is reported on a "Menu Selection" pin and then taken back to 0; and a momentary report that
// reaches the pin's listeners even when the value reported is the one at rest (0). The pins
// they have in common are declared here once, for each field's own table (core/gui_pin_table.h):
//   style_pin<&C::style_, &C::Repaint>(kStyle), writeable_pin<...>(kWriteable), ...
//
// GUI thread only.

#include <cstdint>

#include "core/gui_pin.h"
#include "core/gui_pin_table.h"
#include "gui/paint_object.h"

class IContextMenuBuilder;
class SkinFontInfo;

namespace sub_control {

// Context-menu command ids of the "Menu Items" entries (id = first + entry value) and the last
// id any sub-control uses.
inline constexpr int32_t kMenuItemFirstId = 41301;
inline constexpr int32_t kLastId = 41799;

// The skin's category of a Style text (lower-cased); a shared default without a skin.
const SkinFontInfo* category_of(CVisualOb& object, CStringView style);

// The text in the rectangle less 3 pixels a side, in the Style's category: its background
// unless it has none, its alignment, the system's grey with Greyed; one line unless multiline
// (then word-wrapped), which ends with an ellipsis where it is wider than the rectangle.
void draw_field(CVisualOb& object, ui::DeviceContext& dc, CStringView text, CStringView style,
                bool greyed, bool multiline);

// The extent of "8888.8" in the Style's font, plus 6 each way.
ui::Size field_extent(CVisualOb& object, CStringView style);

// One entry per "Menu Items" entry (non-negative value, id first + value up to `lastId`; empty
// names leave none), group 101, this object as target.
void add_menu_items(IContextMenuBuilder* builder, CVisualOb* target, CStringView menuItems,
                    int32_t lastId);

// Sets the pin's variable to the value, then to `rest`: every listener hears the value, also
// when it equals the value at rest.
void report(GuiPinIn<int>& pin, int32_t value, int32_t rest = 0);

// The shared pins, each a member of the field (given with the member that repaints it, where an
// update repaints): "Style" a font category's name, default "normal"; "Writeable" (default "1")
// and "Greyed"; "Hint", the tool-tip text; "Menu Items", the context menu's enumeration list;
// "Menu Selection", where a chosen item is reported.
template <auto Member, auto Repaint>
constexpr GuiPinSpec style_pin(int32_t id) {
  const GuiPinSpec p = gui_pin<Member>(id, u"Style", u"normal").template onUpdate<Repaint>();
  if (p.datatype != DT_STRING || p.direction != DR_IN) throw "\"Style\" is a text input";
  return p;
}
template <auto Member, auto Repaint>
constexpr GuiPinSpec writeable_pin(int32_t id) {
  const GuiPinSpec p = gui_pin<Member>(id, u"Writeable", u"1").template onUpdate<Repaint>();
  if (p.datatype != DT_BOOL || p.direction != DR_IN) throw "\"Writeable\" is a bool input";
  return p;
}
template <auto Member, auto Repaint>
constexpr GuiPinSpec greyed_pin(int32_t id) {
  const GuiPinSpec p = gui_pin<Member>(id, u"Greyed").template onUpdate<Repaint>();
  if (p.datatype != DT_BOOL || p.direction != DR_IN) throw "\"Greyed\" is a bool input";
  return p;
}
template <auto Member>
constexpr GuiPinSpec hint_pin(int32_t id) {
  const GuiPinSpec p = gui_pin<Member>(id, u"Hint");
  if (p.datatype != DT_STRING || p.direction != DR_IN) throw "\"Hint\" is a text input";
  return p;
}
template <auto Member>
constexpr GuiPinSpec menu_items_pin(int32_t id) {
  const GuiPinSpec p = gui_pin<Member>(id, u"Menu Items");
  if (p.datatype != DT_STRING || p.direction != DR_IN) throw "\"Menu Items\" is a text input";
  return p;
}
template <auto Member>
constexpr GuiPinSpec menu_selection_pin(int32_t id) {
  const GuiPinSpec p = gui_pin<Member>(id, u"Menu Selection");
  if (p.datatype != DT_INT || p.direction != DR_IN) throw "\"Menu Selection\" is an int input";
  return p;
}

}  // namespace sub_control
