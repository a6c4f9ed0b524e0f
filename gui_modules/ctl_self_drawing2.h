#pragma once
// Ctl_SelfDrawing2: a plain module (CUG) that draws its own panel picture through a windowed
// owner-drawn panel object and keeps its own panel rectangle, stored in every document. Derived
// modules override the drawing and input hooks. GUI thread.

#include "core/cug.h"
#include "core/owner_drawn.h"

class Ctl_SelfDrawing2 : public CUG, public hasOwnerDrawn {
  TW_DECLARE_SERIAL(Ctl_SelfDrawing2)

 public:
  // For the archive: no module type.
  Ctl_SelfDrawing2();
  explicit Ctl_SelfDrawing2(IModuleType* type);

  // Load only: the CUG part, then the panel rectangle (four int32).
  void Serialize(CArchive& ar) override;
  // The panel rectangle for the panel view, else the module's structure placement.
  DocRect GetPlacement(int32_t viewKind) override;
  // Panel view: a different rectangle is stored and the module notifies DN_PLACEMENT with 128; an
  // equal one changes nothing.
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  // Redraws (DN_REDRAW).
  void Refresh() override;

 protected:
  DocRect panelRect_;
};
