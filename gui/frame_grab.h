#pragma once
// control_frame_grab: the invisible 8-pixel margin that holds one control of a module on a
// panel. The frame itself is never hit (a press on the margin reaches what lies behind); it
// follows its control's size, keeps the size the user gave a sizable control, and, when its
// module asks, the width of the box the module was placed in, with the control centred in it.

#include "gui/paint_object.h"

class control_frame_grab : public CPaintObject {
 public:
  static constexpr int32_t kMargin = 8;

  // Grows the caller's rectangle by the margin on every side and takes it.
  control_frame_grab(CDocOb* doc, ui::Rect& rect);

  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_single(child_); }
  bool WantsMouse() override { return false; }
  bool HitTest(ui::Point) override { return false; }
  void SetSelected(bool selected) override;
  void SetRect(const ui::Rect& r) override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnChildRectChanged(CVisualOb* child) override;
  // The ancestors' entries, then the module's own (CDocOb::BuildContextMenu).
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;

  CVisualOb* GetChild() const { return child_; }

  // A control that is narrower than the width of its stored placement is centred in that
  // width, and the frame keeps it (a module's box on the panel; sizable controls already take
  // their placement's size). Off unless the module asks for it.
  void SetCentredInPlacement(bool on) { centredInPlacement_ = on; }
  bool IsCentredInPlacement() const { return centredInPlacement_; }

 private:
  // The placement's width when the control is centred in it, else 0.
  int32_t CentringWidth();
  // Where the child of that size sits when the frame is `frameWidth` wide.
  ui::Rect ChildRect(int32_t frameWidth, int32_t frameHeight, int32_t childWidth);

  CVisualOb* child_ = nullptr;
  bool centredInPlacement_ = false;
};
