/*
 * Keeps the panel rectangle in panelRect_, which Serialize fills and the placement methods read
 * and change, while other views are passed to CUG. The panel object is made in the view's controls
 * holder and then tied to this module.
 */
#include "gui_modules/ctl_self_drawing2.h"

#include "core/panel_bridge.h"

TW_IMPLEMENT_SERIAL(Ctl_SelfDrawing2, CUG, 1)

Ctl_SelfDrawing2::Ctl_SelfDrawing2() : hasOwnerDrawn(this, true) {}

Ctl_SelfDrawing2::Ctl_SelfDrawing2(IModuleType* type) : CUG(type), hasOwnerDrawn(this, true) {}

void Ctl_SelfDrawing2::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
}

DocRect Ctl_SelfDrawing2::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void Ctl_SelfDrawing2::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind != kPanelView) return CUG::SetPlacement(viewKind, rect);
  if (rect == panelRect_) return;
  // Stored before the notice, so a listener that calls GetPlacement gets the new rectangle.
  panelRect_ = rect;
  notify(DN_PLACEMENT, kPanelView);
}

void Ctl_SelfDrawing2::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  if (CVisualOb* object = createPanelObject(bridge->controlsHolder(view)))
    bridge->setDocObject(object, this);
}

void Ctl_SelfDrawing2::Refresh() { notify(DN_REDRAW); }
