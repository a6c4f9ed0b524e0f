#pragma once
// An up-down control: two arrow buttons that step a position within a range, optionally tied to
// a buddy edit box whose text is the position as a decimal number. A press on an arrow steps once
// and, held, repeats on the display's timer; with arrow keys on, Up and Down in the buddy step
// too. The position is read back from the buddy's text before each step. Each step reaches the
// owner through onScroll (SB_THUMBPOSITION with the new position) after the buddy's text was
// written. The buddy is held by its window id: a buddy that is gone is simply no longer used.
// Same thread rule as the display.

#include <cstdint>

#include "platform/ui/window.h"

namespace ui {

class EditBox;

class UpDown : public Window {
 public:
  static constexpr uint32_t kFirstRepeatMs = 400;
  static constexpr uint32_t kRepeatMs = 100;
  static constexpr int32_t kRepeatTimer = 0x5544;

  UpDown(Display& display, Window* parent, const Rect& rect, bool setBuddyInt, bool arrowKeys);
  ~UpDown() override;

  // Up steps toward `upper` (the lower limit may lie above the upper one: the arrows then run
  // the other way).
  void setRange(int32_t lower, int32_t upper);
  int32_t lower() const { return lower_; }
  int32_t upper() const { return upper_; }
  // Clamped to the range; written into the buddy with set-buddy-int.
  void setPos(int32_t pos);
  int32_t pos() const { return pos_; }
  void setBuddy(EditBox* buddy);
  EditBox* buddy() const;
  // One step up (+1) or down (-1), as an arrow press gives.
  void step(int32_t direction);

  bool onMessage(const Message& m) override;

 protected:
  virtual void onScroll(int32_t code, int32_t pos) {}

 private:
  void writeBuddy();
  void paint(DeviceContext& dc);

  int32_t lower_ = 0, upper_ = 100, pos_ = 0;
  bool setBuddyInt_;
  bool arrowKeys_;
  uint32_t buddyId_ = 0;
  int32_t held_ = 0;  // the arrow held: +1 up, -1 down
};

}  // namespace ui
