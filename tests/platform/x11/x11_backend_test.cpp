// The X11 back end under a private Xvfb: a panel in a child window of a parent the test makes
// (as a host does), its picture on the server, real input through XTest, pop-up menus as
// override-redirect windows, a message box within the desktop's work area, foreign child windows,
// refusals with a reason, and X errors on our connection (windows destroyed under us) that neither
// end the process nor take over the host's own error handling.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "gui/border.h"
#include "gui/context_menu.h"
#include "gui/scroll_decorator.h"
#include "gui/wnd_ob.h"
#include "platform/ui/dc.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tool_tip.h"
#include "platform/ui/x11_backend.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace guitest;
using namespace x11test;

namespace {

// The largest difference of one colour channel between two pictures of one size.
int32_t max_channel_difference(const ui::PixelBuffer& a, const ui::PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 256;
  int32_t worst = 0;
  for (int32_t y = 0; y < a.height(); ++y)
    for (int32_t x = 0; x < a.width(); ++x) {
      uint32_t p = a.pixel(x, y), q = b.pixel(x, y);
      for (int shift : {0, 8, 16})
        worst =
            std::max(worst, std::abs(int32_t((p >> shift) & 0xFF) - int32_t((q >> shift) & 0xFF)));
    }
  return worst;
}

// The golden tolerance of the panel pictures (PanelTestBench::matchesGolden).
constexpr int32_t kTolerance = 12;

// Text on a painted background.
class Label : public Box {
 public:
  explicit Label(CString text) : Box(nullptr, ui::rgb(250, 240, 200)), text_(std::move(text)) {}
  void OnDraw(ui::DeviceContext& dc) override {
    Box::OnDraw(dc);
    ui::Rect r = GetRect();
    dc.setBkMode(ui::TRANSPARENT);
    dc.setTextColour(ui::rgb(20, 20, 120));
    dc.drawText(text_, r, ui::DT_LEFT);
  }

 private:
  CString text_;
};

// The same few objects on any panel.
template <class Panel>
void build_sample(Panel& p) {
  auto* border = p.add(new CBorder, {10, 10, 150, 90});
  p.add(new Box(nullptr, ui::rgb(200, 60, 40)), {0, 0, 10, 10}, border);
  p.add(new Box(nullptr, ui::rgb(40, 160, 90)), {170, 20, 300, 120});
  p.add(new Label(u"Tonweaver panel 123"), {20, 140, 300, 170});
}

// A focusable box that records the keys and characters it receives.
class KeyBox : public Box {
 public:
  KeyBox() { SetFlag(VO_FOCUSABLE, true); }
  void OnPanelKeyDown(int32_t key, int32_t repeat, uint32_t flags) override {
    keys.push_back({key, flags});
    Box::OnPanelKeyDown(key, repeat, flags);
  }
  void DoChar(int32_t ch, int32_t repeat, uint32_t flags) override {
    chars += char16_t(ch);
    Box::DoChar(ch, repeat, flags);
  }
  std::vector<std::pair<int32_t, uint32_t>> keys;
  CString chars;
};

// Adds its entries, then lets its ancestors add theirs.
class MenuBox : public Box {
 public:
  void AddContextMenuItems(IContextMenuBuilder* b, int32_t x, int32_t y) override {
    b->addItem(this, 7, u"First", 100);
    b->addItem(this, 9, u"Second", 100);
    Box::AddContextMenuItems(b, x, y);
  }
};

// An object with a tool tip.
class HintBox : public Box {
 public:
  HintBox() { SetFlag(VO_TOOLTIP, true); }
  CString GetHint() override { return u"A hint"; }
};

// Scrolled content larger than its frame.
class Content : public Group {
 public:
  ui::Size RecalcExtent(int32_t, int32_t) override { return extent_ = {1000, 1000}; }
};

// Hosts a foreign window: its window part is a plain child window of the panel's window.
class ForeignHost : public CControlClient {
 public:
  void Open() override {
    CWndOb* above = GetWndOb();
    if (above && above->GetWnd() && !GetWnd())
      SetWindow(std::make_unique<ui::Window>(above->GetWnd()->display(), above->GetWnd(),
                                             GetRectInWindow()));
    CVisualOb::Open();
  }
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

