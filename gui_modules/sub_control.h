#pragma once
// What the list-entry, pop-up menu and text-entry sub-controls share: a field drawn in a skin
// font category chosen by name, greyed on request; a context menu of "Menu Items" whose choice
// is reported on a "Menu Selection" pin and then taken back to 0; and a momentary report that
// reaches the pin's listeners even when the value reported is the one at rest (0).
//
// GUI thread only.

#include <cstdint>

#include "core/gui_pin.h"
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
// (then word-wrapped).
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

}  // namespace sub_control
