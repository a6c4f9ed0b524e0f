#pragma once
// MultiLine: a painted polyline (a cable between module pins, or a connector inside a widget).
// It sits behind every other object (layer 0), fits its rectangle to its points when it opens,
// doubles its width when selected, and is hit only near its segments.

#include <vector>

#include "gui/paint_object.h"

class MultiLine : public CPaintObject {
 public:
  MultiLine();
  // Repaints its area in the parent.
  ~MultiLine() override;

  // Removes every point and starts with this one.
  void SetStart(int32_t x, int32_t y);
  void AddPoint(int32_t x, int32_t y);
  const std::vector<ui::Point>& Points() const { return points_; }

  void Open() override;
  void OnDraw(ui::DeviceContext& dc) override;
  bool HitTest(ui::Point p) override;
  int32_t GetLayer() override { return 0; }

  // Set by the creator before opening.
  ui::Colour colour = 0;
  int32_t width = 1;

 private:
  void FitToPoints();
  std::vector<ui::Point> points_;
};
