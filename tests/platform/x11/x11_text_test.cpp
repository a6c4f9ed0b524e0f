// Text fields on the X11 back end under a private Xvfb: typed text through the X input method
// (a dead key, a compose sequence, a non-Latin key), the clipboard between two edit boxes and
// with a plain X client in both directions, the I-beam over an edit box, and the panel's
// standard controls driven by XTest clicks and keys.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/value_binding.h"
#include "gui/my_combo_box.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/text_label2.h"
#include "gui/value_controls.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/trackbar.h"
#include "platform/ui/x11_backend.h"
#include "tests/support/panel_test_bench.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

using namespace x11test;

namespace {

// Binds a key symbol to a key code the server leaves free and answers the code (0: none).
KeyCode bind_keysym(::Display* dpy, KeySym sym) {
  int low = 0, high = 0;
  XDisplayKeycodes(dpy, &low, &high);
  int per = 0;
  KeySym* map = XGetKeyboardMapping(dpy, KeyCode(low), high - low + 1, &per);
  KeyCode found = 0;
  for (int code = high; code >= low && !found; --code) {
    bool empty = true;
    for (int i = 0; i < per; ++i)
      if (map[(code - low) * per + i] != NoSymbol) empty = false;
    if (empty) found = KeyCode(code);
  }
  XFree(map);
  if (!found) return 0;
  KeySym syms[2] = {sym, sym};
  XChangeKeyboardMapping(dpy, found, 2, syms, 1);
  XSync(dpy, False);
  return found;
}

void tap_code(::Display* dpy, KeyCode code) {
  XTestFakeKeyEvent(dpy, code, True, CurrentTime);
  XTestFakeKeyEvent(dpy, code, False, CurrentTime);
  XSync(dpy, False);
}

void ctrl_tap(HostSide& host, KeySym sym) {
  host.key(XK_Control_L, true);
  host.tap(sym);
  host.key(XK_Control_L, false);
}

// A plain X client on a connection and thread of its own that owns the CLIPBOARD with a text
// and answers requests for it as UTF-8 until it is destroyed.
class ClipboardOwner {
 public:
  explicit ClipboardOwner(std::string text) : text_(std::move(text)) {
    dpy_ = XOpenDisplay(nullptr);
    win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    XSetSelectionOwner(dpy_, clipboard_, win_, CurrentTime);
    XSync(dpy_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~ClipboardOwner() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(dpy_);
  }
  bool owns() { return XGetSelectionOwner(dpy_, clipboard_) == win_; }

 private:
  void serve() {
    while (!stop_) {
      while (XPending(dpy_)) {
        XEvent e;
        XNextEvent(dpy_, &e);
        if (e.type != SelectionRequest) continue;
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        if (r.target == utf8_) {
          XChangeProperty(dpy_, r.requestor, r.property, utf8_, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data()), int(text_.size()));
          reply.property = r.property;
        }
        XEvent out;
        out.xselection = reply;
        XSendEvent(dpy_, r.requestor, False, NoEventMask, &out);
        XFlush(dpy_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  std::string text_;
  ::Display* dpy_;
  ::Window win_;
  Atom clipboard_, utf8_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    X11_TEST_NEEDS_SERVER();
    host_ = std::make_unique<HostSide>();
    ASSERT_TRUE(host_->dpy());
    panel_ = std::make_unique<X11Panel>(*host_);
    ASSERT_TRUE(panel_->ok()) << panel_->why();
  }
  void TearDown() override {
    panel_.reset();
    host_.reset();
  }
  HostSide& host() { return *host_; }
  X11Panel& panel() { return *panel_; }
  CMyEdit2* addEdit(ui::Rect r, variable<CString, MetaData_none>* text) {
    auto* e = new CMyEdit2;
    if (text) e->TextControl().attach(text);
    return panel().add(e, r);
  }

  std::unique_ptr<HostSide> host_;
  std::unique_ptr<X11Panel> panel_;
};

using X11TextTest = Fixture;

}  // namespace

TEST_F(X11TextTest, ADeadKeyAComposeSequenceAndANonLatinKeyArriveAsTheirCharacters) {
  ASSERT_TRUE(ui::x11HasInputMethod(panel().display()));
  const KeyCode dead = bind_keysym(host().dpy(), XK_dead_acute);
  const KeyCode multi = bind_keysym(host().dpy(), XK_Multi_key);
  const KeyCode cyrillic = bind_keysym(host().dpy(), XK_Cyrillic_ya);
  ASSERT_TRUE(dead && multi && cyrillic);
  CMyEdit2* edit = addEdit({10, 10, 200, 34}, nullptr);
  panel().click(20, 20);
  ASSERT_TRUE(edit->GetWnd()->hasFocus());
  host().tap(XK_a);
  tap_code(host().dpy(), dead);
  host().tap(XK_e);
  tap_code(host().dpy(), multi);
  host().tap(XK_o);
  host().tap(XK_c);
  tap_code(host().dpy(), cyrillic);
  panel().settle();
  EXPECT_EQ(edit->Edit()->text(), u"a\u00e9\u00a9\u044f");
}

TEST_F(X11TextTest, CopiedTextPastesIntoAnotherBoxAndToAndFromAPlainXClient) {
  variable<CString, MetaData_none> first, second;
  first.setValueQuiet(u"Tonweaver \u00e9t\u00e9");
  CMyEdit2* a = addEdit({10, 10, 200, 34}, &first);
  CMyEdit2* b = addEdit({10, 50, 200, 74}, &second);
  panel().click(20, 20);  // selects all on focus... then the click places the caret
  ctrl_tap(host(), XK_a);
  ctrl_tap(host(), XK_c);
  panel().click(20, 60);
  ctrl_tap(host(), XK_v);
  panel().settle();
  EXPECT_EQ(b->Edit()->text(), u"Tonweaver \u00e9t\u00e9");

  // A plain client asks for the clipboard as UTF-8.
  ::Display* dpy = host().dpy();
  Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  Atom prop = XInternAtom(dpy, "TEST_PASTE", False);
  ::Window requestor = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
  XConvertSelection(dpy, clipboard, utf8, prop, requestor, CurrentTime);
  XSync(dpy, False);
  XEvent e;
  bool answered = false;
  for (int i = 0; i < 200 && !answered; ++i) {
    panel().settle();
    answered = XCheckTypedWindowEvent(dpy, requestor, SelectionNotify, &e);
  }
  ASSERT_TRUE(answered);
  ASSERT_EQ(e.xselection.property, prop);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  XGetWindowProperty(dpy, requestor, prop, 0, 1024, True, AnyPropertyType, &type, &format, &count,
                     &after, &data);
  ASSERT_TRUE(data);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), "Tonweaver \xc3\xa9t\xc3\xa9");
  XFree(data);
  XDestroyWindow(dpy, requestor);