  std::unique_ptr<HostSide> host_;
  std::unique_ptr<X11Panel> panel_;
};

using X11PanelTest = Fixture;

}  // namespace

TEST(X11BackendTest, RefusesToOpenWithAReason) {
  X11_TEST_NEEDS_SERVER();
  const std::string good = std::getenv("DISPLAY");
  std::string why;
  std::string shallow = tw_test::start_x_server(16, false, &why);
  ASSERT_FALSE(shallow.empty()) << why;
  struct Case {
    const char* what;
    const char* display;  // null: unset
    uint64_t parent;
    const char* reason;
  } cases[] = {
      {"no display", nullptr, 0, "no X display"},
      {"no server there", ":4999", 0, "cannot open the X display \":4999\""},
      {"no such parent", good.c_str(), 0x7FFFFF0, "the parent window 0x7fffff0 does not exist"},
      {"16-bit screen", shallow.c_str(), 0, "no TrueColor visual of 24 or 32 bits"},
  };
  for (const Case& c : cases) {
    if (c.display)
      setenv("DISPLAY", c.display, 1);
    else
      unsetenv("DISPLAY");
    why.clear();
    EXPECT_EQ(ui::openX11Backend(c.parent, &why), nullptr) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
  }
  setenv("DISPLAY", good.c_str(), 1);
  // The root window as parent, and a headless display has no X window.
  auto backend = ui::openX11Backend(0, &why);
  ASSERT_NE(backend, nullptr) << why;
  ui::HeadlessDisplay headless;
  ui::Window w(headless.display(), nullptr, {0, 0, 10, 10});
  EXPECT_EQ(ui::x11WindowOf(w), 0u);
  EXPECT_FALSE(ui::x11Sync(headless.display()));
}

TEST_F(X11PanelTest, TheWindowIsAChildOfTheParentAndShowsThePanelAsRenderedHeadless) {
  build_sample(panel());
  PanelTestBench bench({0, 0, 320, 240});
  build_sample(bench);

  ::Window w = panel().window();
  ASSERT_NE(w, 0u);
  ::Window root, parent, *children = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(host().dpy(), w, &root, &parent, &children, &n));
  if (children) XFree(children);
  EXPECT_EQ(parent, host().parent());
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(host().dpy(), w, &a));
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(std::make_pair(a.x, a.y), std::make_pair(0, 0));
  EXPECT_EQ(std::make_pair(a.width, a.height), std::make_pair(320, 240));

  ui::PixelBuffer headless = bench.render();
  EXPECT_LE(max_channel_difference(panel().grab(), headless), kTolerance);

  // Hidden and shown again by the host: the server asks for the picture again.
  XUnmapWindow(host().dpy(), host().parent());
  XMapWindow(host().dpy(), host().parent());
  EXPECT_LE(max_channel_difference(panel().grab(), headless), kTolerance);

  // One change, one repaint: it shows.
  {
    PanelScope scope;
    panel().add(new Box(nullptr, ui::rgb(10, 20, 250)), {200, 180, 260, 220});
    bench.add(new Box(nullptr, ui::rgb(10, 20, 250)), {200, 180, 260, 220});
  }
  EXPECT_LE(max_channel_difference(panel().grab(), bench.render()), kTolerance);
}

