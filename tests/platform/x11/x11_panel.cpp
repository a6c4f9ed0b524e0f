/*
 * Drives a panel from outside, over a second X connection, so that input and pixels pass through
 * the server as they would with a separate host program. HostSide owns that connection and the
 * parent window; X11Panel opens its own display inside that parent and keeps a reference to the
 * HostSide, which must therefore outlive it. Input is sent on the host connection, then settle()
 * lets the panel's side process it before results are read.
 */
#include "platform/ui/x11_backend.h"
#include "tests/support/panel_test_bench.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace x11test {

HostSide::HostSide(ui::Rect rect) {
  dpy_ = XOpenDisplay(nullptr);
  if (!dpy_) return;
  parent_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), rect.left, rect.top,
                                unsigned(rect.width()), unsigned(rect.height()), 0, 0, 0x203040);
  XMapWindow(dpy_, parent_);
  XSync(dpy_, False);
}

HostSide::~HostSide() {
  // Closing the connection also makes the server destroy the parent window, so it needs no call of
  // its own.
  if (dpy_) XCloseDisplay(dpy_);
}

ui::Point HostSide::rootPoint(::Window w, ui::Point client) {
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), client.x, client.y, &x, &y, &child);
  return {x, y};
}

ui::PixelBuffer HostSide::grab(::Window w, int32_t width, int32_t height) {
  ui::PixelBuffer out(width, height);
  XImage* img = XGetImage(dpy_, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!img) return out;
  // The mask keeps the low 24 bits, so a pixel read as 0xFF203040 is stored as 0x203040.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      out.setPixel(x, y, uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF);
  out.markDirty();
  XDestroyImage(img);
  return out;
}

void HostSide::moveTo(ui::Point root) {
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), root.x, root.y, CurrentTime);
  XSync(dpy_, False);
}

void HostSide::button(int32_t button, bool down) {
  XTestFakeButtonEvent(dpy_, unsigned(button), down ? True : False, CurrentTime);
  XSync(dpy_, False);
}

void HostSide::click(ui::Point root, int32_t b) {
  moveTo(root);
  button(b, true);
  button(b, false);
}

void HostSide::key(unsigned long keysym, bool down) {
  XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, keysym), down ? True : False, CurrentTime);
  XSync(dpy_, False);
}

void HostSide::tap(unsigned long keysym) {
  key(keysym, true);
  key(keysym, false);
}

void HostSide::sendKey(::Window w, unsigned long keysym, bool down, unsigned long time) {
  XEvent e{};
  e.xkey.type = down ? KeyPress : KeyRelease;
  e.xkey.display = dpy_;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(dpy_);
  e.xkey.time = time;
  e.xkey.keycode = XKeysymToKeycode(dpy_, keysym);
  e.xkey.same_screen = True;
  XSendEvent(dpy_, w, False, down ? KeyPressMask : KeyReleaseMask, &e);
  XSync(dpy_, False);
}

X11Panel::X11Panel(HostSide& host, ui::Size size) : host_(host) {
  use_test_fonts();
  auto backend = ui::openX11Backend(host.parent(), &why_);
  // On failure root_ stays null, which is what ok() tests, and why_ is left for the caller to
  // report.
  if (!backend) return;
  display_ = std::make_unique<ui::Display>(std::move(backend));
  root_ = new PanelHost(*display_, nullptr, {0, 0, size.cx, size.cy});
  PanelScope scope;
  root_->Open();
  settle();
}

X11Panel::~X11Panel() {
  if (!display_) return;
  display_->closeMenus();
  // The root was built on *display_, so it goes while the display still exists.
  delete root_;
  display_.reset();
}

::Window X11Panel::window() { return ::Window(ui::x11WindowOf(*root_->GetWnd())); }

void X11Panel::settle() {
  // The host's requests must reach the server first, or the display's sync could run before their
  // events exist. The second display sync follows the idle pass, covering what that pass sent.
  XSync(host_.dpy(), False);
  ui::x11Sync(*display_);
  {
    PanelScope scope;
    display_->idle();
  }
  ui::x11Sync(*display_);
}

ui::PixelBuffer X11Panel::grab() {
  settle();
  ui::Rect r = root_->GetWnd()->clientRect();
  return host_.grab(window(), r.width(), r.height());
}

ui::Point X11Panel::screenPoint(int32_t x, int32_t y) { return host_.rootPoint(window(), {x, y}); }

void X11Panel::click(int32_t x, int32_t y, int32_t button) {
  {
    // Never a double click with an earlier press (the clock is the real one).
    PanelScope scope;
    // Puts the last press 100 seconds back.
    CVisualOb::SetLastPressTime(display_->nowMs() - 100000);
  }
  host_.click(screenPoint(x, y), button);
  settle();
}

}  // namespace x11test
