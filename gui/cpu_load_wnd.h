#pragma once
// CMyCpuLoadWnd: a small plain child window (not a panel object) that shows a load figure 0..100
// as a bar from the left, 8 pixels high at y = 7: green turning red as the load rises, black
// for the rest of the 100 pixels. Loads outside 0..100 are held to it.
//
// Same thread rule as its display.

#include "platform/ui/window.h"

class CMyCpuLoadWnd : public ui::Window {
 public:
  CMyCpuLoadWnd(ui::Display& display, ui::Window* parent, const ui::Rect& rect)
      : ui::Window(display, parent, rect) {}

  // Stores the load (held to 0..100) and repaints, only when it differs from the stored one.
  void SetLoad(float load);
  float GetLoad() const { return load_; }

  // Paints the bar.
  bool onMessage(const ui::Message& m) override;

 private:
  float load_ = 0.0f;
};
