/*
 * Paints a module's current program, the word "EDIT" and a green menu triangle. The text uses the
 * skin's "tty" font and colour when the bridge supplies them, else the font already selected. Each
 * setting changed in the device context is put back before returning.
 */
#include "gui/patch_list.h"

#include <iterator>
#include <string>

#include "core/cug.h"
#include "core/panel_bridge.h"
#include "platform/ui/dc.h"

DocRect paint_patch_list(CUG_with_patches& module, CVisualOb* object, ui::DeviceContext& dc) {
  PanelBridge* bridge = panel_bridge();
  ui::FontRef font;
  uint32_t colour = ui::rgb(255, 255, 255);
  const bool skinned = bridge && bridge->skinFont(object, u"tty", font, colour);
  ui::FontRef oldFont;
  if (skinned) oldFont = dc.selectFont(font);
  const ui::Colour oldColour = dc.setTextColour(colour);
  const int32_t oldMode = dc.setBkMode(ui::TRANSPARENT);
  const uint32_t oldAlign = dc.setTextAlign(ui::TA_LEFT | ui::TA_TOP);

  const std::string name = text::to_utf8(module.GetCurrentProgramName());
  // Programs count from 0 but are shown from 1, so program 4 named Bass reads "  5 Bass".
  dc.textOut(0, 0, text::wformat("%3d %s", module.GetCurrentProgram() + 1, name.c_str()));
  const ui::Size edit = dc.textExtent(u"EDIT");
  const int32_t right = CUG_with_patches::kEditRight, top = CUG_with_patches::kEditTop;
  // Right-aligned using the width measured in the selected font: a right edge of 100 and a width
  // of 30 start the word at 70.
  const DocRect editArea{right - edit.cx, top, right, top + edit.cy};
  dc.textOut(editArea.left, editArea.top, u"EDIT");

  ui::Point triangle[std::size(CUG_with_patches::kMenuTriangle)];
  for (size_t i = 0; i < std::size(triangle); ++i)
    triangle[i] = {CUG_with_patches::kMenuTriangle[i].x, CUG_with_patches::kMenuTriangle[i].y};
  const ui::Pen oldPen = dc.selectPen(ui::Pen{1, ui::rgb(0, 255, 0)});
  const ui::Brush oldBrush = dc.selectBrush(ui::Brush{ui::rgb(0, 155, 0)});
  dc.polygon(triangle, std::size(triangle));
  dc.selectBrush(oldBrush);
  dc.selectPen(oldPen);

  dc.setTextAlign(oldAlign);
  dc.setBkMode(oldMode);
  dc.setTextColour(oldColour);
  if (skinned) dc.selectFont(oldFont);
  return editArea;
}
