/*
 * Loads the panel rectangle through the base class's placement, and creates the owner-drawn panel
 * object and ties it to this module.
 */
#include "gui_modules/ctl_self_drawing.h"

#include "core/document_version.h"
#include "core/panel_bridge.h"

TW_IMPLEMENT_SERIAL(Ctl_SelfDrawing, CControl, 1)

Ctl_SelfDrawing::Ctl_SelfDrawing() : hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}

Ctl_SelfDrawing::Ctl_SelfDrawing(IModuleType* type)
    : CControl(type), hasOwnerDrawn(static_cast<CDocOb*>(this), true) {}

void Ctl_SelfDrawing::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  // Older documents hold no rectangle at this point, so reading one would consume bytes that
  // belong to whatever comes next.
  if (get_document_version() < 111000) return;
  DocRect r;
  ar >> r.left >> r.top >> r.right >> r.bottom;
  CControl::SetPlacement(kPanelView, r);
}

void Ctl_SelfDrawing::CreatePanelControls(CVisualOb* view, PanelHandleMap*) {
  PanelBridge* bridge = panel_bridge();
  if (!bridge || !view) return;
  if (CVisualOb* object = createPanelObject(bridge->controlsHolder(view)))
    bridge->setDocObject(object, this);
}

void Ctl_SelfDrawing::Refresh() { CDocOb::notify(DN_REDRAW); }
