#pragma once
// What the skinned bitmap controls share (CMyBmpCtrl, CMyBmpCtrl2, CMyBmpCtrl3 and its joystick
// and tinted kinds): drawing a knob frame, a bar graph's lit length and a slider's handle out of
// a skin image, hitting only the visible pixels, the picture of a control without an image, the
// rotary drag, and the previous drag point that every bitmap control shares.
//
// A knob's position is the first image row of the frame shown; a bar graph's is its lit length
// in rows (the rows lit from the bottom of frame 0, the rest from the top of frame 1); a
// slider's is its handle's offset along its travel. Positions and geometry may be anything a
// skin or document gives: what lies outside the image is not drawn.
//
// GUI thread, under the panel lock (the drag point is process-wide).

#include <cstdint>

#include "gui/anim_bitmap.h"
#include "platform/ui/geometry.h"

namespace ui {
class DeviceContext;
}

// A one-pixel frame in grey 125 round the rectangle (local coordinates) and, at its top-left, a
// 14 by 16 sign of a missing picture: how a control whose image is not found shows.
void draw_missing_image(ui::DeviceContext& dc, const ui::Rect& local);

namespace bitmap_control {

// A value held to 0..1 (NaN, which a bound value may hold, gives 0).
inline float clamp_unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

enum class Blend { linear, gamma };

// The frame whose first row is `position`, with its top-left at `origin`.
void draw_knob(const CAnimBitmap& image, ui::DeviceContext& dc, ui::Point origin, int32_t position,
               Blend blend);
// `lit` rows from the bottom of frame 0 below the rest of frame 1 from its top.
void draw_bar_graph(const CAnimBitmap& image, ui::DeviceContext& dc, ui::Point origin, int32_t lit,
                    Blend blend);
// Frame 0 whole, then the handle picture (the image's handle rectangle) `handle` pixels along
// the travel: down for a vertical slider (MR_VERTICAL), right for any other; a handle before
// the start has its leading part cut off.
void draw_slider(const CAnimBitmap& image, ui::DeviceContext& dc, ui::Point origin, int32_t handle);

// Whether a point (control coordinates) hits the image drawn at `origin`: only inside the frame
// area; a knob where its current frame's pixel is not fully clear (a grey map's byte above 0), a
// bar graph where frame 0's word is not 0, a slider anywhere when `sliderHits`, a button never.
bool hits_image(const CAnimBitmap& image, ui::Point p, ui::Point origin, int32_t position,
                bool sliderHits);

// How a control turns the pointer round its centre into a value change.
struct RotaryTuning {
  float decay;          // the smoothing's memory per move
  float step;           // how far one move pulls the smoothing toward circular or vertical
  bool ctrlScalesTurn;  // Ctrl slows the circular change too (else only the vertical one)
  float unit;           // value units per percent (1 for percent values, 0.01 for 0..1)
};

// One rotary move of the pointer from `previous` to `now` (control coordinates) on a control
// of size `size`: follows the pointer round the centre while the motion is mostly circular,
// falls back to vertical dragging (up increases) while it is mostly vertical near the centre
// line. Answers the new value before clamping; `smoothing` carries the choice between moves
// (0 at each press).
float rotary_drag(float value, ui::Size size, ui::Point now, ui::Point previous, bool ctrl,
                  const RotaryTuning& tuning, float& smoothing);

// One drag move of a vertical, horizontal or rotary image: the new value before clamping in
// `value` units of `tuning.unit` per percent (vertical and horizontal: half a percent a pixel up
// or right, a tenth with Ctrl). False for the other mouse responses (nothing drags).
bool drag_value(const CAnimBitmap& image, float& value, ui::Size size, ui::Point now,
                ui::Point previous, bool ctrl, const RotaryTuning& tuning, float& smoothing);

// The previous drag point, one for every bitmap control of the process: only the control that
// holds the mouse capture uses it.
ui::Point& drag_point();

}  // namespace bitmap_control
