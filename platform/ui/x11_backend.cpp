#include "platform/ui/x11_backend.h"

#include <poll.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

// Xlib last: its macros (None, Bool, Status, ...) must not reach the headers above.
#include "platform/ui/x11_functions.h"

namespace ui {

namespace {

using XWindow = ::Window;
using XDisplay = ::Display;

class X11Backend;

// ---- X errors ----
//
// Xlib's error handler is process-wide, and the host may use Xlib on connections of its own.
// Errors of a connection are read only inside Xlib calls on that connection, and ours is used
// only from the calls of this file, each of which runs inside an ErrorTrap: the trap installs
// our handler while any trap is open (counted across threads) and puts the previous one back
// when the last closes. The handler keeps errors of our connections (a window gone under us
// is then left alone) and hands every other connection's errors to the previous handler, so
// the host's own handling stays as it was. The handler of a lost connection (the server gone)
// is process-wide too and is trapped the same way: on our connection it returns, and the
// connection's own exit handler (ours, set when it opens) leaves the process running.

std::mutex g_trapMutex;  // guards the three below and the handler swaps
int g_trapDepth = 0;
XErrorHandler g_previous = nullptr;
XIOErrorHandler g_previousIO = nullptr;

std::mutex g_connMutex;  // guards g_connections
std::map<XDisplay*, X11Backend*> g_connections;

// Xlib's connection set-up and tear-down touch process-wide state of its own.
std::mutex g_openMutex;

int on_x_error(XDisplay* d, XErrorEvent* e);
int on_io_error(XDisplay* d);

class ErrorTrap {
 public:
  ErrorTrap() {
    std::lock_guard<std::mutex> lock(g_trapMutex);
    if (g_trapDepth++ == 0) {
      g_previous = XSetErrorHandler(on_x_error);
      g_previousIO = XSetIOErrorHandler(on_io_error);
    }
  }
  ~ErrorTrap() {
    std::lock_guard<std::mutex> lock(g_trapMutex);
    if (--g_trapDepth == 0) {
      // Someone installed a handler of their own meanwhile: theirs stays. The previous ones
      // stay recorded for a handler call that raced with this.
      XErrorHandler current = XSetErrorHandler(g_previous);
      if (current != on_x_error) XSetErrorHandler(current);
      XIOErrorHandler currentIO = XSetIOErrorHandler(g_previousIO);
      if (currentIO != on_io_error) XSetIOErrorHandler(currentIO);
    }
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
};

// A window of ours: a top-level window's X window or the native window of a hosted window.
struct XWin {
  XWin(Window& window) : w(&window), id(window.id()) {}
  Window* w;
  uint32_t id;  // the window's id: a window still alive is found again by it
  XWindow xid = 0;
  bool gone = false;  // destroyed under us (no request goes to it any more)
  bool popup = false;
  bool owned = false;  // a dialog: a desktop window of its own over the editor
  bool hosted = false;
  uint32_t topId = 0;  // hosted: the top-level window it lives in
  Rect placed;         // where the X window is (parent coordinates)
  bool mapped = false;
  Region exposed;    // areas the server asked to be drawn again
  XIC ic = nullptr;  // the input method's context of a top-level window
};

KeySym canonical(KeySym ks) {
  if (ks >= XK_a && ks <= XK_z) return ks - XK_a + XK_A;
  return ks;
}

// The virtual key of a key symbol, or 0.
int32_t virtual_key(KeySym ks) {
  ks = canonical(ks);
  if (ks >= XK_A && ks <= XK_Z) return int32_t('A' + (ks - XK_A));
  if (ks >= XK_0 && ks <= XK_9) return int32_t('0' + (ks - XK_0));
  if (ks >= XK_F1 && ks <= XK_F12) return int32_t(VK_F1 + (ks - XK_F1));
  switch (ks) {
    case XK_BackSpace: return VK_BACK;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R: return VK_MENU;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior: return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return VK_NEXT;
    case XK_End:
    case XK_KP_End: return VK_END;
    case XK_Home:
    case XK_KP_Home: return VK_HOME;
    case XK_Left:
    case XK_KP_Left: return VK_LEFT;
    case XK_Up:
    case XK_KP_Up: return VK_UP;
    case XK_Right:
    case XK_KP_Right: return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down: return VK_DOWN;
    case XK_Insert:
    case XK_KP_Insert: return VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete: return VK_DELETE;
    default: return 0;
  }
}

// The character a key gives (a UTF-16 unit; 0: none). Control characters come as the classic
// ones: backspace 8, tab 9, return 13, escape 27, Ctrl with a letter 1 to 26.
char16_t key_character(KeySym ks, const char* text, int32_t textLen) {
  if (ks == XK_Delete || ks == XK_KP_Delete) return 0;
  if (textLen == 1 && (uint8_t(text[0]) < 0x20)) return char16_t(uint8_t(text[0]));
  if (ks == XK_ISO_Left_Tab) return u'\t';
  if (ks == XK_KP_Enter) return u'\r';
  if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) {
    // Latin-1 symbols are their characters; XLookupString applied Shift and Caps Lock.
    if (textLen == 1) return char16_t(uint8_t(text[0]));
    return char16_t(ks);
  }
  if ((ks & 0xFF000000) == 0x01000000 && (ks & 0xFFFFFF) < 0x10000) return char16_t(ks & 0xFFFF);
  if (ks >= XK_KP_0 && ks <= XK_KP_9) return char16_t('0' + (ks - XK_KP_0));
  return 0;
}

// Xlib's input methods follow the process's character locale, which belongs to the host. Where
// that locale gives no input method (the "C" locale has no compose table), the method is opened
// under the UTF-8 variant of the C locale: the locale is switched for the opening only, under
// this lock, and put back at once.
std::mutex g_localeMutex;

XIM open_input_method(XDisplay* dpy) {
  std::lock_guard<std::mutex> lock(g_localeMutex);
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current ? current : "C";
  bool plain = saved == "C" || saved == "POSIX" || !XSupportsLocale();
  if (plain && !std::setlocale(LC_CTYPE, "C.UTF-8")) plain = false;
  XIM im = nullptr;
  if (XSupportsLocale()) {
    XSetLocaleModifiers("");
    im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (!im) {
      // The desktop's input method server is not there: Xlib's own (dead keys, compose).
      XSetLocaleModifiers("@im=none");
      im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    }
  }
  if (plain) std::setlocale(LC_CTYPE, saved.c_str());
  return im;
}

// The UTF-16 units of UTF-8 text an input method gave.
CString widen_input(const char* text, int32_t len) {
  return text::from_utf8(std::string_view(text, size_t(std::max(0, len))));
}

// A channel of a visual's mask: where the colour byte goes.
struct Channel {
  int shift = 0;
  int bits = 8;
};
Channel channel_of(unsigned long mask) {
  Channel c;
  if (!mask) return c;
  while (!(mask & 1)) {
    mask >>= 1;
    ++c.shift;
  }
  c.bits = 0;
  while (mask & 1) {
    mask >>= 1;
    ++c.bits;
  }
  return c;
}

class X11Backend : public Backend {
 public:
  X11Backend(XDisplay* dpy, XWindow parent, Visual* visual, int depth)
      : dpy_(dpy), parent_(parent), visual_(visual), depth_(depth) {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    if (!parent_) parent_ = root_;
    colormap_ = visual_ == DefaultVisual(dpy_, screen_)
                    ? DefaultColormap(dpy_, screen_)
                    : XCreateColormap(dpy_, root_, visual_, AllocNone);
    ownColormap_ = colormap_ != DefaultColormap(dpy_, screen_);
    gc_ = nullptr;
    red_ = channel_of(visual_->red_mask);
    green_ = channel_of(visual_->green_mask);
    blue_ = channel_of(visual_->blue_mask);
    // The picture's words go as they are when the visual's layout is theirs; a 32-bit visual
    // also reads the top byte as opacity, so it gets converted words with that byte set.
    direct_ = depth_ == 24 && visual_->red_mask == 0xFF0000 && visual_->green_mask == 0xFF00 &&
              visual_->blue_mask == 0xFF;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy_, True, &supported);
    refreshOrigin();
    im_ = open_input_method(dpy_);
    atomClipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    atomTargets_ = XInternAtom(dpy_, "TARGETS", False);
    atomUtf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    atomText_ = XInternAtom(dpy_, "TEXT", False);
    atomIncr_ = XInternAtom(dpy_, "INCR", False);
    atomProperty_ = XInternAtom(dpy_, "TW_SELECTION", False);
    // The selections are held by a window of their own, so they outlive any editor window.
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    selectionWindow_ =
        XCreateWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, InputOnly, nullptr, CWEventMask, &a);
  }

