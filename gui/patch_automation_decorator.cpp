/*
 * Keeps a wrapper and its single child the same size, whichever of the two changes, and finds the
 * automator for an object by walking up its parents.
 */
#include "gui/patch_automation_decorator.h"

PatchAutomationDecorator_ui::PatchAutomationDecorator_ui(IGuiHost* host) : automator_(host) {}

void PatchAutomationDecorator_ui::SetRect(const ui::Rect& r) {
  if (child_) child_->SetRect({0, 0, r.width(), r.height()});
  CPaintObject::SetRect(r);
}

void PatchAutomationDecorator_ui::OnChildRectChanged(CVisualOb* child) {
  const ui::Size s = child->GetRect().size();
  const ui::Rect r = GetRect();
  const ui::Rect wanted{r.left, r.top, r.left + s.cx, r.top + s.cy};
  // The base SetRect is called so that the child is not resized again. A wrapper at (10, 20) with
  // a 100 by 50 child becomes (10, 20, 110, 70).
  if (wanted != r) CPaintObject::SetRect(wanted);
}

ui::Size PatchAutomationDecorator_ui::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  extent_ = child_ ? child_->RecalcExtent(maxWidth, maxHeight) : ui::Size{};
  return extent_;
}

GuiPatchAutomator* find_gui_patch_automator(CVisualOb* object) {
  for (CVisualOb* o = object; o; o = o->GetParent()) {
    if (auto* decorator = dynamic_cast<PatchAutomationDecorator_ui*>(o))
      return &decorator->automator();
  }
  return nullptr;
}