TEST(X11BackendTest, OnA32BitVisualThePanelShowsAsRenderedHeadless) {
  X11_TEST_NEEDS_SERVER();
  const std::string good = std::getenv("DISPLAY");
  std::string why;
  // A 16-bit screen whose only 24 or 32-bit TrueColor visual is the compositing one.
  std::string other = tw_test::start_x_server(16, true, &why);
  ASSERT_FALSE(other.empty()) << why;
  setenv("DISPLAY", other.c_str(), 1);
  {
    HostSide host;
    ASSERT_TRUE(host.dpy());
    X11Panel panel(host);
    setenv("DISPLAY", good.c_str(), 1);
    ASSERT_TRUE(panel.ok()) << panel.why();
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(host.dpy(), panel.window(), &a));
    EXPECT_EQ(a.depth, 32);
    build_sample(panel);
    PanelTestBench bench({0, 0, 320, 240});
    build_sample(bench);
    EXPECT_LE(max_channel_difference(panel.grab(), bench.render()), kTolerance);
  }
  setenv("DISPLAY", good.c_str(), 1);
}

TEST(X11BackendTest, AServerGoneUnderTheEditorEndsNothing) {
  X11_TEST_NEEDS_SERVER();
  const std::string good = std::getenv("DISPLAY");
  std::string why;
  std::string doomed = tw_test::start_x_server(24, false, &why);
  ASSERT_FALSE(doomed.empty()) << why;
  setenv("DISPLAY", doomed.c_str(), 1);
  auto backend = ui::openX11Backend(0, &why);
  setenv("DISPLAY", good.c_str(), 1);
  ASSERT_NE(backend, nullptr) << why;
  ui::Display display(std::move(backend));
  auto* root = new PanelHost(display, nullptr, {0, 0, 100, 100});
  {
    PanelScope scope;
    root->Open();
    display.idle();
  }
  tw_test::stop_x_server(doomed);
  // The connection breaks inside these calls: Xlib's own handling would end the process.
  {
    PanelScope scope;
    root->InvalidateAll(true);
    display.idle();
  }
  ui::x11Sync(display);
  delete root;
  SUCCEED();
}

TEST_F(X11PanelTest, TheHostResizingTheWindowResizesThePanel) {
  XResizeWindow(host().dpy(), panel().window(), 200, 100);
  panel().settle();
  EXPECT_EQ(panel().root().GetWnd()->rect(), (ui::Rect{0, 0, 200, 100}));
  // And the panel's own resize reaches the server.
  panel().root().GetWnd()->setRect({0, 0, 300, 150});
  panel().settle();
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(host().dpy(), panel().window(), &a));
  EXPECT_EQ(std::make_pair(a.width, a.height), std::make_pair(300, 150));
}

TEST_F(X11PanelTest, PressesArriveAtThePanelCoordinatesTheHeadlessPanelGets) {
  auto* box = panel().add(new Box, {80, 50, 180, 110});
  PanelTestBench bench({0, 0, 320, 240});
  auto* twin = bench.add(new Box, {80, 50, 180, 110});
  for (ui::Point p : {ui::Point{100, 60}, ui::Point{179, 109}}) {
    panel().click(p.x, p.y);
    bench.advance(1000);
    bench.click(p.x, p.y);
  }
  ASSERT_EQ(twin->presses.size(), 2u);
  EXPECT_EQ(box->presses, twin->presses);
  // Outside the box: nothing more.
  panel().click(20, 200);
  EXPECT_EQ(box->presses.size(), 2u);
}

