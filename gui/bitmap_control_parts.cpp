/*
 * Draws skin images for the bitmap controls, tests points against them and turns pointer moves
 * into value changes. The draw functions work out source and target rectangles from the image's
 * geometry and hand them to one local helper that drops empty ones, so their arithmetic may yield
 * sizes of zero or less. Dragging carries two things from move to move: the shared drag point and
 * the caller's smoothing value. Both have to be set afresh at a press, or the first move is
 * measured from an old drag.
 */
#include "gui/bitmap_control_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/ui/dc.h"

void draw_missing_image(ui::DeviceContext& dc, const ui::Rect& local) {
  dc.frameRect(local, ui::Brush{ui::rgb(125, 125, 125), false});
  // A sheet with a turned-down corner and a red cross: 14 by 16 at the top-left.
  const ui::Rect sheet = ui::Rect{1, 1, 13, 16}.offset(local.topLeft());
  dc.save();
  // The sheet has a fixed size, so on a smaller control only this clip keeps it from painting over
  // the neighbours.
  dc.intersectClip(local);
  dc.fillSolidRect(sheet, ui::rgb(240, 240, 240));
  dc.frameRect(sheet, ui::Brush{ui::rgb(90, 90, 90), false});
  dc.fillSolidRect({sheet.right - 4, sheet.top, sheet.right, sheet.top + 4},
                   ui::rgb(125, 125, 125));
  for (int32_t i = 0; i < 6; ++i) {
    const int32_t x = sheet.left + 3 + i, y = sheet.top + 5 + i;
    dc.fillSolidRect({x, y, x + 1, y + 1}, ui::rgb(200, 30, 30));
    dc.fillSolidRect({sheet.left + 8 - i, y, sheet.left + 9 - i, y + 1}, ui::rgb(200, 30, 30));
  }
  dc.restore();
}

