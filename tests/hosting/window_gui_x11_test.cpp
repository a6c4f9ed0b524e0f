// A version-3 module's GUI in an X11 window of its own, under the program's private Xvfb: the
// panel object's window part becomes a real child of the panel's window, the GUI makes its window
// inside it on a connection of its own and draws there, follows the object, and goes with it.

#include <gtest/gtest.h>

#include "gui/panel_lock.h"
#include "hosting/ui_plugin3_hwnd.h"
#include "tests/hosting/sdk3_fixture.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

using namespace sdk3test;
using namespace x11test;

namespace {

TEST(Sdk3WindowGui, DrawsIntoItsChildOfThePanelsWindow) {
  X11_TEST_NEEDS_SERVER();
  data_folder();
  reset_report();
  HostSide host;
  ASSERT_TRUE(host.dpy());
  X11Panel panel(host);
  ASSERT_TRUE(panel.ok()) << panel.why();
  auto info = describe(kLibrary, kWindowXml);
  auto* gui = dynamic_cast<ui_plugin3_hwnd*>(info->CreateGuiObject());
  ASSERT_NE(gui, nullptr);
  panel.add(gui, {60, 40, 160, 100});
  ASSERT_EQ(report().windowOpens, 1);
  ::Window own = 0;
  {
    PanelScope scope;
    own = ::Window(gui->NativeWindowId());
  }
  ASSERT_NE(own, 0u);
  EXPECT_EQ(report().windowParent, own);
  EXPECT_EQ(gui->childWindow(), report().windowChild);
  // The GUI's window lies inside the object's, which lies in the panel's.
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(
      XQueryTree(host.dpy(), ::Window(report().windowChild), &root, &parent, &children, &n));
  if (children) XFree(children);
  EXPECT_EQ(parent, own);
  ASSERT_TRUE(XQueryTree(host.dpy(), own, &root, &parent, &children, &n));
  if (children) XFree(children);
  EXPECT_EQ(parent, panel.window());
  // It was told to fill the object's window.
  EXPECT_EQ(report().lastArrange[0], 0);
  EXPECT_EQ(report().lastArrange[1], 60);
  EXPECT_EQ(report().lastArrange[2], 0);
  EXPECT_EQ(report().lastArrange[3], 100);
  // Its drawing shows where the object is: blue, with a yellow bar at (10, 10).
  ui::PixelBuffer shot = panel.grab();
  EXPECT_EQ(shot.pixel(60 + 80, 40 + 40) & 0xFFFFFF, 0x3366CCu);
  EXPECT_EQ(shot.pixel(60 + 20, 40 + 12) & 0xFFFFFF, 0xFFCC00u);
  EXPECT_NE(shot.pixel(55, 40 + 40) & 0xFFFFFF, 0x3366CCu);
  // Moved, it follows; closed, it is gone.
  {
    PanelScope scope;
    gui->SetRect({100, 60, 200, 120});
  }
  shot = panel.grab();
  EXPECT_EQ(shot.pixel(100 + 80, 60 + 40) & 0xFFFFFF, 0x3366CCu);
  {
    PanelScope scope;
    gui->Close();
  }
  EXPECT_EQ(report().windowCloses, 1);
  EXPECT_EQ(gui->childWindow(), 0u);
}

}  // namespace
