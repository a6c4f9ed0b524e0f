#pragma once
// CMyBmpCtrl3: the bitmap control driven through GUI pins, registered as the panel module
// "Image2" and used by the built-in panel modules for their skinned widgets. Its pins, numbered
// as registered:
//   0 "Animation Position" in, float 0..1: the value shown (the control writes it when used)
//   1 "Filename" in, text: the skin image's name (default "knob_sm")
//   2 "Hint" in, text: the tool tip        3 "Menu Items" in, text: context-menu entries
//   4 "Menu Selection" in, int: gets the value of a chosen menu entry, then 0
//   5 "Mouse Down" out, 6 "Mouse Down" in, bool: true while pressed
//   7 "Frame Count" in, 8 "Frame Count" out, int: the image's frame count (0 without one)
// Knobs and bar graphs are drawn in linear light, sliders plainly; without an image it shows the
// missing-image picture at 20 by 20. An image that ignores the mouse (or a bar graph) makes the
// control transparent to presses. The joystick and tinted kinds derive from it
// (gui/bmp_ctrl3_joystick.h, gui/bmp_ctrl3_tinted.h).
//
// GUI thread, under the panel lock.

#include "core/gui_pin.h"
#include "core/module_info.h"
#include "gui/bmp_ctrl_unit.h"
#include "gui/gui_pin_write.h"

class CMyBmpCtrl3 : public CBoundBitmapControl, public HasGuiPins {
 public:
  enum Pin : int32_t {
    kAnimationPosition,
    kFilename,
    kHint,
    kMenuItems,
    kMenuSelection,
    kMouseDownOut,
    kMouseDownIn,
    kFrameCountIn,
    kFrameCountOut,
    kPinCount
  };
  // Context-menu commands of the "Menu Items" entries: the base plus the entry's value.
  static constexpr int32_t kMenuItemCommandBase = 41301;
  static constexpr int32_t kMenuItemCommandLast = 41799;

  // Closed, value 0, no image; the inputs hold their registered defaults until connected.
  CMyBmpCtrl3();
  ~CMyBmpCtrl3() override;

  // A new "Animation Position" (when an image is held) is clamped and shown.
  void OnAnimationPositionPin();
  // A new "Filename" while open swaps the image, resizes the control and repaints it.
  void OnFilenamePin();
  // Fetches the image named by "Filename" unless one is held; the control keeps its top-left
  // and takes the image's cell size (20 by 20 without), and both "Frame Count" pins receive the
  // frame count.
  void EnsureImage();
  int32_t ComputePosition() override;

  // Whether the image is fetched as a grey map (the tinted kind).
  virtual bool IsTinted() { return false; }
  // Where the frame is drawn inside the control: the image's padding offset.
  virtual ui::Point GetHandleOffset();

  GuiPinIn<float>& AnimationPositionPin() { return animation_; }
  GuiPinIn<CString>& FilenamePin() { return filename_; }
  GuiPinIn<CString>& MenuItemsPin() { return menuItems_; }
  GuiPinIn<int>& MenuSelectionPin() { return menuSelection_; }
  GuiPinOut<bool>& MouseDownOut() { return mouseDownOut_; }
  GuiPinIn<bool>& MouseDownIn() { return mouseDownIn_; }
  GuiPinIn<int>& FrameCountIn() { return frameCountIn_; }
  GuiPinOut<int>& FrameCountOut() { return frameCountOut_; }

  // ---- CVisualOb ----
  CString GetHint() override;
  // An image held that is neither a bar graph nor one that ignores the mouse.
  bool WantsMouse() override;
  // The parent's entries first, then one per "Menu Items" entry.
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
  void Open() override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;

  // ---- CPaintObject ----
  void OnDraw(ui::DeviceContext& dc) override;

 protected:
  ui::Point FrameOrigin() override { return GetHandleOffset(); }
  bool SlidersHit() override { return true; }
  void PublishValue(float v) override;
  void SetMouseDown(bool down) override;
  // Gives each input pin the default of its registered description.
  void SetPinDefaults(gui_pin_callback pins);
  // The cell size of the image, 20 by 20 without one.
  ui::Size CellSize();

 private:
  GuiPinIn<float> animation_;
  GuiPinIn<CString> filename_;
  GuiPinIn<CString> hint_;
  GuiPinIn<CString> menuItems_;
  GuiPinIn<int> menuSelection_;
  GuiPinOut<bool> mouseDownOut_;
  GuiPinIn<bool> mouseDownIn_;
  GuiPinIn<int> frameCountIn_;
  GuiPinOut<int> frameCountOut_;
};

// The registered pins of "Image2" by number (false past the last); the joystick and tinted kinds
// answer their own numbers and pass the others here.
bool image2_get_pin(int32_t index, PinDescriptor& pin);