TEST_F(X11PanelTest, ARightClickOpensTheContextMenuAsAnXWindowAndItsEntryDispatches) {
  auto* box = panel().add(new MenuBox, {40, 40, 200, 140});
  panel().click(100, 100, 3);
  std::vector<ui::Window*> menus = panel().display().openMenus();
  ASSERT_EQ(menus.size(), 1u);
  ::Window menu = ::Window(ui::x11WindowOf(*menus[0]));
  ASSERT_NE(menu, 0u);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(host().dpy(), menu, &a));
  EXPECT_TRUE(a.override_redirect);
  EXPECT_EQ(a.map_state, IsViewable);
  // Its top-left is where the pointer was, on the real screen.
  EXPECT_EQ(host().rootPoint(menu, {0, 0}), panel().screenPoint(100, 100));
  EXPECT_EQ(std::make_pair(a.width, a.height),
            std::make_pair(menus[0]->rect().width(), menus[0]->rect().height()));

  // Pointing at the second entry and clicking it.
  ui::Point item = host().rootPoint(menu, ui::menu_item_centre(*menus[0], 1));
  host().moveTo(item);
  panel().settle();
  host().click(item);
  panel().settle();
  EXPECT_TRUE(panel().display().openMenus().empty());
  EXPECT_EQ(box->commands, (std::vector<int32_t>{9}));

  // The host moves its window: the next menu still opens at the pointer.
  XMoveWindow(host().dpy(), host().parent(), 300, 200);
  panel().click(60, 50, 3);
  menus = panel().display().openMenus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(host().rootPoint(::Window(ui::x11WindowOf(*menus[0])), {0, 0}),
            panel().screenPoint(60, 50));
  EXPECT_EQ(panel().screenPoint(60, 50), (ui::Point{360, 250}));

  // The host takes the keyboard: the menu closes and the panel's window loses the focus, which
  // comes back with the keyboard.
  ui::Window* w = panel().root().GetWnd();
  ASSERT_TRUE(w->hasFocus());
  XSetInputFocus(host().dpy(), host().parent(), RevertToParent, CurrentTime);
  panel().settle();
  EXPECT_TRUE(panel().display().openMenus().empty());
  EXPECT_EQ(panel().display().focus(), nullptr);
  XSetInputFocus(host().dpy(), panel().window(), RevertToParent, CurrentTime);
  panel().settle();
  EXPECT_TRUE(w->hasFocus());
}

// A message box keeps within the work area a desktop gives (its panels at the top and the bottom
// of the screen): a long message's box is made lower, its text scrolls, and it is placed inside.
TEST_F(X11PanelTest, AMessageBoxKeepsWithinTheDesktopsWorkArea) {
  ::Display* dpy = host().dpy();
  const Atom workArea = XInternAtom(dpy, "_NET_WORKAREA", False);
  const long area[4] = {0, 40, 1024, 360};
  XChangeProperty(dpy, DefaultRootWindow(dpy), workArea, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(area), 4);
  XSync(dpy, False);
  struct Remove {
    ::Display* dpy;
    Atom atom;
    ~Remove() {
      XDeleteProperty(dpy, DefaultRootWindow(dpy), atom);
      XSync(dpy, False);
    }
  } remove{dpy, workArea};

  CString text;
  for (int32_t i = 0; i < 400; ++i) text += u"word" + text::from_utf8(std::to_string(i)) + u" ";
  ui::MessageBox* box =
      ui::MessageBox::Show(*panel().root().GetWnd(), {user_message::Type::warning, text, u""});
  panel().settle();
  const ::Window w = ::Window(ui::x11WindowOf(*box));
  ASSERT_NE(w, 0u);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(dpy, w, &a));
  EXPECT_EQ(a.map_state, IsViewable);
  const ui::Point at = host().rootPoint(w, {0, 0});
  EXPECT_GE(at.y, 40);
  EXPECT_LE(at.y + a.height, 400);
  auto* edit = dynamic_cast<ui::EditBox*>(box->item(ui::MessageBox::kText));
  ASSERT_NE(edit, nullptr);
  EXPECT_NE(edit->scrollBar(), nullptr);
  box->end(ui::IDOK);
  panel().settle();
}

TEST_F(X11PanelTest, AToolTipIsAnOverrideRedirectWindowBesideThePointer) {
  panel().add(new HintBox, {40, 40, 200, 140});
  host().moveTo(panel().screenPoint(60, 70));
  ui::ToolTip* tip = panel().root().GetToolTip();
  ASSERT_NE(tip, nullptr);
  // The tip shows once the pointer has rested for the tool-tip delay of the real clock: idle
  // passes until it does (bounded, so that a fault fails instead of hanging).
  for (int i = 0; i < 1500 && tip->text().empty(); ++i) {
    panel().settle();
    if (tip->text().empty()) usleep(20000);
  }
  ASSERT_EQ(tip->text(), CString(u"A hint"));
  panel().settle();
  ::Window w = ::Window(ui::x11WindowOf(*tip));
  ASSERT_NE(w, 0u);
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(host().dpy(), w, &a));
  EXPECT_TRUE(a.override_redirect);
  EXPECT_EQ(a.map_state, IsViewable);
  EXPECT_EQ(host().rootPoint(w, {0, 0}), panel().screenPoint(tip->rect().left, tip->rect().top));
  // A press hides it.
  panel().click(60, 70);
  ASSERT_TRUE(XGetWindowAttributes(host().dpy(), w, &a));
  EXPECT_EQ(a.map_state, IsUnmapped);
}