  ~X11Backend() override {
    {
      ErrorTrap trap;
      if (gc_) XFreeGC(dpy_, gc_);
      for (XWin& x : wins_) {
        if (x.ic) XDestroyIC(x.ic);
        if (!x.gone && !x.hosted) XDestroyWindow(dpy_, x.xid);
      }
      if (im_) XCloseIM(im_);
      for (::Cursor& c : cursors_)
        if (c) XFreeCursor(dpy_, c);
      if (selectionWindow_) XDestroyWindow(dpy_, selectionWindow_);
      if (ownColormap_) XFreeColormap(dpy_, colormap_);
      XSync(dpy_, False);
      std::lock_guard<std::mutex> lock(g_openMutex);
      XCloseDisplay(dpy_);
    }
    std::lock_guard<std::mutex> lock(g_connMutex);
    g_connections.erase(dpy_);
  }

  XDisplay* connection() const { return dpy_; }

  // The handler's report of an error on our connection (on the thread in the Xlib call).
  void noteError(const XErrorEvent& e) {
    ++errors_;
    if (e.error_code == BadWindow || e.error_code == BadDrawable) {
      for (XWin& x : wins_)
        if (x.xid == e.resourceid) x.gone = true;
    }
  }

  uint32_t nowMs() override { return system_ms(); }