namespace bitmap_control {

namespace {

void draw(const CAnimBitmap& image, ui::DeviceContext& dc, int32_t x, int32_t y, int32_t w,
          int32_t h, int32_t sx, int32_t sy, Blend blend) {
  // Callers rely on this: an unlit bar graph, or a handle lying wholly before the start, arrives
  // with a size of zero or less.
  if (w <= 0 || h <= 0) return;
  if (blend == Blend::gamma) {
    image.DrawGamma(dc, x, y, w, h, sx, sy);
  } else {
    image.DrawLinear(dc, x, y, w, h, sx, sy);
  }
}

}  // namespace

void draw_knob(const CAnimBitmap& image, ui::DeviceContext& dc, ui::Point origin, int32_t position,
               Blend blend) {
  draw(image, dc, origin.x, origin.y, image.frameSize.cx, image.frameSize.cy, 0, position, blend);
}

void draw_bar_graph(const CAnimBitmap& image, ui::DeviceContext& dc, ui::Point origin, int32_t lit,
                    Blend blend) {
  const int32_t w = image.frameSize.cx, h = image.frameSize.cy;
  // Beyond the frame either way nothing more can show: the clamp keeps the sums in range.
  const int32_t p = std::clamp(lit, -1, h + 1);
  // With a frame 40 high and 10 rows lit, rows 30 to 39 of frame 0 fill the bottom 10 rows, and
  // rows 40 to 69, the top of frame 1, fill the 30 above. Source and target rows shift together,
  // so the picture stands still while the border moves.
  draw(image, dc, origin.x, origin.y + h - p, w, p, 0, h - p, blend);
  draw(image, dc, origin.x, origin.y, w, h - p, 0, h, blend);
}

void draw_slider(const CAnimBitmap& image, ui::DeviceContext& dc, ui::Point origin,
                 int32_t handle) {
  draw(image, dc, origin.x, origin.y, image.frameSize.cx, image.frameSize.cy, 0, 0, Blend::linear);
  const ui::Rect r = image.handleRect;
  const int32_t p = std::clamp(handle, -CAnimBitmap::kMaxGeometry, CAnimBitmap::kMaxGeometry);
  // The offset along the travel counts from the frame's edge; the handle rectangle gives the place
  // across it and the source pixels. At p = -3 a handle 10 high is drawn 7 high at the frame's
  // top, starting from its fourth row.
  if (image.mouseResponse == MR_VERTICAL) {
    draw(image, dc, origin.x + r.left, origin.y + std::max(p, 0), r.width(),
         r.height() + std::min(p, 0), r.left, r.top + std::max(-p, 0), Blend::linear);
  } else {
    draw(image, dc, origin.x + std::max(p, 0), origin.y + r.top, r.width() + std::min(p, 0),
         r.height(), r.left + std::max(-p, 0), r.top, Blend::linear);
  }
}

bool hits_image(const CAnimBitmap& image, ui::Point p, ui::Point origin, int32_t position,
                bool sliderHits) {
  const ui::Rect frame{origin.x, origin.y, origin.x + image.frameSize.cx,
                       origin.y + image.frameSize.cy};
  if (!frame.contains(p)) return false;
  const int32_t x = p.x - origin.x, y = p.y - origin.y;
  switch (image.controlType) {
    case ANIM_KNOB: {
      // Position and y are added in 64 bits because a large position would overflow 32; rows that
      // do not fit are misses.
      const int64_t row = int64_t(position) + y;
      if (row < 0 || row > INT32_MAX) return false;
      if (image.GetKind() == IMAGE_GREY_MAP) return image.GetPixel8(x, int32_t(row)) > 0;
      // The top byte measures clearness, not opacity: 255 is fully clear.
      return (image.GetPixel32(x, int32_t(row)) >> 24) != 255;
    }
    case ANIM_BARGRAPH: return image.GetPixel32(x, y) != 0;
    case ANIM_SLIDER: return sliderHits;
    default: return false;
  }
}

float rotary_drag(float value, ui::Size size, ui::Point now, ui::Point previous, bool ctrl,
                  const RotaryTuning& tuning, float& smoothing) {
  constexpr float kPi = 3.14159265358979f;
  const int32_t hw = size.cx / 2, hh = size.cy / 2;
  const float dx = float(now.x - hw), dy = float(now.y - hh);
  const float pdx = float(previous.x - hw), pdy = float(previous.y - hh);
  const float rim = float(size.cx + size.cy);
  // Damps turns near the centre, where a small move makes a large angle: on a 40 by 40 control a
  // pointer 10 pixels right of the centre gives 2 * 10 / 80 = 0.25.
  const float ratio = rim > 0 ? std::min(2.0f * (std::fabs(dx) + std::fabs(dy)) / rim, 1.0f) : 1.0f;
  float turn = std::atan2(dy, dx) - std::atan2(pdy, pdx);
  // The angle jumps where atan2 changes sign: going from 179 to -179 degrees gives -358, which
  // becomes the real turn of 2.
  if (turn > kPi) {
    turn -= 2 * kPi;
  } else if (turn < -kPi) {
    turn += 2 * kPi;
  }
  const float angular = turn * ratio * 20.0f;
  // Only the choice between the two motions uses this weight, not the size of the change: 1 on the
  // vertical centre line, 0.6 at 4 pixels from it, 0 from 10 on.
  const float weight = std::max(1.0f - std::min(std::fabs(dx), 10.0f) / 10.0f, 0.0f);
  const float moved = float(now.y - previous.y);
  const float vertical = std::fabs(moved * weight);
  smoothing =
      smoothing * tuning.decay + (vertical < std::fabs(angular) ? tuning.step : -tuning.step);
  const float slow = ctrl ? 0.1f : 1.0f;
  if (smoothing > 0) return value + angular * (tuning.ctrlScalesTurn ? slow : 1.0f) * tuning.unit;
  return value - moved * slow * tuning.unit;
}

bool drag_value(const CAnimBitmap& image, float& value, ui::Size size, ui::Point now,
                ui::Point previous, bool ctrl, const RotaryTuning& tuning, float& smoothing) {
  const float perPixel = (ctrl ? 0.1f : 0.5f) * tuning.unit;
  switch (image.mouseResponse) {
    case MR_VERTICAL: value -= float(now.y - previous.y) * perPixel; return true;
    case MR_HORIZONTAL: value += float(now.x - previous.x) * perPixel; return true;
    case MR_ROTARY:
      value = rotary_drag(value, size, now, previous, ctrl, tuning, smoothing);
      return true;
    default: return false;
  }
}

ui::Point& drag_point() {
  static ui::Point point;
  return point;
}

}  // namespace bitmap_control
