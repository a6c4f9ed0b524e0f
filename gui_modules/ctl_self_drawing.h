#pragma once
// Ctl_SelfDrawing: a control module (CControl) that draws its own panel picture and takes its
// own input through a windowed owner-drawn panel object (core/owner_drawn.h). Derived modules
// override the drawing and input hooks; by default it draws nothing and ignores input. Its
// panel rectangle is stored only by documents from version 111000 on. GUI thread.

#include "core/owner_drawn.h"
#include "gui_modules/control.h"

class Ctl_SelfDrawing : public CControl, public hasOwnerDrawn {
  TW_DECLARE_SERIAL(Ctl_SelfDrawing)

 public:
  // For the archive: no module type.
  Ctl_SelfDrawing();
  explicit Ctl_SelfDrawing(IModuleType* type);

  // Load only: the CUG part, then, from document version 111000 on, the panel rectangle (four
  // int32; a short read raises the archive's end-of-file error).
  void Serialize(CArchive& ar) override;
  // The owner-drawn panel object in the module's frame.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  // Redraws (DN_REDRAW).
  void Refresh() override;
};
