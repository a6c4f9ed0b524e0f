// The program list of a module with patch memory: its owner-drawn panel object and how it answers
// clicks (the panel layer paints it, PanelBridge::paintPatchList).

#include "core/cug.h"
#include "core/panel_bridge.h"

void CUG_with_patches::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  CVisualOb* list = createPanelObject(bridge->controlsHolder(view));
  // The programs menu's choice comes back to this module as a command.
  if (list) bridge->setDocObject(list, this);
}

void CUG_with_patches::PaintPatchList(CVisualOb* object, ui::DeviceContext& dc) {
  if (PanelBridge* bridge = panel_bridge()) editArea_ = bridge->paintPatchList(this, object, dc);
}

void CUG_with_patches::OnPatchListMouse(CVisualOb* object, uint32_t, int32_t x, int32_t y) {
  if (x >= editArea_.left && x < editArea_.right && y >= editArea_.top && y < editArea_.bottom) {
    OpenPatchView();
    return;
  }
  if (x >= 118 && x <= 126 && y >= 2 && y <= 6) {
    if (PanelBridge* bridge = panel_bridge())
      bridge->showEnumMenu(object, kMenuTriangle[0], GetProgramNamesText());
  }
}
