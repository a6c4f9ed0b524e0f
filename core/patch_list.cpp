// The program list of a module with patch memory: its owner-drawn panel object, what it shows and
// how it answers clicks.

#include "core/cug.h"
#include "core/panel_bridge.h"
#include "platform/ui/dc.h"

namespace {

// The menu triangle: corners (118, 2), (126, 2), (122, 6).
constexpr ui::Point kTriangle[] = {{118, 2}, {126, 2}, {122, 6}};
constexpr int32_t kEditRight = 126;
constexpr int32_t kEditTop = 20;

}  // namespace

void CUG_with_patches::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  CVisualOb* list = createPanelObject(bridge->controlsHolder(view));
  // The programs menu's choice comes back to this module as a command.
  if (list) bridge->setDocObject(list, this);
}

void CUG_with_patches::PaintPatchList(CVisualOb* object, ui::DeviceContext& dc) {
  PanelBridge* bridge = panel_bridge();
  ui::FontRef font;
  uint32_t colour = ui::rgb(255, 255, 255);
  const bool skinned = bridge && bridge->skinFont(object, u"tty", font, colour);
  ui::FontRef oldFont;
  if (skinned) oldFont = dc.selectFont(font);
  const ui::Colour oldColour = dc.setTextColour(colour);
  const int32_t oldMode = dc.setBkMode(ui::TRANSPARENT);
  const uint32_t oldAlign = dc.setTextAlign(ui::TA_LEFT | ui::TA_TOP);

  const std::string name = text::to_utf8(GetCurrentProgramName());
  dc.textOut(0, 0, text::wformat("%3d %s", GetCurrentProgram() + 1, name.c_str()));
  const ui::Size edit = dc.textExtent(u"EDIT");
  editArea_ = {kEditRight - edit.cx, kEditTop, kEditRight, kEditTop + edit.cy};
  dc.textOut(editArea_.left, editArea_.top, u"EDIT");

  const ui::Pen oldPen = dc.selectPen(ui::Pen{1, ui::rgb(0, 255, 0)});
  const ui::Brush oldBrush = dc.selectBrush(ui::Brush{ui::rgb(0, 155, 0)});
  dc.polygon(kTriangle, std::size(kTriangle));
  dc.selectBrush(oldBrush);
  dc.selectPen(oldPen);

  dc.setTextAlign(oldAlign);
  dc.setBkMode(oldMode);
  dc.setTextColour(oldColour);
  if (skinned) dc.selectFont(oldFont);
}

void CUG_with_patches::OnPatchListMouse(CVisualOb* object, uint32_t, int32_t x, int32_t y) {
  if (x >= editArea_.left && x < editArea_.right && y >= editArea_.top && y < editArea_.bottom) {
    OpenPatchView();
    return;
  }
  if (x >= 118 && x <= 126 && y >= 2 && y <= 6) {
    if (PanelBridge* bridge = panel_bridge())
      bridge->showEnumMenu(object, {kTriangle[0].x, kTriangle[0].y}, GetProgramNamesText());
  }
}
