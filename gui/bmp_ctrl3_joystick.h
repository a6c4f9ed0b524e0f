#pragma once
// CMyBmpCtrl3Joystick: the panel module "ImageJoystick", an image that moves in two dimensions
// inside a control that may be up to twice its cell size: "Position X" (pin 9) moves it from
// left to right, "Position Y" (pin 10) from bottom to top, both 0..1; dragging moves it 0.005
// per pixel (0.001 with Ctrl) whatever the image's own mouse response. Its image defaults to
// "joystick_knob".
//
// GUI thread, under the panel lock.

#include "gui/bmp_ctrl3.h"

class CMyBmpCtrl3Joystick : public CMyBmpCtrl3 {
 public:
  enum JoystickPin : int32_t { kPositionX = kPinCount, kPositionY };

  CMyBmpCtrl3Joystick();
  ~CMyBmpCtrl3Joystick() override;

  void OnPositionXPin();
  void OnPositionYPin();
  float GetX() const { return x_; }
  float GetY() const { return y_; }
  GuiPinIn<float>& PositionXPin() { return positionX_; }
  GuiPinIn<float>& PositionYPin() { return positionY_; }

  // The image's place: ((W - cell width) × x, (H - cell height) × (1 - y)), each truncated, plus
  // the padding offset.
  ui::Point GetHandleOffset() override;
  bool WantsMouse() override { return true; }
  // The requested size held between the cell size and twice it (20 by 20 without an image).
  ui::Size RecalcExtent(int32_t width, int32_t height) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void DoMouseMove(uint32_t flags, int32_t x, int32_t y) override;

 private:
  GuiPinIn<float> positionX_;
  GuiPinIn<float> positionY_;
  float x_ = 0.0f;
  float y_ = 0.0f;
};

bool image_joystick_get_pin(int32_t index, PinDescriptor& pin);
