#pragma once
// The headless back end, the default for tests and tools: a display without a screen whose
// clock is advanced by hand, with input synthesized at window coordinates, and the window tree
// rendered into an image that can be written as PNG. Same thread rule as the display.

#include <memory>
#include <string>

#include "platform/text.h"

#include "platform/ui/pixels.h"
#include "platform/ui/window.h"

namespace ui {

class HeadlessBackend : public Backend {
 public:
  // The clock starts far from 0, so that a first press is never "soon after" time 0.
  explicit HeadlessBackend(Rect screen = {0, 0, 1024, 768}, uint32_t startMs = 1000000)
      : screen_(screen), now_(startMs) {}
  uint32_t nowMs() override { return now_; }
  Rect screenRect() override { return screen_; }
  void setNow(uint32_t ms) { now_ = ms; }
  // Paint passes that changed something, counted (tests of merged invalidation).
  int32_t presentCount() const { return presents_; }
  const Region& lastPresented() const { return lastPresented_; }
  void present(Window&, const Region& changed) override {
    ++presents_;
    lastPresented_ = changed;
  }
  // The pointer shape last set (the arrow until then).
  void setCursor(Window&, Cursor shape) override { cursor_ = shape; }
  Cursor shownCursor() const { return cursor_; }

 private:
  Cursor cursor_ = Cursor::Arrow;
  Rect screen_;
  uint32_t now_;
  int32_t presents_ = 0;
  Region lastPresented_;
};

class HeadlessDisplay {
 public:
  explicit HeadlessDisplay(Rect screen = {0, 0, 1024, 768});
  Display& display() { return display_; }
  HeadlessBackend& backend() { return *backend_; }
  uint32_t now() const { return backend_->nowMs(); }

  // Moves the clock forward, firing each timer at its due time on the way.
  void advance(uint32_t ms);

  // Input at a window's client coordinates (each is one input pass).
  void mouseMove(Window& w, Point p);
  void press(Window& w, Point p, int32_t button = 1);
  void release(Window& w, Point p, int32_t button = 1);
  // Press and release of the left button.
  void click(Window& w, Point p);
  // Two clicks in a row (a double click to a window that asks for them).
  void doubleClick(Window& w, Point p);
  // Press and release of the right button; an unhandled release becomes a context menu.
  void rightClick(Window& w, Point p);
  void wheel(Window& w, Point p, int32_t delta);
  void keyDown(int32_t vk) { display_.keyDown(vk); }
  void keyUp(int32_t vk) { display_.keyUp(vk); }
  // Key down, the character (when not 0), key up: what typing one key gives.
  void key(int32_t vk, char16_t ch = 0);
  // One character message per unit.
  void type(CStringView text);

  // Paints what is invalid, then composes every shown top-level window (back to front) over
  // the screen's background colour.
  PixelBuffer render(Rect area = {});
  // The picture of one window's area after a paint pass (within its top-level window).
  PixelBuffer renderWindow(Window& w);

 private:
  HeadlessBackend* backend_;
  Display display_;
};

}  // namespace ui