  // And back: another client takes the clipboard; pasting reads its text.
  ClipboardOwner owner("from \xe2\x99\xab the host");
  ASSERT_TRUE(owner.owns());
  panel().click(20, 20);
  ctrl_tap(host(), XK_a);
  ctrl_tap(host(), XK_v);
  panel().settle();
  EXPECT_EQ(a->Edit()->text(), u"from \u266b the host");
}

TEST_F(X11TextTest, ThePointerShowsTheIBeamOverAnEditBox) {
  int eventBase = 0, errorBase = 0;
  if (!XFixesQueryExtension(host().dpy(), &eventBase, &errorBase))
    GTEST_SKIP() << "the X server has no XFixes extension to read the pointer shape with";
  addEdit({10, 10, 200, 34}, nullptr);
  auto hotSpotShare = [&](ui::Point panelPoint) {
    host().moveTo(panel().screenPoint(panelPoint.x, panelPoint.y));
    panel().settle();
    XSync(host().dpy(), False);
    XFixesCursorImage* image = XFixesGetCursorImage(host().dpy());
    double share = image ? double(image->xhot) / std::max<int>(1, image->width) : -1;
    if (image) XFree(image);
    return share;
  };
  // The arrow's hot spot is at its left tip, the I-beam's in its middle.
  const double background = hotSpotShare({150, 150});
  const double text = hotSpotShare({100, 20});
  EXPECT_LT(background, 0.3);
  EXPECT_GT(text, 0.3);
  EXPECT_LT(hotSpotShare({150, 150}), 0.3);
}

TEST_F(X11TextTest, StandardControlsWorkWithRealClicksAndKeys) {
  variable<CString, MetaData_none> text;
  variable<short, MetaData_enum> choice;
  choice.setEnumList(u"Sine,Saw,Square");
  auto* label = new CMyTextLabel2;
  label->TextControl().attach(&text);
  panel().add(label, {10, 10, 150, 34});
  auto* entry = new CMyListEntry;
  entry->ListControl().attach(&choice);
  panel().add(entry, {10, 50, 150, 74});
  auto* slider = panel().add(new CMySliderCtrl, {200, 10, 230, 130});

  // The label opens its editor; typed text reaches the Text variable when the focus moves.
  panel().click(40, 20);
  host().tap(XK_h);
  host().tap(XK_i);
  panel().click(300, 200);
  EXPECT_EQ(text.getValue(), u"hi");

  // The list entry drops its list; a click on the third item chooses it.
  panel().click(40, 60);
  auto* combo = [&]() -> CMyComboBox2* {
    for (CVisualOb* c : panel().root().Children())
      if (auto* t = dynamic_cast<CMyComboBox2*>(c)) return t;
    return nullptr;
  }();
  ASSERT_TRUE(combo && combo->List() && combo->List()->isDropped());
  ui::Window* list = combo->List()->listWindow();
  const int32_t ih = combo->List()->itemHeight();
  const ui::Point item = list->clientToScreen({10, 1 + 2 * ih + ih / 2});
  host().click(panel().screenPoint(item.x, item.y));
  panel().settle();
  EXPECT_EQ(choice.getValue(), 2);

  // The slider follows the keys once clicked.
  ui::Trackbar* bar = slider->Trackbar();
  ASSERT_TRUE(bar);
  const ui::Rect t = bar->thumbRect();
  const ui::Point thumb = bar->clientToScreen({(t.left + t.right) / 2, (t.top + t.bottom) / 2});
  panel().click(thumb.x, thumb.y);
  const int32_t before = bar->pos();
  host().tap(XK_Down);
  host().tap(XK_Down);
  panel().settle();
  EXPECT_EQ(bar->pos(), before + 2);
}
