/*
 * Registers an image that is dragged in two dimensions and keeps its place in two input pins. A
 * press records the drag point, each captured move turns the distance from it into new x_ and y_
 * values and writes those that changed to their pins, and a pin change sets the same fields and
 * repaints. Pin numbers not handled here go to the base module.
 */
#include "gui/bmp_ctrl3_joystick.h"

#include <algorithm>

#include "core/module_registry.h"
#include "gui/bitmap_control_parts.h"
#include "platform/ui/keys.h"

namespace {

CVisualOb* image_joystick_create(Module_Info*) { return new CMyBmpCtrl3Joystick; }

constinit const PanelSideRegistration g_registration(u"ImageJoystick", &image_joystick_get_pin,
                                                     &image_joystick_create);
TW_ENLIST_REGISTRATION(g_registration);

}  // namespace

bool image_joystick_get_pin(int32_t index, PinDescriptor& pin) {
  switch (index) {
    case CMyBmpCtrl3::kFilename:
      // The base fills the whole descriptor first, as only the default is replaced.
      if (!image2_get_pin(index, pin)) return false;
      pin.defaultValue = u"joystick_knob";
      return true;
    case CMyBmpCtrl3Joystick::kPositionX:
      pin = {u"Position X", DR_IN, DT_FLOAT, u"", u"", 0, u""};
      return true;
    case CMyBmpCtrl3Joystick::kPositionY:
      pin = {u"Position Y", DR_IN, DT_FLOAT, u"", u"", 0, u""};
      return true;
    default: return image2_get_pin(index, pin);
  }
}

CMyBmpCtrl3Joystick::CMyBmpCtrl3Joystick() {
  SetFlag(VO_SIZABLE_X | VO_FILL_X | VO_SIZABLE_Y | VO_FILL_Y | 0x80, true);
  using D = GuiPinUpdateDelegate_A<CMyBmpCtrl3Joystick>;
  positionX_.initialize(this, kPositionX, new D(this, &CMyBmpCtrl3Joystick::OnPositionXPin));
  positionY_.initialize(this, kPositionY, new D(this, &CMyBmpCtrl3Joystick::OnPositionYPin));
  // The joystick's own pin function is passed, so that the new image name and the two position
  // pins are covered.
  SetPinDefaults(&image_joystick_get_pin);
}

// The pins are cleared here while positionX_ and positionY_ still exist.
CMyBmpCtrl3Joystick::~CMyBmpCtrl3Joystick() { clearGuiPins(); }

// The clamped value is not written back: a pin at 1.5 gives x_ = 1.
void CMyBmpCtrl3Joystick::OnPositionXPin() {
  x_ = bitmap_control::clamp_unit(positionX_.getValue());
  InvalidateInParent();
}

void CMyBmpCtrl3Joystick::OnPositionYPin() {
  y_ = bitmap_control::clamp_unit(positionY_.getValue());
  InvalidateInParent();
}

ui::Point CMyBmpCtrl3Joystick::GetHandleOffset() {
  const ui::Size cell = CellSize();
  const ui::Point padding = CMyBmpCtrl3::GetHandleOffset();
  const ui::Rect r = GetRect();
  // A control 100 wide with a 40-wide cell has 60 pixels of travel, so x_ = 0.5 places the image
  // at 30 plus padding.
  return {int32_t(float(r.width() - cell.cx) * x_) + padding.x,
          int32_t(float(r.height() - cell.cy) * (1.0f - y_)) + padding.y};
}

ui::Size CMyBmpCtrl3Joystick::RecalcExtent(int32_t width, int32_t height) {
  EnsureImage();
  if (!image_) return extent_ = {20, 20};
  const ui::Size cell = CellSize();
  return SetExtentClamped(width, height, 2 * cell.cx, 2 * cell.cy, cell.cx, cell.cy);
}

void CMyBmpCtrl3Joystick::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  CMyBmpCtrl3::DoLButtonDown(flags, x, y);
  // Set here because the base records no point for click and step images.
  bitmap_control::drag_point() = {x, y};
}

void CMyBmpCtrl3Joystick::DoMouseMove(uint32_t flags, int32_t x, int32_t y) {
  if (GetMouseCaptor() != this || TestFlag(VO_READ_ONLY)) return;
  ui::Point& previous = bitmap_control::drag_point();
  const float s = (flags & ui::MK_CONTROL) ? 0.001f : 0.005f;
  const float nx = bitmap_control::clamp_unit(x_ + float(x - previous.x) * s);
  // Window y grows downwards, so moving up 20 pixels adds 0.1 at the normal rate.
  const float ny = bitmap_control::clamp_unit(y_ - float(y - previous.y) * s);
  // The point moves on even when a value is held at its limit, so turning back takes effect at
  // once.
  previous = {x, y};
  if (nx != x_) {
    // Stored before the write, so that a notification arriving during it finds the new value.
    x_ = nx;
    write_gui_input(positionX_, nx);
  }
  if (ny != y_) {
    y_ = ny;
    write_gui_input(positionY_, ny);
  }
  InvalidateInParent();
}
