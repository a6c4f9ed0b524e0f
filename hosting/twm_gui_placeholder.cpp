#include "hosting/twm_gui_placeholder.h"

#include "platform/ui/dc.h"

namespace {

constexpr uint32_t kGuiObjectFlags = VO_SIZABLE_X | VO_SIZABLE_Y | VO_FILL_X | VO_FILL_Y;
constexpr int32_t kSide = 20;

}  // namespace

twm_gui_placeholder::twm_gui_placeholder() { SetFlag(kGuiObjectFlags, true); }

ui::Size twm_gui_placeholder::RecalcExtent(int32_t, int32_t) {
  return SetExtentClamped(kSide, kSide, kSide, kSide, kSide, kSide);
}

void twm_gui_placeholder::OnDraw(ui::DeviceContext& dc) {
  ui::Rect r = GetLocalRect();
  dc.save();
  dc.fillSolidRect(r, ui::rgb(0x00, 0xAD, 0x00));
  dc.setTextAlign(ui::TA_LEFT);
  dc.setBkMode(ui::TRANSPARENT);  // the text on the green box
  dc.drawText(u"TWM Missing", r, ui::DT_LEFT);
  dc.restore();
}