  Rect screenRect() override {
    Rect s{0, 0, DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
    return s.offset(-origin_.x, -origin_.y);
  }

  // The desktop's work area of the first desktop (_NET_WORKAREA on the root window: x, y,
  // width, height), within the screen; the whole screen where no desktop gives one.
  Rect workArea() override {
    Rect s{0, 0, DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
    const Atom workArea = XInternAtom(dpy_, "_NET_WORKAREA", True);
    if (workArea != None) {
      ErrorTrap trap;
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(dpy_, root_, workArea, 0, 4, False, XA_CARDINAL, &type, &format,
                             &count, &after, &data) == Success &&
          data && type == XA_CARDINAL && format == 32 && count == 4) {
        // Format 32 comes as longs; odd values are kept within a sane range.
        const long* v = reinterpret_cast<const long*>(data);
        auto at = [&](int k) { return int32_t(std::clamp(v[k], 0L, 1L << 20)); };
        const Rect area = Rect{at(0), at(1), at(0) + at(2), at(1) + at(3)}.intersect(s);
        if (!area.empty()) s = area;
      }
      if (data) XFree(data);
    }
    return s.offset(-origin_.x, -origin_.y);
  }

  void topLevelAdded(Window& w) override {
    ErrorTrap trap;
    XWin x(w);
    x.popup = w.isPopup();
    x.owned = w.isOwned();
    const bool floating = x.popup || x.owned;
    Rect r = w.rect();
    Rect at = floating ? r.offset(origin_.x, origin_.y) : r;
    XSetWindowAttributes a{};
    a.colormap = colormap_;
    a.border_pixel = 0;
    a.background_pixmap = None;
    a.override_redirect = x.popup ? True : False;
    a.save_under = x.popup ? True : False;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
    x.xid = XCreateWindow(
        dpy_, floating ? root_ : parent_, at.left, at.top, unsigned(std::max(1, r.width())),
        unsigned(std::max(1, r.height())), 0, depth_, InputOutput, visual_,
        CWColormap | CWBorderPixel | CWBackPixmap | CWOverrideRedirect | CWSaveUnder | CWEventMask,
        &a);
    x.placed = at;
    if (x.owned) markTransient(x.xid, w);
    if (!gc_) gc_ = XCreateGC(dpy_, x.xid, 0, nullptr);
    if (im_ && !x.popup) {
      x.ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                       x.xid, XNFocusWindow, x.xid, nullptr);
      if (x.ic) {
        // The events the input method needs to see as well.
        unsigned long filter = 0;
        XGetICValues(x.ic, XNFilterEvents, &filter, nullptr);
        if (filter & ~a.event_mask) {
          XSetWindowAttributes more{};
          more.event_mask = a.event_mask | long(filter);
          XChangeWindowAttributes(dpy_, x.xid, CWEventMask, &more);
        }
      }
    }
    if (w.isVisible()) {
      XMapRaised(dpy_, x.xid);
      x.mapped = true;
    }
    wins_.push_back(std::move(x));
    XFlush(dpy_);
  }

  void topLevelChanged(Window& w) override {
    XWin* x = find(w);
    if (!x || x->gone || applyingServer_) return;
    ErrorTrap trap;
    place(*x, floating(*x) ? w.rect().offset(origin_.x, origin_.y) : w.rect(), w.isVisible());
    XFlush(dpy_);
  }

  void titleChanged(Window& w) override {
    XWin* x = find(w);
    if (!x || x->gone) return;
    ErrorTrap trap;
    setTitle(x->xid, w.title());
    XFlush(dpy_);
  }

  void topLevelRemoved(Window& w) override {
    ErrorTrap trap;
    uint32_t id = w.id();
    for (auto it = wins_.begin(); it != wins_.end();) {
      bool mine = it->id == id && !it->hosted;
      bool inside = it->hosted && it->topId == id;  // destroyed with its top-level window
      if (mine && it->ic) XDestroyIC(it->ic);
      if (mine && !it->gone) XDestroyWindow(dpy_, it->xid);
      if (mine || inside)
        it = wins_.erase(it);
      else
        ++it;
    }
    XFlush(dpy_);
  }

  void present(Window& w, const Region& changed) override {
    ErrorTrap trap;
    syncHosted(w.display());
    XWin* x = find(w);
    if (!x || x->gone || !x->mapped || !w.picture()) return;
    put(*x, *w.picture(), changed);
    XFlush(dpy_);
  }

  void pumpEvents(Display& display) override {
    ErrorTrap trap;
    syncHosted(display);
    while (XPending(dpy_) > 0) {
      XEvent e;
      XNextEvent(dpy_, &e);
      // The input method takes what belongs to a compose sequence or a dead key.
      if (im_ && XFilterEvent(&e, None)) continue;
      handle(display, e);
    }
    bool any = false;
    for (XWin& x : wins_) {
      if (x.exposed.empty() || x.hosted) continue;
      Region area = std::move(x.exposed);
      x.exposed = Region();
      Window* w = display.findWindow(x.id);
      if (w == x.w && !x.gone && x.mapped && w->picture()) {
        put(x, *w->picture(), area);
        any = true;
      }
    }
    if (any) XFlush(dpy_);
  }

