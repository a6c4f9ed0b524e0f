// The Xlib functions of the X11 back end, opened on first use (platform/ui/system_libraries.h).
#pragma once

#include "platform/ui/system_libraries.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>

namespace ui {

// Each entry names one Xlib function under the x11 library, so the spelling has to match the
// symbol that Xlib exports. XDestroyImage cannot be listed this way, as Xutil.h defines it as a
// macro that calls through the image itself.
TW_SYSTEM_FUNCTION(x11, XChangeProperty);
TW_SYSTEM_FUNCTION(x11, XChangeWindowAttributes);
TW_SYSTEM_FUNCTION(x11, XCheckTypedWindowEvent);
TW_SYSTEM_FUNCTION(x11, XCloseDisplay);
TW_SYSTEM_FUNCTION(x11, XCloseIM);
TW_SYSTEM_FUNCTION(x11, XConvertSelection);
TW_SYSTEM_FUNCTION(x11, XCreateColormap);
TW_SYSTEM_FUNCTION(x11, XCreateFontCursor);
TW_SYSTEM_FUNCTION(x11, XCreateGC);
TW_SYSTEM_FUNCTION(x11, XCreateIC);
TW_SYSTEM_FUNCTION(x11, XCreateImage);
TW_SYSTEM_FUNCTION(x11, XCreateWindow);
TW_SYSTEM_FUNCTION(x11, XDefineCursor);
TW_SYSTEM_FUNCTION(x11, XDeleteProperty);
TW_SYSTEM_FUNCTION(x11, XDestroyIC);
TW_SYSTEM_FUNCTION(x11, XDestroyWindow);
// Unlike XPending, this can count queued events without flushing the output buffer, depending on
// the mode passed.
TW_SYSTEM_FUNCTION(x11, XEventsQueued);
// An input method has to see an event before normal handling. When this answers true the event was
// consumed, and handling it again would double or break composed text.
TW_SYSTEM_FUNCTION(x11, XFilterEvent);
TW_SYSTEM_FUNCTION(x11, XFlush);
TW_SYSTEM_FUNCTION(x11, XFree);
TW_SYSTEM_FUNCTION(x11, XFreeColormap);
TW_SYSTEM_FUNCTION(x11, XFreeCursor);
TW_SYSTEM_FUNCTION(x11, XFreeGC);
TW_SYSTEM_FUNCTION(x11, XGetICValues);
TW_SYSTEM_FUNCTION(x11, XGetSelectionOwner);
TW_SYSTEM_FUNCTION(x11, XGetWindowAttributes);
TW_SYSTEM_FUNCTION(x11, XGetWindowProperty);
TW_SYSTEM_FUNCTION(x11, XInternAtom);
// With detectable repeat on, a held key sends repeated presses without a release between them.
TW_SYSTEM_FUNCTION(x11, XkbSetDetectableAutoRepeat);
TW_SYSTEM_FUNCTION(x11, XLookupString);
TW_SYSTEM_FUNCTION(x11, XMapRaised);
TW_SYSTEM_FUNCTION(x11, XMapWindow);
TW_SYSTEM_FUNCTION(x11, XMatchVisualInfo);
TW_SYSTEM_FUNCTION(x11, XMoveResizeWindow);
TW_SYSTEM_FUNCTION(x11, XNextEvent);
TW_SYSTEM_FUNCTION(x11, XOpenDisplay);
TW_SYSTEM_FUNCTION(x11, XOpenIM);
TW_SYSTEM_FUNCTION(x11, XPeekEvent);
TW_SYSTEM_FUNCTION(x11, XPending);
TW_SYSTEM_FUNCTION(x11, XPutImage);
TW_SYSTEM_FUNCTION(x11, XQueryTree);
TW_SYSTEM_FUNCTION(x11, XRefreshKeyboardMapping);
TW_SYSTEM_FUNCTION(x11, XSendEvent);
// Error handlers belong to the whole process, not to one display, so setting one also affects
// other users of Xlib in the host.
TW_SYSTEM_FUNCTION(x11, XSetErrorHandler);
TW_SYSTEM_FUNCTION(x11, XSetICFocus);
TW_SYSTEM_FUNCTION(x11, XSetInputFocus);
TW_SYSTEM_FUNCTION(x11, XSetIOErrorExitHandler);
// Xlib ends the process when an I/O error handler returns, unless the display has an exit handler
// set through XSetIOErrorExitHandler.
TW_SYSTEM_FUNCTION(x11, XSetIOErrorHandler);
TW_SYSTEM_FUNCTION(x11, XSetLocaleModifiers);
TW_SYSTEM_FUNCTION(x11, XSetSelectionOwner);
TW_SYSTEM_FUNCTION(x11, XSetTransientForHint);
TW_SYSTEM_FUNCTION(x11, XSupportsLocale);
TW_SYSTEM_FUNCTION(x11, XStoreName);
TW_SYSTEM_FUNCTION(x11, XSync);
TW_SYSTEM_FUNCTION(x11, XTranslateCoordinates);
TW_SYSTEM_FUNCTION(x11, XUnmapWindow);
TW_SYSTEM_FUNCTION(x11, XUnsetICFocus);
// Needs an input context; XLookupString works without one but does not compose text.
TW_SYSTEM_FUNCTION(x11, Xutf8LookupString);

}  // namespace ui
