#pragma once
// A panel on the X11 back end, the way an editor shows one: a parent window made by the test on
// a connection of its own (the host's), the back end's display with a PanelHost in it, and
// input sent through XTest at real screen points. Runs on the program's private Xvfb.

#include <memory>
#include <string>

#include "gui/panel_host.h"
#include "gui/panel_lock.h"
#include "platform/ui/pixels.h"
#include "platform/ui/window.h"
#include "tests/support/x_server.h"

// Xlib last (its macros): include this header after the panel's.
#include <X11/Xlib.h>

namespace x11test {

// The test's own connection (the host side): a parent window and XTest input.
class HostSide {
 public:
  // Opens a connection to $DISPLAY and makes a mapped parent window at `rect` on the root.
  explicit HostSide(ui::Rect rect = {50, 40, 450, 340});
  ~HostSide();
  ::Display* dpy() const { return dpy_; }
  ::Window parent() const { return parent_; }
  // Where a window's client point lies on the screen (asked of the server).
  ui::Point rootPoint(::Window w, ui::Point client);
  // The window's pixels as the server has them (children of the same depth included).
  ui::PixelBuffer grab(::Window w, int32_t width, int32_t height);
  // XTest input at a root point; every call waits until the server has handled it.
  void moveTo(ui::Point root);
  void button(int32_t button, bool down);
  void click(ui::Point root, int32_t button = 1);
  void key(unsigned long keysym, bool down);
  // Press and release.
  void tap(unsigned long keysym);
  // A key event sent straight to a window (XTest drops a press of a key that is down, so
  // auto-repeat comes this way), at a server time.
  void sendKey(::Window w, unsigned long keysym, bool down, unsigned long time);

 private:
  ::Display* dpy_ = nullptr;
  ::Window parent_ = 0;
};

// A PanelHost of `size` at (0, 0) in the parent, opened, on a fresh X11 display.
class X11Panel {
 public:
  X11Panel(HostSide& host, ui::Size size = {320, 240});
  ~X11Panel();
  bool ok() const { return root_ != nullptr; }
  const std::string& why() const { return why_; }
  ui::Display& display() { return *display_; }
  PanelHost& root() { return *root_; }
  ::Window window();
  // Adds an owned child to the root (or to `parent`), places and opens it.
  template <class T>
  T* add(T* object, ui::Rect rect, CVisualOb* parent = nullptr) {
    PanelScope scope;
    (parent ? parent : root_)->AddOwnedChild(object);
    object->SetRect(rect);
    object->Open();
    return object;
  }
  // Lets the server and the display catch up: what the test sent is handled by the server,
  // its events reach the display, and an idle pass reads them and repaints.
  void settle();
  // The panel window's pixels as the server shows them, after settling.
  ui::PixelBuffer grab();
  // A panel (root client) point on the screen.
  ui::Point screenPoint(int32_t x, int32_t y);
  void click(int32_t x, int32_t y, int32_t button = 1);

 private:
  HostSide& host_;
  std::string why_;
  std::unique_ptr<ui::Display> display_;
  PanelHost* root_ = nullptr;
};

// Skips the test (with the reason) when no Xvfb can be had; sets $DISPLAY to the private one.
#define X11_TEST_NEEDS_SERVER()                                                    \
  do {                                                                             \
    if (!tw_test::private_x_server()) GTEST_SKIP() << tw_test::x_server_problem(); \
  } while (0)

}  // namespace x11test
