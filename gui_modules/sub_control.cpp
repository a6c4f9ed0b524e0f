/*
 * Draws and measures text fields in a skin's font category, fills their context menus and sends
 * momentary values through a pin. Drawing and measuring both find their font through category_of
 * and share a 3 pixel margin, so the two must change together.
 */
#include "gui_modules/sub_control.h"

#include "gui/context_menu.h"
#include "gui/skin.h"
#include "platform/ui/dc.h"

namespace sub_control {

const SkinFontInfo* category_of(CVisualOb& object, CStringView style) {
  CString name(style);
  // Lowers only A to Z, so "Title" looks up "title" and accented letters stay as they are.
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
  if (SkinInfo* skin = object.GetSkin()) return skin->GetFontInfo(name);
  static SkinFontInfo fallback;
  return &fallback;
}

void draw_field(CVisualOb& object, ui::DeviceContext& dc, CStringView text, CStringView style,
                bool greyed, bool multiline) {
  const SkinFontInfo* category = category_of(object, style);
  ui::FontRef font = category->GetFont();
  dc.save();
  dc.selectFont(font ? font : ui::default_ui_font());
  ui::Rect r = object.GetLocalRect().inflate(-3, -3);
  if (!(category->flags & SF_NO_BACKGROUND) && category->background >= 0)
    dc.fillSolidRect(r, ui::Colour(category->background));
  dc.setTextColour(greyed ? ui::sys_colour(ui::COLOR_GRAYTEXT) : ui::Colour(category->colour));
  dc.setBkMode(ui::TRANSPARENT);
  uint32_t format = ui::DT_WORDBREAK | ui::DT_NOPREFIX;
  // Centring wins where a category has both alignment flags.
  if (category->flags & SF_CENTRE)
    format |= ui::DT_CENTER;
  else if (category->flags & SF_RIGHT)
    format |= ui::DT_RIGHT;
  // One line shows its start and ends with an ellipsis where it is wider than the field.
  if (!multiline) format |= ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS;
  dc.drawText(text, r, format);
  dc.restore();
}

ui::Size field_extent(CVisualOb& object, CStringView style) {
  ui::FontRef font = category_of(object, style)->GetFont();
  if (!font) font = ui::default_ui_font();
  const ui::Size e = font->textExtent(u"8888.8");
  return {e.cx + 6, e.cy + 6};
}

void add_menu_items(IContextMenuBuilder* builder, CVisualOb* target, CStringView menuItems,
                    int32_t lastId) {
  if (!builder || menuItems.empty()) return;
  it_enum_list it(menuItems);
  for (it.first(); !it.isDone(); it.next()) {
    const enum_entry* e = it.currentItem();
    // With lastId 41799 the highest value accepted is 498; a larger one would give an id beyond
    // the range.
    if (e->name.empty() || e->value < 0 || e->value > lastId - kMenuItemFirstId) continue;
    builder->addItem(target, kMenuItemFirstId + e->value, e->name, 101);
  }
}

void report(GuiPinIn<int>& pin, int32_t value, int32_t rest) {
  auto* v = pin.typedVariable();
  // A value equal to the one held would reach nobody: the held one is moved aside first.
  if (v->getValue() == value) v->setValueQuiet(value == rest ? rest - 1 : rest);
  pin.setValue(value);
  pin.setValue(rest);
}

}  // namespace sub_control
