// Two X11 displays driven from two threads at once, as two plug-in editors idled from two host
// threads: each thread has its own connection, parent window and panel; repaints, server
// events and X errors on gone windows (the error trap is process-wide) interleave. Run under
// ThreadSanitizer in the tsan stage of test.sh.

#include <gtest/gtest.h>

#include <thread>

#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

using namespace guitest;
using namespace x11test;

namespace {

void drive(int rounds, bool& ok) {
  HostSide host;
  if (!host.dpy()) return;
  X11Panel panel(host);
  if (!panel.ok()) return;
  Box* boxes[4];
  for (int i = 0; i < 4; ++i) boxes[i] = panel.add(new Box, {10 + 40 * i, 10, 40 + 40 * i, 40});
  for (int r = 0; r < rounds; ++r) {
    {
      PanelScope scope;
      boxes[r % 4]->SetRect({10 + 40 * (r % 4), 10 + r % 30, 40 + 40 * (r % 4), 40 + r % 30});
      if (r % 7 == 0) panel.root().InvalidateAll(true);
    }
    if (r % 5 == 0) {
      XUnmapWindow(host.dpy(), host.parent());
      XMapWindow(host.dpy(), host.parent());
    }
    panel.settle();
  }
  // The parent goes first: the errors that follow are this display's own.
  XDestroyWindow(host.dpy(), host.parent());
  XSync(host.dpy(), False);
  for (int r = 0; r < 10; ++r) {
    {
      PanelScope scope;
      panel.root().InvalidateAll(true);
    }
    panel.settle();
  }
  ok = true;
}

}  // namespace

TEST(X11ThreadsTest, TwoDisplaysIdledFromTwoThreads) {
  X11_TEST_NEEDS_SERVER();
  use_test_fonts();
  bool ok[2] = {false, false};
  constexpr int kRounds = 40;
  std::thread a([&] { drive(kRounds, ok[0]); });
  std::thread b([&] { drive(kRounds, ok[1]); });
  a.join();
  b.join();
  EXPECT_TRUE(ok[0]);
  EXPECT_TRUE(ok[1]);
}