  uint64_t hostForeignWindow(Window& w) override {
    for (XWin& x : wins_)
      if (x.hosted && x.id == w.id()) return x.gone ? 0 : x.xid;
    Window* top = w.topLevel();
    if (!top) return 0;
    if (top == &w) {
      XWin* t = find(w);
      return t && !t->gone ? t->xid : 0;
    }
    XWin* t = find(*top);
    if (!t || t->gone) return 0;
    ErrorTrap trap;
    XWin x(w);
    x.hosted = true;
    x.topId = top->id();
    Rect r = w.screenRect().offset(-top->rect().left, -top->rect().top);
    XSetWindowAttributes a{};
    a.colormap = colormap_;
    a.border_pixel = 0;
    a.background_pixel = 0;
    a.event_mask = StructureNotifyMask;
    x.xid = XCreateWindow(dpy_, t->xid, r.left, r.top, unsigned(std::max(1, r.width())),
                          unsigned(std::max(1, r.height())), 0, depth_, InputOutput, visual_,
                          CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &a);
    x.placed = r;
    if (w.isShown()) {
      XMapWindow(dpy_, x.xid);
      x.mapped = true;
    }
    XWindow id = x.xid;
    wins_.push_back(std::move(x));
    // The foreign program draws into it on its own connection: it must exist there now.
    XSync(dpy_, False);
    return id;
  }

  void sync() {
    ErrorTrap trap;
    XSync(dpy_, False);
  }

  bool hasInputMethod() const { return im_ != nullptr; }

  void setCursor(Window& top, ::ui::Cursor shape) override {
    XWin* x = find(top);
    if (!x || x->gone) return;
    ErrorTrap trap;
    const int32_t i = int32_t(shape);
    static const unsigned int glyphs[] = {XC_left_ptr, XC_left_ptr,          XC_xterm,
                                          XC_hand2,    XC_sb_v_double_arrow, XC_sb_h_double_arrow};
    if (i < 0 || i >= int32_t(std::size(glyphs))) return;
    if (!cursors_[i]) cursors_[i] = XCreateFontCursor(dpy_, glyphs[i]);
    XDefineCursor(dpy_, x->xid, cursors_[i]);
    XFlush(dpy_);
  }

  // The selections: ours are offered to every client of the server; reading one that another
  // client holds asks it for UTF-8 text (or Latin-1) and waits a moment for the answer.
  void setSelectionText(Selection which, const CString& text) override {
    ErrorTrap trap;
    const int32_t i = int32_t(which);
    owned_[i] = text;
    XSetSelectionOwner(dpy_, selectionAtom(which), selectionWindow_, lastTime_);
    own_[i] = XGetSelectionOwner(dpy_, selectionAtom(which)) == selectionWindow_;
    XFlush(dpy_);
  }

  bool selectionText(Selection which, CString& out) override {
    ErrorTrap trap;
    const int32_t i = int32_t(which);
    const Atom sel = selectionAtom(which);
    XWindow owner = XGetSelectionOwner(dpy_, sel);
    if (owner == selectionWindow_ && own_[i]) {
      out = owned_[i];
      return true;
    }
    if (owner == 0) return false;
    for (Atom target : {atomUtf8_, Atom(XA_STRING)}) {
      XDeleteProperty(dpy_, selectionWindow_, atomProperty_);
      XConvertSelection(dpy_, sel, target, atomProperty_, selectionWindow_, lastTime_);
      XFlush(dpy_);
      XEvent e;
      if (!waitSelectionNotify(e)) return false;
      if (e.xselection.property == 0) continue;  // refused this target: try the next
      return readProperty(out);
    }
    return false;
  }

  uint64_t topLevelId(Window& w) {
    Window* top = w.topLevel();
    XWin* x = top ? find(*top) : nullptr;
    return x && !x->gone ? x->xid : 0;
  }

 private:
  static bool floating(const XWin& x) { return x.popup || x.owned; }

  void setTitle(XWindow xid, const CString& title) {
    const std::string utf8 = text::to_utf8(title);
    XChangeProperty(dpy_, xid, XInternAtom(dpy_, "_NET_WM_NAME", False), atomUtf8_, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                    int(utf8.size()));
    std::string latin;
    for (char16_t c : title) latin += c < 0x100 ? char(c) : '?';
    XStoreName(dpy_, xid, latin.c_str());
  }

