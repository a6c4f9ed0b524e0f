#pragma once
// PatchAutomationDecorator_ui: a panel object that wraps exactly one child and owns a
// GuiPatchAutomator. Controls inside it bind their pins to parameter fields through the automator
// of the nearest decorator above them (find_gui_patch_automator). A container wraps its panel
// contents in one over its patch manager; a hosted plug-in module over its own parameter host.
// The decorator takes its child's size; the child sits at its top-left corner.
//
// Same thread rule as CVisualOb.

#include "gui/paint_object.h"
#include "patch/gui_patch_automator.h"

class IGuiHost;

class PatchAutomationDecorator_ui : public CPaintObject {
 public:
  // The automator registers with the host (none: nothing can be bound through it).
  explicit PatchAutomationDecorator_ui(IGuiHost* host);
  // The automator goes first (it leaves the host and deletes its pins), then the panel object.
  ~PatchAutomationDecorator_ui() override = default;

  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_single(child_); }
  // The child takes (0, 0, width, height) of the new rectangle.
  void SetRect(const ui::Rect& r) override;
  // Keeps its own left and top and takes the child's width and height.
  void OnChildRectChanged(CVisualOb* child) override;
  // The child's extent.
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;

  GuiPatchAutomator& automator() { return automator_; }
  CVisualOb* GetChild() const { return child_; }

 private:
  CVisualOb* child_ = nullptr;
  GuiPatchAutomator automator_;
};

// The automator of the first PatchAutomationDecorator_ui on the way from the object (itself
// included) up its parent links; null when there is none.
GuiPatchAutomator* find_gui_patch_automator(CVisualOb* object);
