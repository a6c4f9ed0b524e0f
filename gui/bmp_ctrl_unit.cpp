/*
 * Turns mouse and key input into a value from 0 to 1 and passes it to the derived control. User
 * changes go through SetValue, which publishes them, while values arriving from the bound side go
 * through TakeValue, which does not. Both end in Refresh, which derives the frame position and
 * repaints only if it differs. Dragging relies on the point and smoothing state set by the press.
 */
#include "gui/bmp_ctrl_unit.h"

#include <algorithm>
#include <cmath>

#include "gui/bitmap_control_parts.h"
#include "platform/ui/keys.h"

namespace {

constexpr bitmap_control::RotaryTuning kRotary{0.9f, 0.1f, true, 0.01f};

// Zero means that the key is not an arrow.
float step_of(int32_t key) {
  switch (key) {
    case ui::VK_UP:
    case ui::VK_RIGHT: return 0.01f;
    case ui::VK_DOWN:
    case ui::VK_LEFT: return -0.01f;
    default: return 0.0f;
  }
}

}  // namespace

void CBoundBitmapControl::SetValue(float v) {
  v = bitmap_control::clamp_unit(v);
  // This also ends the round trip when publishing brings the same value back.
  if (v == value_) return;
  value_ = v;
  // A closed control keeps the value without publishing it or updating the position.
  if (!TestFlag(VO_OPEN)) return;
  PublishValue(v);
  Refresh();
}

void CBoundBitmapControl::TakeValue(float v) {
  value_ = bitmap_control::clamp_unit(v);
  Refresh();
}

void CBoundBitmapControl::Refresh() {
  const int32_t p = ComputePosition();
  if (p == position_) return;
  position_ = p;
  InvalidateInParent();
}

ui::Point CBoundBitmapControl::FrameOrigin() {
  return image_ ? image_->GetPaddingOffset() : ui::Point{};
}

bool CBoundBitmapControl::WantsMouse() {
  if (!image_) return true;
  return image_->controlType != ANIM_BARGRAPH && image_->mouseResponse != MR_NONE;
}

bool CBoundBitmapControl::HitTest(ui::Point p) {
  if (!GetLocalRect().contains(p)) return false;
  if (!image_) return true;
  return bitmap_control::hits_image(*image_, p, FrameOrigin(), position_, SlidersHit());
}

// Needs an image. With lastFrame 3, value 1/3 is frame 1 and moves to 2/3, while value 1 would
// give frame 4 and wraps to 0.
void CBoundBitmapControl::StepFrame() {
  const int32_t last = image_->lastFrame;
  if (last <= 0) return;
  const int32_t startPosition = position_;
  // Several values can share a position, so stepping goes on until the position changes, for at
  // most one full round of frames.
  for (int32_t tries = 0; tries <= last; ++tries) {
    int32_t frame = int32_t(float(last) * value_ + 0.5f) + 1;
    if (frame > last) frame = 0;
    SetValue(float(frame) / float(last));
    if (position_ != startPosition) break;
  }
}

void CBoundBitmapControl::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  SetMouseDown(true);
  // The capture brings the release back here, which ends the press state.
  CaptureMouse();
  if (image_ && !TestFlag(VO_READ_ONLY) && WantsMouse()) {
    switch (image_->mouseResponse) {
      case MR_CLICK: SetValue(value_ == 0.0f ? 1.0f : 0.0f); break;
      case MR_STEP: StepFrame(); break;
      default:
        bitmap_control::drag_point() = {x, y};
        // Smoothing left from an earlier drag must not affect this one.
        smoothing_ = 0.0f;
        break;
    }
  }
  CPaintObject::DoLButtonDown(flags, x, y);
}

void CBoundBitmapControl::DoLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  // A release without the capture changes nothing here and is only passed on.
  if (GetMouseCaptor() == this) {
    ReleaseMouse();
    SetMouseDown(false);
    if (image_ && image_->mouseResponse == MR_CLICK && !toggleMode && !TestFlag(VO_READ_ONLY))
      SetValue(0.0f);
  }
  CPaintObject::DoLButtonUp(flags, x, y);
}

void CBoundBitmapControl::DoMouseMove(uint32_t flags, int32_t x, int32_t y) {
  if (GetMouseCaptor() != this || !image_ || TestFlag(VO_READ_ONLY)) return;
  ui::Point& previous = bitmap_control::drag_point();
  float v = value_;
  if (!bitmap_control::drag_value(*image_, v, GetRect().size(), {x, y}, previous,
                                  (flags & ui::MK_CONTROL) != 0, kRotary, smoothing_))
    return;
  previous = {x, y};
  SetValue(v);
}

void CBoundBitmapControl::DoKeyDown(int32_t key, int32_t repeat, uint32_t flags) {
  CPaintObject::DoKeyDown(key, repeat, flags);
  if (!image_ || TestFlag(VO_READ_ONLY)) return;
  switch (image_->mouseResponse) {
    case MR_CLICK:
      // Without toggleMode a repeated key sets 1 again, which SetValue ignores.
      if (key == ui::VK_SPACE) SetValue(toggleMode && value_ != 0.0f ? 0.0f : 1.0f);
      break;
    case MR_VERTICAL:
    case MR_HORIZONTAL:
    case MR_ROTARY:
      // SetValue holds the result in range, so 0.995 plus a step becomes 1.
      if (const float step = step_of(key); step != 0.0f) SetValue(value_ + step);
      break;
    default: break;
  }
}

void CBoundBitmapControl::DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) {
  CPaintObject::DoKeyUp(key, repeat, flags);
  if (image_ && image_->mouseResponse == MR_CLICK && key == ui::VK_SPACE && !toggleMode &&
      !TestFlag(VO_READ_ONLY))
    SetValue(0.0f);
}
