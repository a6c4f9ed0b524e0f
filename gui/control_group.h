#pragma once
// control_group: a panel view of a container whose members take the keyboard focus in tab
// order. control_group_auto_size: the panel group of a container module on its parent's panel.
// Its children keep the coordinates they have on that panel; the group sizes itself to them
// (less the grab frames' 8-pixel margin) and paints them shifted by its content offset, so that
// the group's own top-left is the top-left of its controls. Three GUI pins switch it: 0
// "Controls on Parent" (output: the container's setting, stored in the container on change),
// 1 "Controls on Module" and 2 "Controls on Parent" (inputs). A hidden group paints nothing, is
// never hit, and moves its children 10000 pixels away so window controls leave the panel too.
//
// Same thread rule as CVisualOb.

#include "core/gui_pin.h"
#include "gui/panel_view.h"

class control_group : public CMyView_base {
 public:
  explicit control_group(CContainer* container);
  ~control_group() override;

  void TakeFocus() override;
  // The largest child left plus that child's preferred width, likewise for the height.
  ui::Size GetPreferredSize() override;
  // As the loose group's, the minima starting at 9999.
  void MoveChildrenToOrigin();
};

class control_group_auto_size : public control_group, public HasGuiPins {
 public:
  static constexpr int32_t kMargin = 8;
  static constexpr int32_t kHideOffset = 10000;
  static constexpr int32_t kNotPlaced = -99999;
  enum Pin : int32_t { kControlsOnParentOut = 0, kControlsOnModule = 1, kControlsOnParent = 2 };

  control_group_auto_size(CContainer* container, int32_t placedX, int32_t placedY);
  ~control_group_auto_size() override;

  ui::Point GetScrollOffset() override { return contentOffset_; }
  void KeepChildInside(CVisualOb*) override {}
  CVisualOb* ObjectAtPoint(ui::Point p, uint8_t* found) override;
  int32_t GetViewType() override { return kPanelViewType; }
  void Paint(ui::DeviceContext& dc) override;
  void Open() override;
  void RemoveChild(CVisualOb* child) override;
  void OnChildRectChanged(CVisualOb* child) override;
  void InvalidateArea(const ui::Rect& r) override;
  // The union of the children's extents at their places, less the margin.
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;

  void FitToChildren();
  void UpdateVisibility();
  void OnVisibilityPinChanged();
  void OnControlsOnParentChanged();

  GuiPinOut<bool>& ControlsOnParentOut() { return pin0_; }
  GuiPinIn<bool>& ControlsOnModule() { return pin1_; }
  GuiPinIn<bool>& ControlsOnParent() { return pin2_; }
  bool IsShown() const { return shown_; }
  ui::Point ContentOffset() const { return contentOffset_; }
  ui::Point PlacedPosition() const { return placed_; }

 private:
  void MoveChildren(ui::Point offset);

  GuiPinOut<bool> pin0_;
  GuiPinIn<bool> pin1_;
  GuiPinIn<bool> pin2_;
  ui::Point contentOffset_;
  ui::Point placed_;
  bool shown_ = true;
};
