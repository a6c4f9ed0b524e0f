#pragma once
// CBoundBitmapControl: the input and hit testing shared by the bitmap controls whose value runs
// from 0 to 1 and lives in a bound value of their own (CMyBmpCtrl2 through features, CMyBmpCtrl3
// and its kinds through GUI pins). The mouse and keys work as on CMyBmpCtrl (gui/bmp_ctrl.h) on
// the 0..1 scale: dragging 0.005 per pixel (0.001 with Ctrl), arrow keys 0.01, a click image
// pressed to 1 from 0 and to 0 otherwise and released to 0 unless `toggleMode`; a step image
// steps to its next frame. A press marks the control's "Mouse Down" value until the release.
//
// GUI thread, under the panel lock.

#include <cstdint>

#include "gui/anim_bitmap.h"
#include "gui/paint_object.h"

class CBoundBitmapControl : public CPaintObject {
 public:
  CBoundBitmapControl() = default;

  // A change by the user: clamped to 0..1; an equal value does nothing; while open it is
  // published to the bound value (which may tell the control back) and shown.
  void SetValue(float v);
  // Recomputes the position and repaints when it changed.
  void Refresh();
  // The position for the current value.
  virtual int32_t ComputePosition() = 0;

  float GetValue() const { return value_; }
  int32_t GetPosition() const { return position_; }
  const AnimBitmapRef& GetImage() const { return image_; }

  // Click images toggle instead of springing back (set by the owner).
  bool toggleMode = false;

  // ---- CVisualOb ----
  bool IsFocusable() override { return true; }
  // True without an image; false for bar graphs and images that ignore the mouse.
  bool WantsMouse() override;
  // Inside the rectangle without an image; with one only where its picture shows.
  bool HitTest(ui::Point p) override;

  // ---- CPaintObject ----
  void DoKeyDown(int32_t key, int32_t repeat, uint32_t flags) override;
  void DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void DoLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
  void DoMouseMove(uint32_t flags, int32_t x, int32_t y) override;

 protected:
  // Where the frame is drawn inside the control (the image's padding offset).
  virtual ui::Point FrameOrigin();
  // Whether a slider image hits anywhere in its frame.
  virtual bool SlidersHit() { return false; }
  // Writes the value into the bound value.
  virtual void PublishValue(float v) = 0;
  // The press state for the bound "Mouse Down" value.
  virtual void SetMouseDown(bool down) {}
  // A new value arrived from the bound value: clamped, shown.
  void TakeValue(float v);
  void StepFrame();

  AnimBitmapRef image_;
  float value_ = 0.0f;
  int32_t position_ = 0;
  float smoothing_ = 0.0f;
};
