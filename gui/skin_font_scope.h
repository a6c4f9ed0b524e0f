#pragma once
// SkinFontScope: selects a skin font category (its font and text colour) of a panel object's
// skin into a device context for the scope's life and restores the previous font and colour
// afterwards, as the self-drawing document modules paint their text. Without a skin the
// context keeps its font and the text is drawn in `fallback`. GUI thread.

#include <cstdint>

#include "core/panel_bridge.h"
#include "platform/ui/dc.h"

class SkinFontScope {
 public:
  SkinFontScope(ui::DeviceContext& dc, CVisualOb* object, CStringView category,
                ui::Colour fallback = ui::rgb(255, 255, 255))
      : dc_(dc) {
    uint32_t colour = fallback;
    ui::FontRef font;
    PanelBridge* bridge = panel_bridge();
    skinned_ = bridge && bridge->skinFont(object, category, font, colour);
    if (skinned_) oldFont_ = dc.selectFont(font);
    colour_ = colour;
    oldColour_ = dc.setTextColour(colour);
  }
  ~SkinFontScope() {
    dc_.setTextColour(oldColour_);
    if (skinned_) dc_.selectFont(oldFont_);
  }
  SkinFontScope(const SkinFontScope&) = delete;
  SkinFontScope& operator=(const SkinFontScope&) = delete;

  // The category's text colour (0x00BBGGRR).
  ui::Colour colour() const { return colour_; }

 private:
  ui::DeviceContext& dc_;
  ui::FontRef oldFont_;
  ui::Colour oldColour_ = 0;
  ui::Colour colour_ = 0;
  bool skinned_ = false;
};
