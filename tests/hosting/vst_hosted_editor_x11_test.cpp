// The hosting test plug-in's editor under the program's private Xlib server: its window is made
// inside the window the host gives it, shows parameter 0, follows it on idle, sets it where
// clicked (reporting it to the host) and goes when closed.

#include <gtest/gtest.h>

#include "hosting/vst_hosted_plugin.h"
#include "tests/hosting/vst_hosted_fixture.h"
// Xlib last (its macros).
#include "tests/platform/x11/x11_panel.h"

using namespace x11test;

namespace {

// The bar's length in the window's pixels (its row at y = 15, from x = 10).
int bar_length(HostSide& host, ::Window w) {
  ui::PixelBuffer shot = host.grab(w, fake_hosted::kEditorWidth, fake_hosted::kEditorHeight);
  int n = 0;
  while (10 + n < fake_hosted::kEditorWidth &&
         (shot.pixel(10 + n, 15) & 0xFFFFFF) == fake_hosted::kEditorBar)
    ++n;
  return n;
}

TEST(VstHostedEditor, DrawsInsideTheHostsWindowAndReportsClicks) {
  X11_TEST_NEEDS_SERVER();
  HostSide host;
  ASSERT_TRUE(host.dpy());
  tw_test::RecordingHostApp app;
  VstHostedPlugin plugin(&app);
  ASSERT_TRUE(plugin.loadPlugin(tw_test::hosted_plugin_path()));
  fake_hosted::Record& record = tw_test::hosted_record(plugin);
  int32_t l, t, r, b;
  plugin.getEditorRect(l, t, r, b);
  EXPECT_EQ(r - l, fake_hosted::kEditorWidth);
  EXPECT_EQ(b - t, fake_hosted::kEditorHeight);

  plugin.setParameter(0, 0.5f);
  plugin.openEditor(reinterpret_cast<void*>(host.parent()));
  EXPECT_TRUE(plugin.editorOpen());
  EXPECT_EQ(app.idleStarts, 1);
  ASSERT_EQ(record.editorOpens, 1);
  EXPECT_EQ(record.editorParent, host.parent());
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  ASSERT_TRUE(XQueryTree(host.dpy(), ::Window(record.editorWindow), &root, &parent, &children, &n));
  if (children) XFree(children);
  EXPECT_EQ(parent, host.parent());
  const ::Window editor = ::Window(record.editorWindow);
  ui::PixelBuffer shot = host.grab(editor, fake_hosted::kEditorWidth, fake_hosted::kEditorHeight);
  EXPECT_EQ(shot.pixel(150, 80) & 0xFFFFFF, fake_hosted::kEditorBackground);
  EXPECT_EQ(bar_length(host, editor), 140);

  // The parameter moved by the host: drawn again on the next idle call.
  plugin.setParameter(0, 1.0f);
  plugin.idle();
  EXPECT_EQ(bar_length(host, editor), 280);

  // A click at x = 80 sets the parameter to a quarter and tells the host.
  host.click(host.rootPoint(editor, {80, 60}));
  for (int i = 0; i < 50 && app.automated.empty(); ++i) {
    plugin.idle();
    if (app.automated.empty()) usleep(10000);
  }
  ASSERT_EQ(app.automated.size(), 1u);
  EXPECT_EQ(app.automated[0].first, 0);
  EXPECT_FLOAT_EQ(app.automated[0].second, 0.25f);
  EXPECT_FLOAT_EQ(plugin.parameter(0), 0.25f);
  EXPECT_EQ(bar_length(host, editor), 70);

  plugin.closeEditor();
  EXPECT_FALSE(plugin.editorOpen());
  EXPECT_EQ(record.editorCloses, 1);
  XSync(host.dpy(), False);
  XWindowAttributes attributes;
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  EXPECT_FALSE(XGetWindowAttributes(host.dpy(), editor, &attributes));
  XSetErrorHandler(nullptr);
}

}  // namespace
