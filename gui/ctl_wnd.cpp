/*
 * Puts a frame on a view for a document module and keeps their placements equal. A move of the
 * frame goes through SetRect into the module; a placement changed in the module comes back through
 * OnNotify. The subscription made by the constructor lasts until the destructor runs or the module
 * announces its end.
 */
#include "gui/ctl_wnd.h"

#include "core/cug.h"
#include "platform/ui/dc.h"

Ctl_Wnd::Ctl_Wnd(CUG* module, const ui::Rect& rect) : CBorder(module), module_(module) {
  SetFlag(VO_SIZE_FOLLOWS_CHILD | VO_TOOLTIP | VO_REPAINT_ON_SELECT | VO_MOVABLE | VO_OWNED, true);
  // The base call sets the rectangle without writing it back to the module.
  CVisualOb::SetRect(rect);
  if (module_) {
    module_->subscribe(this);
    if (module_->IsSelected()) SetFlag(VO_SELECTED, true);
  }
}

Ctl_Wnd::~Ctl_Wnd() {
  if (module_) module_->unsubscribe(this);
}

int32_t Ctl_Wnd::frameViewKind() {
  const int32_t kind = GetViewType();
  return kind ? kind : kStructureViewType;
}

void Ctl_Wnd::SetRect(const ui::Rect& r) {
  // The module's DN_PLACEMENT for the placement stored here is this call's own echo.
  settingRect_ = true;
  if (module_) module_->SetPlacement(frameViewKind(), DocRect{r.left, r.top, r.right, r.bottom});
  settingRect_ = false;
  CBorder::SetRect(r);
}

void Ctl_Wnd::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  if (source == module_ && code == DN_DESTROYING) {
    // Cleared at once, so the destructor does not unsubscribe from a module that is gone.
    module_ = nullptr;
    CBorder::OnNotify(source, code, data);
    return;
  }
  if (code == DN_TITLE) return;
  if (code == DN_PLACEMENT) {
    if (!settingRect_ && module_ && source == module_ && data == frameViewKind()) {
      const DocRect p = module_->GetPlacement(static_cast<int32_t>(data));
      const ui::Rect r{p.left, p.top, p.right, p.bottom};
      // SetRect stores the same placement again, but with settingRect_ on, so a notice it causes
      // cannot loop back into this branch.
      if (r != GetRect()) SetRect(r);
    }
    return;
  }
  CBorder::OnNotify(source, code, data);
}

void Ctl_Wnd::OnDraw(ui::DeviceContext& dc) {
  dc.fillSolidRect(GetLocalRect(), ui::sys_colour(ui::COLOR_BTNFACE));
  CBorder::OnDraw(dc);
}

void Ctl_Wnd::DoLButtonDblClk(uint32_t, int32_t, int32_t) {
  if (module_) module_->OpenContentsView();
}

void Ctl_Wnd::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CBorder::AddContextMenuItems(builder, x, y);
  if (module_) module_->BuildContextMenu(frameViewKind(), builder, this, x, y);
}
