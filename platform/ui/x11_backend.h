#pragma once
// The X11 back end of the window layer: a display whose top-level windows are real X windows,
// children of a foreign parent window (the host's, for an editor) or of the root window.
// Called on the thread that uses the display (the GUI side: whoever holds the instance's
// GUI-side lock).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/window.h"

namespace ui {

// Opens its own connection to the X server named by $DISPLAY. Top-level windows of the display
// become X children of `parentWindow` (an X11 Window id; 0: the root window). Answers null with
// the reason in *why when there is no server, the parent does not exist or the screen is not
// TrueColor of 24 or 32 bits.
std::unique_ptr<Backend> openX11Backend(uint64_t parentWindow, std::string* why);

// The X11 Window id of a window's top-level X window (0 when it has none or the display is
// not on X11).
uint64_t x11WindowOf(Window& w);

// Waits until the X server has handled every request the display sent and every event it has
// for the display is queued (the next idle pass reads them). For screenshots and tests; false
// when the display is not on X11.
bool x11Sync(Display& d);

// Whether the display reads typed text through an X input method (dead keys, compose).
bool x11HasInputMethod(Display& d);

}  // namespace ui
