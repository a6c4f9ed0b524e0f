#pragma once
// Test-only panel module types (document object CUG2, panel object from the type's panel
// factory): "TW Test Value Source" shows a bar for its GUI output "Value" and sets it where it
// is clicked; "TW Test Value Box" shows two bars, its GUI input "Value In" and its
// parameter-bound GUI input "Level" (patch parameter 0), under its title.

#include "core/gui_pin.h"
#include "gui/paint_object.h"

namespace guitest {

class ValueView : public CPaintObject, public HasGuiPins {
 public:
  explicit ValueView(bool source) : source_(source) {}
  // The float value of a pin (0 without one).
  float Value(int32_t pin) const;
  void onGuiPinUpdate(int32_t, int32_t) override { InvalidateInParent(); }
  ui::Size RecalcExtent(int32_t, int32_t) override { return extent_ = {60, source_ ? 12 : 24}; }
  void OnDraw(ui::DeviceContext& dc) override;
  bool WantsMouse() override { return source_; }
  // A source takes the clicked fraction of its width as its value.
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;

 private:
  bool source_;
};

}  // namespace guitest