TEST_F(X11PanelTest, AWheelNotchScrollsAScrollDecoratorBy120Pixels) {
  ScrollDecorator* frame;
  {
    PanelScope scope;
    frame = new ScrollDecorator;
    auto* content = new Content;
    frame->AddOwnedChild(content);
    auto* box = new Box;
    content->AddOwnedChild(box);
    box->SetRect({0, 0, 1000, 1000});
    frame->RecalcExtent(300, 200);
  }
  panel().add(frame, {0, 0, 300, 200});
  panel().settle();
  ASSERT_TRUE(frame->VerticalBar().enabled);
  ui::Point at = panel().screenPoint(100, 100);
  host().click(at, 5);  // a notch down
  panel().settle();
  EXPECT_EQ(frame->GetScrollOffset().y, 120);
  host().click(at, 5);
  host().click(at, 4);  // and one up
  panel().settle();
  EXPECT_EQ(frame->GetScrollOffset().y, 120);
}

TEST_F(X11PanelTest, TabMovesTheFocusAndKeysReachTheFocusObject) {
  KeyBox* boxes[3];
  for (int i = 0; i < 3; ++i) {
    boxes[i] = panel().add(new KeyBox, {10 + 60 * i, 10, 60 + 60 * i, 40});
    boxes[i]->SetTabIndex(i);
  }
  panel().click(80, 20);
  ASSERT_EQ(CVisualOb::GetFocusObject(), boxes[1]);
  host().tap(XK_Tab);
  panel().settle();
  EXPECT_EQ(CVisualOb::GetFocusObject(), boxes[2]);
  host().key(XK_Shift_L, true);
  host().tap(XK_Tab);
  host().key(XK_Shift_L, false);
  panel().settle();
  ASSERT_EQ(CVisualOb::GetFocusObject(), boxes[1]);

  // Characters as typed (Shift applied), and the virtual keys with the repeat bit of a key
  // held down.
  boxes[1]->keys.clear();
  boxes[1]->chars.clear();
  host().tap(XK_a);
  host().key(XK_Shift_L, true);
  host().tap(XK_b);
  host().key(XK_Shift_L, false);
  host().key(XK_Left, true);
  // Auto-repeat: a second press while down, or (a server without detectable auto-repeat) a
  // release and a press at one time.
  host().sendKey(panel().window(), XK_Left, true, 5000);
  host().sendKey(panel().window(), XK_Left, false, 6000);
  host().sendKey(panel().window(), XK_Left, true, 6000);
  host().key(XK_Left, false);
  host().tap(XK_BackSpace);
  panel().settle();
  EXPECT_EQ(boxes[1]->chars, CString(u"aB\b"));
  using K = std::pair<int32_t, uint32_t>;
  EXPECT_EQ(boxes[1]->keys, (std::vector<K>{{'A', 0},
                                            {ui::VK_SHIFT, 0},
                                            {'B', 0},
                                            {ui::VK_LEFT, 0},
                                            {ui::VK_LEFT, ui::KF_REPEAT},
                                            {ui::VK_LEFT, ui::KF_REPEAT},
                                            {ui::VK_BACK, 0}}));
  EXPECT_FALSE(panel().display().isKeyDown(ui::VK_SHIFT));
}

