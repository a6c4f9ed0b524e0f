#pragma once
// CBorder: a painted decorator that frames exactly one child with a thin two-tone line. The
// child sits inset by 1 pixel, or by 3 when the border is sizable in either direction.

#include "gui/paint_object.h"

class CBorder : public CPaintObject {
 public:
  explicit CBorder(CDocOb* doc = nullptr) : CPaintObject(doc) {}

  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_single(child_); }
  void SetRect(const ui::Rect& r) override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnChildRectChanged(CVisualOb* child) override;
  void OnDraw(ui::DeviceContext& dc) override;

  int32_t Inset() const { return TestFlag(VO_SIZABLE_X | VO_SIZABLE_Y) ? 3 : 1; }
  CVisualOb* GetChild() const { return child_; }

 private:
  CVisualOb* child_ = nullptr;
};
