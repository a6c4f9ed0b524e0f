#pragma once
// The plug-in's editor in a window of the host program's own on the X display: opened as a
// host opens it (effEditOpen with the X11 Window id of the parent), clicked through the XTEST
// extension, given editor idle calls for a while, and written as a PNG picture of the window.
// Runs on the host program's one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/twhost/plugin.h"

namespace twhost {

// A press and release of a mouse button (1 left, 3 right) at a point of the editor window.
struct EditorClick {
  int32_t button = 1;
  int32_t x = 0;
  int32_t y = 0;
};

struct ScreenshotSettings {
  std::string path;
  // Editor idle time after the clicks, in milliseconds.
  int32_t wait_ms = 500;
  std::vector<EditorClick> clicks;
};

// The editor's rectangle as the plug-in answers effEditGetRect; false when it has no editor or
// gives no rectangle.
bool editor_rect(Plugin& plugin, vst::ERect& rect);

// Opens the editor in a new top-level window of the rectangle's size, sends the clicks, runs
// editor idle (every 10 ms) for the wait, writes the window's picture and closes the editor.
// False with a clear error when there is no X display, the plug-in has no editor or does not
// open it, a click lies outside the window, or the picture cannot be taken or written.
bool editor_screenshot(Plugin& plugin, const ScreenshotSettings& settings, std::string& error);

}  // namespace twhost