TEST_F(X11PanelTest, AControlClientsForeignWindowIsARealChildAndItsDrawingShows) {
  auto* client = panel().add(new ForeignHost, {100, 60, 180, 120});
  ::Window id;
  {
    PanelScope scope;
    id = ::Window(client->NativeWindowId());
  }
  ASSERT_NE(id, 0u);
  EXPECT_EQ(client->NativeWindowId(), id);  // the same one again
  ::Window root, parent, *children = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(host().dpy(), id, &root, &parent, &children, &n));
  if (children) XFree(children);
  EXPECT_EQ(parent, panel().window());

  // The foreign program draws on its own connection; the panel repainting all of its window
  // leaves that drawing alone.
  GC gc = XCreateGC(host().dpy(), id, 0, nullptr);
  XSetForeground(host().dpy(), gc, 0xFF0000);
  XFillRectangle(host().dpy(), id, gc, 0, 0, 80, 60);
  XFreeGC(host().dpy(), gc);
  {
    PanelScope scope;
    panel().root().InvalidateAll(true);
  }
  ui::PixelBuffer shot = panel().grab();
  EXPECT_EQ(shot.pixel(100, 60), 0xFF0000u);
  EXPECT_EQ(shot.pixel(179, 119), 0xFF0000u);
  EXPECT_NE(shot.pixel(99, 60), 0xFF0000u);
  EXPECT_NE(shot.pixel(180, 119), 0xFF0000u);

  // It follows its object, and goes with it.
  {
    PanelScope scope;
    client->SetRect({10, 20, 90, 80});
  }
  panel().settle();
  EXPECT_EQ(host().rootPoint(id, {0, 0}), panel().screenPoint(10, 20));
  {
    PanelScope scope;
    client->DestroyWnd();
  }
  panel().settle();
  ASSERT_TRUE(XQueryTree(host().dpy(), panel().window(), &root, &parent, &children, &n));
  if (children) XFree(children);
  EXPECT_EQ(n, 0u);
}

namespace {

std::atomic<int> g_hostErrors{0};
int host_error_handler(::Display*, XErrorEvent*) {
  ++g_hostErrors;
  return 0;
}

}  // namespace

TEST(X11ErrorsTest, AWindowDestroyedUnderUsEndsNothingAndTheHostKeepsItsErrorHandler) {
  X11_TEST_NEEDS_SERVER();
  struct Case {
    const char* what;
    std::function<::Window(HostSide&, X11Panel&)> victim;
  } cases[] = {
      {"the host destroys its parent window first",
       [](HostSide& h, X11Panel&) { return h.parent(); }},
      {"someone destroys the panel's window", [](HostSide&, X11Panel& p) { return p.window(); }},
  };
  for (const Case& c : cases) {
    XErrorHandler before = XSetErrorHandler(host_error_handler);
    g_hostErrors = 0;
    {
      HostSide host;
      ASSERT_TRUE(host.dpy());
      auto panel = std::make_unique<X11Panel>(host);
      ASSERT_TRUE(panel->ok()) << panel->why();
      auto* box = panel->add(new Box, {10, 10, 100, 100});
      panel->settle();
      XDestroyWindow(host.dpy(), c.victim(host, *panel));
      XSync(host.dpy(), False);
      // Painting and moving before the loss is known, and after: requests on gone windows
      // fail quietly.
      {
        PanelScope scope;
        box->SetRect({20, 20, 120, 120});
        panel->root().InvalidateAll(true);
        panel->display().paint();
        panel->root().GetWnd()->setRect({0, 0, 200, 200});
      }
      ui::x11Sync(panel->display());
      panel->settle();
      panel->settle();
      panel.reset();  // closes the window that is gone
      EXPECT_EQ(g_hostErrors, 0) << c.what << ": our errors reached the host's handler";
      // The host's own errors still reach its handler.
      XDestroyWindow(host.dpy(), 0x7FFFFF0);
      XSync(host.dpy(), False);
      EXPECT_EQ(g_hostErrors, 1) << c.what;
    }
    EXPECT_EQ(XSetErrorHandler(before), host_error_handler) << c.what;
  }
}
