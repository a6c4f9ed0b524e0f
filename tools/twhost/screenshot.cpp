/*
 * Shows a plug-in's editor in a borderless window, plays mouse clicks into it and saves what the
 * screen shows as a PNG. The display, editor size, clicks and XTEST extension are checked before
 * the window is made, so those failures have nothing to undo. The editor is opened only once its
 * parent is viewable, then gets idle calls between the steps, because this thread is the one that
 * drives it. From the window's creation on, every path reaches the closing steps at the end.
 */
#include "tools/twhost/screenshot.h"

#include <algorithm>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <bit>
#include <cstdlib>
#include <memory>

#include "platform/kernel.h"
#include "platform/text.h"
#include "platform/ui/pixels.h"

namespace twhost {

namespace {

constexpr uint32_t kIdlePeriodMs = 10;
// How long the window may take to be mapped, and the editor's child window to appear.
constexpr uint64_t kMapTimeoutMs = 5000;
// Editor idle between the opening and the first click, and after each click.
constexpr uint64_t kSettleMs = 100;

struct DisplayCloser {
  void operator()(::Display* d) const { XCloseDisplay(d); }
};
// XDestroyImage is a macro, so it needs a function object around it to serve as a deleter.
struct ImageDestroyer {
  void operator()(XImage* i) const { XDestroyImage(i); }
};

// One 8-bit channel from a pixel under a mask.
uint32_t channel(unsigned long pixel, unsigned long mask) {
  // A zero mask has no lowest bit to shift by and would make the divisor below zero.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const unsigned long value = (pixel & mask) >> shift;
  const unsigned long top = (1ul << bits) - 1;
  // Scales to 0-255 with rounding. For a 5-bit mask top is 31: 31 gives 255, and 16 gives (4080 +
  // 15) / 31 = 132.
  return static_cast<uint32_t>((value * 255 + top / 2) / top);
}

// Drains the host window's own events (the editor reads its own connection).
void drain(::Display* d) {
  // XNextEvent blocks on an empty queue, so it is called only while events are pending.
  while (XPending(d) > 0) {
    XEvent ev;
    XNextEvent(d, &ev);
  }
}

// Editor idle calls every 10 ms for the time given.
void idle_for(Plugin& plugin, ::Display* d, uint64_t ms) {
  // The body runs before the time is tested, so even a wait of 0 ms gives one idle call, a 10 ms
  // pause and the closing idle call.
  const uint64_t end = kernel::monotonic_ms() + ms;
  do {
    plugin.dispatch(vst::effEditIdle);
    drain(d);
    kernel::sleep_ms(kIdlePeriodMs);
  } while (kernel::monotonic_ms() < end);
  plugin.dispatch(vst::effEditIdle);
  // Waits until the server has handled this connection's requests. The editor's own connection is
  // not covered, which is why the time spent idling matters.
  XSync(d, False);
}

bool wait_mapped(::Display* d, Window w) {
  const uint64_t end = kernel::monotonic_ms() + kMapTimeoutMs;
  while (kernel::monotonic_ms() < end) {
    XWindowAttributes a;
    // Viewable means that the window and its ancestors are all mapped. It is polled, so no event
    // has to be selected for it.
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return true;
    drain(d);
    kernel::sleep_ms(kIdlePeriodMs);
  }
  return false;
}

}  // namespace

bool editor_rect(Plugin& plugin, vst::ERect& rect) {
  if (!plugin.hasFlag(vst::effFlagsHasEditor)) return false;
  vst::ERect* r = nullptr;
  // An answer of 0 or a null pointer both count as no rectangle. The caller's rect is written only
  // on success, with a copy of the plug-in's record.
  if (plugin.dispatch(vst::effEditGetRect, 0, 0, &r) == 0 || !r) return false;
  rect = *r;
  return true;
}

bool editor_screenshot(Plugin& plugin, const ScreenshotSettings& settings, std::string& error) {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) {
    error = "no X display for the screenshot: DISPLAY is not set";
    return false;
  }
  std::unique_ptr<::Display, DisplayCloser> display(XOpenDisplay(name));
  if (!display) {
    error = text::format("cannot open the X display \"%s\" for the screenshot", name);
    return false;
  }
  ::Display* d = display.get();
  vst::ERect rect{};
  if (!editor_rect(plugin, rect)) {
    error = "the plug-in has no editor";
    return false;
  }
  const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) {
    error = text::format("the editor's rectangle is empty (%d x %d)", width, height);
    return false;
  }
  for (const EditorClick& c : settings.clicks) {
    // Coordinates count from 0: in an editor 800 wide, column 799 is the last and 800 is refused.
    if (c.x >= width || c.y >= height) {
      error = text::format("the click at %d,%d lies outside the editor (%d x %d)", c.x, c.y, width,
                           height);
      return false;
    }
  }
  int event = 0, errorBase = 0, major = 0, minor = 0;
  // The extension is asked for only when there are clicks, so a plain picture works without it.
  if (!settings.clicks.empty() && !XTestQueryExtension(d, &event, &errorBase, &major, &minor)) {
    error = "the X server has no XTEST extension for the clicks";
    return false;
  }

  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(d, screen);
  attributes.override_redirect = True;  // placed where asked, whatever manages the screen
  const Window window = XCreateWindow(
      d, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, CopyFromParent,
      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
  XStoreName(d, window, "twhost editor");
  XMapRaised(d, window);
  XSync(d, False);
  bool ok = wait_mapped(d, window);
  if (!ok) error = "the editor's window was not shown";
  bool opened = false;
  if (ok) {
    // VST passes the parent's window id in the pointer argument. An answer of 0 counts as not
    // opened, and effEditClose is then not sent.
    opened = plugin.dispatch(vst::effEditOpen, 0, 0,
                             reinterpret_cast<void*>(static_cast<uintptr_t>(window))) != 0;
    if (!opened) {
      error = "the plug-in's editor did not open";
      ok = false;
    }
  }
  if (ok) {
    idle_for(plugin, d, kSettleMs);
    for (const EditorClick& c : settings.clicks) {
      int rootX = 0, rootY = 0;
      Window child = 0;
      // XTEST places the pointer in root coordinates, so the editor point is translated anew for
      // each click.
      XTranslateCoordinates(d, window, root, c.x, c.y, &rootX, &rootY, &child);
      // The pointer moves first because a button event carries no position and lands wherever the
      // pointer is.
      XTestFakeMotionEvent(d, screen, rootX, rootY, CurrentTime);
      XTestFakeButtonEvent(d, static_cast<unsigned>(c.button), True, CurrentTime);
      XTestFakeButtonEvent(d, static_cast<unsigned>(c.button), False, CurrentTime);
      XSync(d, False);
      // Gives the editor time to react, so that a menu opened by one click can be up for the next.
      idle_for(plugin, d, kSettleMs);
    }
    idle_for(plugin, d, static_cast<uint64_t>(settings.wait_ms));
    // What the screen shows over the editor's area: read from the root window, so that pop-up
    // menus, tool tips and dialogs over the editor are in the picture (a window's own image has
    // nothing where another window covers it).
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, root, 0, 0, &rootX, &rootY, &child);
    // XGetImage fails if the area reaches past the root window, so it is clipped: an editor 2000
    // wide at x 0 on a 1920 screen is read for 1920 columns. The picture keeps the editor's full
    // size.
    const int32_t shownWidth = std::min<int32_t>(width, DisplayWidth(d, screen) - rootX);
    const int32_t shownHeight = std::min<int32_t>(height, DisplayHeight(d, screen) - rootY);
    std::unique_ptr<XImage, ImageDestroyer> image(
        shownWidth > 0 && shownHeight > 0
            ? XGetImage(d, root, rootX, rootY, static_cast<unsigned>(shownWidth),
                        static_cast<unsigned>(shownHeight), AllPlanes, ZPixmap)
            : nullptr);
    if (!image) {
      error = "cannot read the editor's window from the X server";
      ok = false;
    } else {
      ui::PixelBuffer picture(width, height);
      for (int32_t y = 0; y < shownHeight; ++y) {
        for (int32_t x = 0; x < shownWidth; ++x) {
          const unsigned long p = XGetPixel(image.get(), x, y);
          picture.setPixel(x, y,
                           channel(p, image->red_mask) << 16 | channel(p, image->green_mask) << 8 |
                               channel(p, image->blue_mask));
        }
      }
      picture.markDirty();
      std::string why;
      if (!picture.writePng(settings.path, &why)) {
        error = "cannot write " + settings.path + ": " + why;
        ok = false;
      }
    }
  }
  // The editor is closed before its parent window is destroyed, as it may still use that window
  // while closing. This runs after a failed picture too.
  if (opened) plugin.dispatch(vst::effEditClose);
  XDestroyWindow(d, window);
  XSync(d, False);
  return ok;
}

}  // namespace twhost