  // A dialog's window: a transient of the desktop window the editor lives in, of the dialog
  // type, titled; the window manager keeps it over the host.
  void markTransient(XWindow xid, Window& w) {
    XWindow top = parent_;
    if (top != root_) {
      // The host's window just below the root (its frame's client, or the frame itself).
      for (int depth = 0; depth < 64; ++depth) {
        XWindow rootRet = 0, parentRet = 0, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy_, top, &rootRet, &parentRet, &kids, &n)) break;
        if (kids) XFree(kids);
        if (!parentRet || parentRet == rootRet) break;
        top = parentRet;
      }
      XSetTransientForHint(dpy_, xid, top);
    }
    Atom type = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE", False);
    Atom dialog = XInternAtom(dpy_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(dpy_, xid, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dialog), 1);
    if (!w.title().empty()) setTitle(xid, w.title());
  }

  Atom selectionAtom(Selection which) const {
    return which == Selection::Clipboard ? atomClipboard_ : Atom(XA_PRIMARY);
  }

  // Waits up to a second for the answer to our conversion request.
  bool waitSelectionNotify(XEvent& e) {
    const uint32_t start = system_ms();
    while (true) {
      if (XCheckTypedWindowEvent(dpy_, selectionWindow_, SelectionNotify, &e)) return true;
      // Requests for our own selections keep being answered while we wait.
      XEvent req;
      while (XCheckTypedWindowEvent(dpy_, selectionWindow_, SelectionRequest, &req))
        answerSelectionRequest(req.xselectionrequest);
      const int32_t left = 1000 - int32_t(system_ms() - start);
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
      poll(&p, 1, std::min(left, 50));
      XEventsQueued(dpy_, QueuedAfterReading);
    }
  }

  bool readProperty(CString& out) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Up to 256 KB; larger texts come in increments, which are not read.
    if (XGetWindowProperty(dpy_, selectionWindow_, atomProperty_, 0, 65536, True, AnyPropertyType,
                           &type, &format, &count, &after, &data) != Success)
      return false;
    bool ok = false;
    if (data && format == 8 && type != atomIncr_) {
      std::string_view bytes(reinterpret_cast<const char*>(data), count);
      out = type == XA_STRING ? text::from_cp1252(bytes) : text::from_utf8(bytes);
      if (type == XA_STRING) {
        // Latin-1: bytes 0x80 to 0x9F are control characters there, not 1252's symbols.
        for (size_t k = 0; k < out.size() && k < bytes.size(); ++k) out[k] = uint8_t(bytes[k]);
      }
      ok = true;
    }
    if (data) XFree(data);
    return ok;
  }

  void answerSelectionRequest(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = dpy_;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    reply.property = 0;
    const int32_t i = r.selection == atomClipboard_ ? 0 : r.selection == XA_PRIMARY ? 1 : -1;
    // Obsolete clients name no property: the target's name is used.
    const Atom property = r.property ? r.property : r.target;
    if (i >= 0 && own_[i] && r.owner == selectionWindow_) {
      if (r.target == atomTargets_) {
        Atom targets[] = {atomTargets_, atomUtf8_, atomText_, XA_STRING};
        XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets), 4);
        reply.property = property;
      } else if (r.target == atomUtf8_ || r.target == atomText_ || r.target == XA_STRING) {
        std::string bytes;
        if (r.target == XA_STRING) {
          for (char16_t c : owned_[i]) bytes += c < 0x100 ? char(c) : '?';
        } else {
          bytes = text::to_utf8(owned_[i]);
        }
        XChangeProperty(dpy_, r.requestor, property,
                        r.target == XA_STRING ? Atom(XA_STRING) : atomUtf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
        reply.property = property;
      }
    }
    XEvent ev;
    ev.xselection = reply;
    XSendEvent(dpy_, r.requestor, False, NoEventMask, &ev);
    XFlush(dpy_);
  }

  XWin* find(Window& w) {
    for (XWin& x : wins_)
      if (x.id == w.id() && !x.hosted) return &x;
    return nullptr;
  }
  XWin* findX(XWindow xid) {
    for (XWin& x : wins_)
      if (x.xid == xid) return &x;
    return nullptr;
  }

  // Where the parent's client area lies on the screen: the display's coordinates are the
  // parent's, offset by it (pop-ups are placed and read through it).
  void refreshOrigin() {
    if (parent_ == root_) {
      origin_ = {0, 0};
      return;
    }
    ErrorTrap trap;
    int x = 0, y = 0;
    XWindow child;
    if (XTranslateCoordinates(dpy_, parent_, root_, 0, 0, &x, &y, &child)) origin_ = {x, y};
  }

  void place(XWin& x, const Rect& r, bool visible) {
    if (r != x.placed) {
      XMoveResizeWindow(dpy_, x.xid, r.left, r.top, unsigned(std::max(1, r.width())),
                        unsigned(std::max(1, r.height())));
      x.placed = r;
    }
    if (visible != x.mapped) {
      if (visible) {
        if (x.popup)
          XMapRaised(dpy_, x.xid);
        else
          XMapWindow(dpy_, x.xid);
      } else {
        XUnmapWindow(dpy_, x.xid);
      }
      x.mapped = visible;
    }
  }

  // Hosted windows follow their windows' places and visibility, and go with them.
  void syncHosted(Display& display) {
    for (auto it = wins_.begin(); it != wins_.end();) {
      if (!it->hosted) {
        ++it;
        continue;
      }
      Window* w = display.findWindow(it->id);
      if (w != it->w || w->isDead()) {
        if (!it->gone) XDestroyWindow(dpy_, it->xid);
        it = wins_.erase(it);
        continue;
      }
      if (!it->gone) {
        Window* top = w->topLevel();
        Rect r = w->screenRect().offset(-top->rect().left, -top->rect().top);
        place(*it, r, w->isShown());
      }
      ++it;
    }
  }

  void put(XWin& x, PixelBuffer& picture, const Region& area) {
    Rect client{0, 0, picture.width(), picture.height()};
    for (Rect r : area.rects()) {
      r = r.intersect(client);
      if (r.empty()) continue;
      if (direct_) {
        putImage(x.xid, picture.rowTopDown(r.top) + r.left, picture.stride(), r);
      } else {
        convert_.resize(size_t(r.width()) * r.height());
        uint32_t alpha =
            depth_ == 32 ? ~(visual_->red_mask | visual_->green_mask | visual_->blue_mask) : 0;
        for (int32_t y = 0; y < r.height(); ++y) {
          const uint32_t* src = picture.rowTopDown(r.top + y) + r.left;
          uint32_t* dst = convert_.data() + size_t(y) * r.width();
          for (int32_t i = 0; i < r.width(); ++i) {
            uint32_t p = src[i];
            dst[i] = scale((p >> 16) & 0xFF, red_) | scale((p >> 8) & 0xFF, green_) |
                     scale(p & 0xFF, blue_) | alpha;
          }
        }
        putImage(x.xid, convert_.data(), r.width(), r);
      }
    }
  }

  static uint32_t scale(uint32_t byte, const Channel& c) {
    return c.bits >= 8 ? byte << (c.shift + c.bits - 8) : (byte >> (8 - c.bits)) << c.shift;
  }

  // Sends `r.width()` by `r.height()` words starting at `first` (rows `stride` words apart) to
  // the window at r's top-left.
  void putImage(XWindow xid, uint32_t* first, int32_t stride, const Rect& r) {
    XImage* img =
        XCreateImage(dpy_, visual_, unsigned(depth_), ZPixmap, 0, reinterpret_cast<char*>(first),
                     unsigned(r.width()), unsigned(r.height()), 32, stride * 4);
    if (!img) return;
    // The words are in this machine's byte order; Xlib swaps them for a server of the other.
    uint16_t probe = 1;
    img->byte_order = *reinterpret_cast<uint8_t*>(&probe) ? LSBFirst : MSBFirst;
    XPutImage(dpy_, xid, gc_, img, 0, 0, r.left, r.top, unsigned(r.width()), unsigned(r.height()));
    img->data = nullptr;  // the picture's own memory
    XDestroyImage(img);
  }

  // The display's point of an event at root coordinates.
  Point displayPoint(int rootX, int rootY) const { return {rootX - origin_.x, rootY - origin_.y}; }

  // An embedded window's event tells where the parent is now (it may have moved).
  void learnOrigin(const XWin& x, Window& w, int ex, int ey, int rootX, int rootY) {
    if (floating(x)) return;
    origin_ = {rootX - ex - w.rect().left, rootY - ey - w.rect().top};
  }

  // Shift and Ctrl as the event saw them (held while the focus was elsewhere, say).
  void syncModifiers(Display& d, unsigned state) {
    bool shift = state & ShiftMask, ctrl = state & ControlMask;
    if (shift != d.isKeyDown(VK_SHIFT)) shift ? d.keyDown(VK_SHIFT) : d.keyUp(VK_SHIFT);
    if (ctrl != d.isKeyDown(VK_CONTROL)) ctrl ? d.keyDown(VK_CONTROL) : d.keyUp(VK_CONTROL);
  }

  void handle(Display& display, XEvent& e) {
    if (e.type == MappingNotify) {
      // The keyboard's layout changed: key codes mean other symbols now.
      XRefreshKeyboardMapping(&e.xmapping);
      return;
    }
    if (e.xany.window == selectionWindow_) {
      if (e.type == SelectionRequest) answerSelectionRequest(e.xselectionrequest);
      if (e.type == SelectionClear) {
        const int32_t i = e.xselectionclear.selection == atomClipboard_ ? 0 : 1;
        own_[i] = false;
        owned_[i].clear();
      }
      return;
    }
    XWin* x = findX(e.xany.window);
    if (!x) return;
    if (e.type == DestroyNotify) {
      if (e.xdestroywindow.window == x->xid) x->gone = true;
      return;
    }
    if (x->hosted || x->gone) return;
    Window* w = display.findWindow(x->id);
    if (w != x->w) return;
    XWindow xid = x->xid;  // x may move when windows come and go while handling
    switch (e.type) {
      case Expose:
        x->exposed.add(Rect{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                            e.xexpose.y + e.xexpose.height});
        break;
      case ConfigureNotify: {
        if (x->popup || e.xconfigure.window != xid) break;
        if (x->owned) {
          // A window manager may have placed or framed it: where it really is on the screen.
          int rx = 0, ry = 0;
          XWindow child;
          if (!XTranslateCoordinates(dpy_, xid, root_, 0, 0, &rx, &ry, &child)) break;
          Rect r{rx, ry, rx + e.xconfigure.width, ry + e.xconfigure.height};
          x->placed = r;
          applyingServer_ = true;
          w->setRect(r.offset(-origin_.x, -origin_.y));
          applyingServer_ = false;
          break;
        }
        Rect r{e.xconfigure.x, e.xconfigure.y, e.xconfigure.x + e.xconfigure.width,
               e.xconfigure.y + e.xconfigure.height};
        if (r == x->placed) break;
        // Moved or sized by someone else (the host): the window follows.
        x->placed = r;
        applyingServer_ = true;
        w->setRect(r);
        applyingServer_ = false;
        break;
      }
      case MotionNotify: {
        // Only the latest of a run of moves counts.
        XEvent next;
        while (XCheckTypedWindowEvent(dpy_, xid, MotionNotify, &next)) e = next;
        learnOrigin(*x, *w, e.xmotion.x, e.xmotion.y, e.xmotion.x_root, e.xmotion.y_root);
        syncModifiers(display, e.xmotion.state);
        display.mouseMove(displayPoint(e.xmotion.x_root, e.xmotion.y_root));
        break;
      }
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent& b = e.xbutton;
        lastTime_ = b.time;
        learnOrigin(*x, *w, b.x, b.y, b.x_root, b.y_root);
        bool down = e.type == ButtonPress;
        if (down && !x->popup) {
          // A press gives the window the keyboard, as clicking a window does.
          XSetInputFocus(dpy_, xid, RevertToParent, b.time);
        }
        syncModifiers(display, b.state);
        Point p = displayPoint(b.x_root, b.y_root);
        if (b.button == Button1 || b.button == Button3)
          display.mouseButton(int32_t(b.button), down, p);
        else if (down && (b.button == Button4 || b.button == Button5))
          display.mouseWheel(p, b.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
        break;
      }
      case KeyPress:
      case KeyRelease: {
        XKeyEvent& k = e.xkey;
        if (e.type == KeyRelease && XEventsQueued(dpy_, QueuedAfterReading) > 0) {
          // Without detectable auto-repeat a held key gives release and press at one time:
          // only the press counts (as a repeat).
          XEvent next;
          XPeekEvent(dpy_, &next);
          if (next.type == KeyPress && next.xkey.window == k.window &&
              next.xkey.keycode == k.keycode && next.xkey.time == k.time)
            break;
        }
        lastTime_ = k.time;
        char small[64];
        std::vector<char> big;
        char* text = small;
        KeySym ks = 0;
        int n = 0;
        bool composed = false;  // the text came from the input method
        if (e.type == KeyPress && x->ic) {
          Status status = 0;
          n = Xutf8LookupString(x->ic, &k, small, sizeof small - 1, &ks, &status);
          if (status == XBufferOverflow) {
            big.resize(size_t(n) + 1);
            text = big.data();
            n = Xutf8LookupString(x->ic, &k, text, n, &ks, &status);
          }
          if (status != XLookupChars && status != XLookupBoth) n = 0;
          if (status != XLookupKeySym && status != XLookupBoth) ks = 0;
          composed = true;
        } else {
          n = XLookupString(&k, small, sizeof small - 1, &ks, nullptr);
        }
        int32_t vk = virtual_key(ks);
        if (vk != VK_SHIFT && vk != VK_CONTROL) syncModifiers(display, k.state);
        if (e.type == KeyPress) {
          uint32_t id = x->id;
          if (vk) display.keyDown(vk);
          if (composed && n > 0 && !(n == 1 && uint8_t(text[0]) < 0x20) &&
              uint8_t(text[0]) != 0x7F) {
            // Text of the input method: a composed character, a dead key's result, any script.
            for (char16_t c : widen_input(text, n)) {
              if (!display.findWindow(id)) break;
              display.character(c);
            }
          } else {
            char16_t c = key_character(ks, text, n);
            if (c && display.findWindow(id)) display.character(c);
          }
        } else if (vk) {
          display.keyUp(vk);
        }
        break;
      }
      case FocusIn:
        if (x->ic && e.xfocus.detail != NotifyPointer) XSetICFocus(x->ic);
        if (e.xfocus.detail == NotifyInferior || e.xfocus.detail == NotifyPointer || x->popup ||
            display.focus())
          break;
        {
          Window* back = display.findWindow(lostFocus_);
          display.setFocus(back && back->topLevel() == w ? back : w);
        }
        break;
      case FocusOut:
        if (x->ic && e.xfocus.detail != NotifyInferior && e.xfocus.detail != NotifyPointer)
          XUnsetICFocus(x->ic);
        if (e.xfocus.detail == NotifyInferior || e.xfocus.detail == NotifyPointer ||
            e.xfocus.mode != NotifyNormal || x->popup)
          break;
        // The host took the keyboard: the focus window hears so, open menus close.
        if (Window* f = display.focus(); f && f->topLevel() == w) {
          lostFocus_ = f->id();
          display.setFocus(nullptr);
        }
        display.closeMenus();
        break;
      default: break;
    }
  }

  XDisplay* dpy_;
  XWindow parent_;
  Visual* visual_;
  int depth_;
  int screen_ = 0;
  XWindow root_ = 0;
  Colormap colormap_ = 0;
  bool ownColormap_ = false;
  GC gc_;
  bool direct_ = false;
  Channel red_, green_, blue_;
  std::vector<uint32_t> convert_;
  std::vector<XWin> wins_;
  Point origin_;
  bool applyingServer_ = false;
  uint32_t lostFocus_ = 0;
  int errors_ = 0;
  XIM im_ = nullptr;
  ::Cursor cursors_[6] = {};
  XWindow selectionWindow_ = 0;
  Atom atomClipboard_ = 0, atomTargets_ = 0, atomUtf8_ = 0, atomText_ = 0, atomIncr_ = 0,
       atomProperty_ = 0;
  CString owned_[2];
  bool own_[2] = {false, false};
  Time lastTime_ = CurrentTime;
};

