// The Xlib functions of the X11 back end, opened on first use (platform/ui/system_libraries.h).
#pragma once

#include "platform/ui/system_libraries.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace ui {

TW_SYSTEM_FUNCTION(x11, XCheckTypedWindowEvent);
TW_SYSTEM_FUNCTION(x11, XCloseDisplay);
TW_SYSTEM_FUNCTION(x11, XCreateColormap);
TW_SYSTEM_FUNCTION(x11, XCreateGC);
TW_SYSTEM_FUNCTION(x11, XCreateImage);
TW_SYSTEM_FUNCTION(x11, XCreateWindow);
TW_SYSTEM_FUNCTION(x11, XDestroyWindow);
TW_SYSTEM_FUNCTION(x11, XEventsQueued);
TW_SYSTEM_FUNCTION(x11, XFlush);
TW_SYSTEM_FUNCTION(x11, XFreeColormap);
TW_SYSTEM_FUNCTION(x11, XFreeGC);
TW_SYSTEM_FUNCTION(x11, XGetWindowAttributes);
TW_SYSTEM_FUNCTION(x11, XLookupString);
TW_SYSTEM_FUNCTION(x11, XMapRaised);
TW_SYSTEM_FUNCTION(x11, XMapWindow);
TW_SYSTEM_FUNCTION(x11, XMatchVisualInfo);
TW_SYSTEM_FUNCTION(x11, XMoveResizeWindow);
TW_SYSTEM_FUNCTION(x11, XNextEvent);
TW_SYSTEM_FUNCTION(x11, XOpenDisplay);
TW_SYSTEM_FUNCTION(x11, XPeekEvent);
TW_SYSTEM_FUNCTION(x11, XPending);
TW_SYSTEM_FUNCTION(x11, XPutImage);
TW_SYSTEM_FUNCTION(x11, XSetErrorHandler);
TW_SYSTEM_FUNCTION(x11, XSetIOErrorExitHandler);
TW_SYSTEM_FUNCTION(x11, XSetIOErrorHandler);
TW_SYSTEM_FUNCTION(x11, XSetInputFocus);
TW_SYSTEM_FUNCTION(x11, XSync);
TW_SYSTEM_FUNCTION(x11, XTranslateCoordinates);
TW_SYSTEM_FUNCTION(x11, XUnmapWindow);
TW_SYSTEM_FUNCTION(x11, XkbSetDetectableAutoRepeat);

}  // namespace ui
