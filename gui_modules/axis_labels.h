#pragma once
// The numbers along the axes of a drawn picture (envelope and wave-shape editors, spectrum):
// each label is drawn whole inside the picture and never over another. A label that would
// cross an edge is moved inside; one that would still cover a label placed before it (or an
// area kept free, such as a button) is left out. Labels are placed in order of importance.
// Drawn in the device context's current font, colours and background mode.
//
// GUI thread (used while painting).

#include <vector>

#include "platform/text.h"
#include "platform/ui/geometry.h"

namespace ui {
class DeviceContext;
}

class AxisLabels {
 public:
  // `bounds`: where labels may go; `gap`: free pixels kept between two labels.
  AxisLabels(ui::DeviceContext& dc, const ui::Rect& bounds, int32_t gap = 1);

  // Keeps an area free of labels.
  void reserve(const ui::Rect& area) { taken_.push_back(area); }
  // The text's extent in the current font.
  ui::Size extent(CStringView text) const;
  // The rectangle of the text with its top-left at (x, y), moved inside the bounds (as far as
  // it fits).
  ui::Rect inside(CStringView text, int32_t x, int32_t y) const;
  // Whether a label could take that rectangle: inside the bounds, clear of the others.
  bool isFree(const ui::Rect& r) const;
  // Draws the text with its top-left at (x, y) moved inside the bounds, when the place is
  // free; answers the rectangle taken, empty when the label was left out.
  ui::Rect place(CStringView text, int32_t x, int32_t y);
  // The same, for a label whose height is only approximate: when (x, y) is taken, the nearest
  // free place up to `slack` pixels above or below it.
  ui::Rect placeNear(CStringView text, int32_t x, int32_t y, int32_t slack);

 private:
  ui::DeviceContext& dc_;
  ui::Rect bounds_;
  int32_t gap_;
  std::vector<ui::Rect> taken_;
};