int on_x_error(XDisplay* d, XErrorEvent* e) {
  bool registered = false;
  X11Backend* ours = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_connMutex);
    auto it = g_connections.find(d);
    if (it != g_connections.end()) {
      registered = true;
      ours = it->second;
    }
  }
  if (registered) {
    // Handled on the thread that is in the call on this connection: the back end's own.
    if (ours) ours->noteError(*e);
    return 0;
  }
  // Another connection's error (the host's own): its handler as before.
  XErrorHandler previous;
  {
    std::lock_guard<std::mutex> lock(g_trapMutex);
    previous = g_previous;
  }
  return previous && previous != on_x_error ? previous(d, e) : 0;
}

bool is_ours(XDisplay* d) {
  std::lock_guard<std::mutex> lock(g_connMutex);
  return g_connections.count(d) != 0;
}

int on_io_error(XDisplay* d) {
  if (is_ours(d)) return 0;
  XIOErrorHandler previous;
  {
    std::lock_guard<std::mutex> lock(g_trapMutex);
    previous = g_previousIO;
  }
  return previous && previous != on_io_error ? previous(d) : 0;
}

// A lost connection (the server went away) must not end the host's process: Xlib then leaves
// the connection dead and every later call on it returns at once.
void on_io_exit(XDisplay*, void*) {}

