#pragma once
// CMyBmpCtrl: a skinned knob, slider, switch or bar graph bound to a parameter through a control
// mapper (gui/control_mapper.h). It shows one frame, handle position or lit length of a skin
// image for its value (a percentage 0 to 100) and changes the value by mouse and keys the way
// the image's side-car file asks (`mouseResponse`): dragging up or right, following the pointer
// round the centre, clicking, or stepping through the frames. A knob can also show an
// enumeration as a rotary switch (the rotation mapping, set by its owner).
//
// The control is made closed; opening fetches its image from the skin, and a control whose
// image is not found stays closed (neither drawn nor given input). It owns its mapper.
//
// GUI thread, under the panel lock.

#include <cstdint>
#include <memory>

#include "gui/anim_bitmap.h"
#include "gui/paint_object.h"

class control_mapper_bmc;

class CMyBmpCtrl : public CPaintObject {
 public:
  // The skin image's name (e.g. "knob_sm") and the mapper, which learns that this is its control.
  CMyBmpCtrl(CString imageName, control_mapper_bmc* mapper);
  ~CMyBmpCtrl() override;

  // The bound parameter changed: the value becomes x × 100; an open control shows it.
  void SetNormalizedValue(float x);
  // A change by the user. An equal value does nothing. Otherwise the value is stored and, while
  // open, the mapper hears it as v × 0.01 (and the picture follows when the mapper answers), or
  // without a mapper the picture follows at once.
  void SetValuePercent(float v);
  // Recomputes the position and repaints when it changed.
  void Refresh();
  // The position for the current value (see the class comment of the positions in
  // gui/bitmap_control_parts.h).
  int32_t ComputePosition();

  float GetValue() const { return value_; }
  int32_t GetPosition() const { return position_; }
  const AnimBitmapRef& GetImage() const { return image_; }
  control_mapper_bmc* GetMapper() const { return mapper_.get(); }

  // Presses toggle between 0 and 100 instead of pressing and releasing (click images).
  bool toggleMode = false;
  // The rotation mapping of a knob over an enumeration: `rotationScale` 0 turns it off.
  int32_t enumItemCount = 0;
  float rotationOffset = 0.0f;
  float rotationScale = 0.0f;

  // ---- CVisualOb ----
  CString GetHint() override;
  bool IsFocusable() override { return true; }
  // False for bar graphs and for images that do not respond to the mouse; true without an image.
  bool WantsMouse() override;
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
  void Open() override;
  // The image's cell size (20 by 20 without an image).
  ui::Size GetPreferredSize() override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;

  // ---- CPaintObject ----
  void DoKeyDown(int32_t key, int32_t repeat, uint32_t flags) override;
  void DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) override;
  void OnDraw(ui::DeviceContext& dc) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void DoLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
  void DoMouseMove(uint32_t flags, int32_t x, int32_t y) override;

 private:
  bool FetchImage();
  void Step();

  AnimBitmapRef image_;
  CString imageName_;
  float value_ = 0.0f;
  int32_t position_ = 0;
  std::unique_ptr<control_mapper_bmc> mapper_;
  float smoothing_ = 0.0f;
};
