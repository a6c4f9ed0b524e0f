#include "hosting/twm_gui_placeholder.h"

#include "platform/ui/dc.h"
#include "platform/ui/font.h"

namespace {

constexpr uint32_t kGuiObjectFlags = VO_SIZABLE_X | VO_SIZABLE_Y | VO_FILL_X | VO_FILL_Y;
constexpr int32_t kSide = 20;
constexpr char16_t kWord[] = u"TWM";

// The panel's face at the largest em height, 12 pixels at most, that shows the word whole
// within the width.
ui::FontRef font_fitting(CStringView word, int32_t width) {
  ui::LogicalFont lf;
  lf.face = u"Arial";
  ui::FontRef font;
  for (int32_t em = 12; em >= 6; --em) {
    lf.height = -em;
    font = ui::FontSystem::instance().create(lf);
    if (font->textExtent(word).cx <= width) break;
  }
  return font;
}

}  // namespace

twm_gui_placeholder::twm_gui_placeholder() { SetFlag(kGuiObjectFlags, true); }

ui::Size twm_gui_placeholder::RecalcExtent(int32_t, int32_t) {
  return SetExtentClamped(kSide, kSide, kSide, kSide, kSide, kSide);
}

void twm_gui_placeholder::OnDraw(ui::DeviceContext& dc) {
  ui::Rect r = GetLocalRect();
  dc.save();
  dc.fillSolidRect(r, ui::rgb(0x00, 0xAD, 0x00));
  dc.selectFont(font_fitting(kWord, r.width() - 2));
  dc.setBkMode(ui::TRANSPARENT);  // the text on the green box
  dc.drawText(kWord, r, ui::DT_CENTER | ui::DT_VCENTER | ui::DT_SINGLELINE);
  dc.restore();
}