std::string hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// A TrueColor visual of 24 or 32 bits: the screen's default when it is one, else the first of
// 24 then 32 bits the screen offers; null with the reason when there is none.
Visual* pick_visual(XDisplay* dpy, int& depth, std::string& why) {
  int screen = DefaultScreen(dpy);
  Visual* def = DefaultVisual(dpy, screen);
  int defDepth = DefaultDepth(dpy, screen);
  if (def->c_class == TrueColor && (defDepth == 24 || defDepth == 32)) {
    depth = defDepth;
    return def;
  }
  for (int d : {24, 32}) {
    XVisualInfo info;
    if (XMatchVisualInfo(dpy, screen, d, TrueColor, &info)) {
      depth = d;
      return info.visual;
    }
  }
  why = "the X screen has no TrueColor visual of 24 or 32 bits (its default visual has " +
        std::to_string(defDepth) + " bits)";
  return nullptr;
}

}  // namespace

std::unique_ptr<Backend> openX11Backend(uint64_t parentWindow, std::string* why) {
  std::string reason;
  // The window and its drawing need these libraries: without one there is no editor, said why.
  for (auto library : {system_libraries::Library::x11, system_libraries::Library::cairo,
                       system_libraries::Library::fontconfig}) {
    if (!system_libraries::open(library, &reason)) {
      if (why) *why = reason;
      return nullptr;
    }
  }
  const char* name = std::getenv("DISPLAY");
  XDisplay* dpy = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    if (name && *name) dpy = XOpenDisplay(name);
  }
  if (!dpy) {
    if (why)
      *why = name && *name ? "cannot open the X display \"" + std::string(name) + "\""
                           : std::string("no X display (DISPLAY is not set)");
    return nullptr;
  }
  XSetIOErrorExitHandler(dpy, on_io_exit, nullptr);
  {
    std::lock_guard<std::mutex> lock(g_connMutex);
    g_connections[dpy] = nullptr;  // its errors are ours from now on
  }
  auto fail = [&](const std::string& r) -> std::unique_ptr<Backend> {
    {
      ErrorTrap trap;
      std::lock_guard<std::mutex> lock(g_openMutex);
      XCloseDisplay(dpy);
    }
    {
      std::lock_guard<std::mutex> lock(g_connMutex);
      g_connections.erase(dpy);
    }
    if (why) *why = r;
    return nullptr;
  };
  int depth = 0;
  Visual* visual = pick_visual(dpy, depth, reason);
  if (!visual) return fail(reason);
  if (parentWindow) {
    ErrorTrap trap;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, XWindow(parentWindow), &attrs))
      return fail("the parent window " + hex(parentWindow) + " does not exist");
  }
  std::unique_ptr<X11Backend> backend;
  {
    ErrorTrap trap;
    backend = std::make_unique<X11Backend>(dpy, XWindow(parentWindow), visual, depth);
  }
  {
    std::lock_guard<std::mutex> lock(g_connMutex);
    g_connections[dpy] = backend.get();
  }
  return backend;
}

uint64_t x11WindowOf(Window& w) {
  auto* be = dynamic_cast<X11Backend*>(&w.display().backend());
  return be ? be->topLevelId(w) : 0;
}

bool x11HasInputMethod(Display& d) {
  auto* be = dynamic_cast<X11Backend*>(&d.backend());
  return be && be->hasInputMethod();
}

bool x11Sync(Display& d) {
  auto* be = dynamic_cast<X11Backend*>(&d.backend());
  if (be) be->sync();
  return be != nullptr;
}

}  // namespace ui
