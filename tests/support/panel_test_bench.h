#pragma once
// The panel test bench: a root panel in a window of the headless back end, panel objects added
// to it, input at panel coordinates (clicks, right clicks, keys, typing), the clock advanced by
// hand, and pictures rendered and compared with golden PNGs.
//
//   PanelTestBench bench({0, 0, 200, 120});        // the root window's screen rectangle
//   auto* border = bench.add(new CBorder, {10, 10, 110, 50});
//   bench.click(20, 20);                           // press and release at root coordinates
//   EXPECT_TRUE(bench.matchesGolden(bench.render(), "border"));
//
// A project's panel is built exactly as the editor builds it: showContainer gives the
// container's contents view (its panel view under a patch automation decorator, every module's
// panel representation, the GUI pins wired) to the root, sized to the root window and opened.
//
//   tw_test::LoadedProject project = tw_test::load_project(builder.bytes(), doc);
//   CMyView* view = bench.showProject(project);
//
// Golden pictures live in tests/golden/<name>.png. A comparison allows a small difference per
// colour channel; a failure writes <name>.actual.png and <name>.diff.png under
// <build>/test-output/. scripts/update_goldens.sh rewrites the goldens (TW_UPDATE_GOLDENS=1),
// to be looked at before they are committed.
//
// Text is drawn with a private font configuration that lists only the Liberation 2 and DejaVu
// core files (use_test_fonts), so pictures and extents do not depend on what else is installed.
// One thread per bench; benches on different threads are independent.

#include <gtest/gtest.h>

#include <string>

#include "gui/panel_host.h"
#include "gui/panel_view.h"
#include "platform/ui/headless.h"
#include "platform/ui/pixels.h"

// Points the process's font system at the test fonts (once); fails the test when a file is
// missing.
void use_test_fonts();

class CContainer;
namespace projectkit {
struct LoadedProject;
}

class PanelTestBench {
 public:
  // startMs 0: a clock start a million milliseconds after the previous bench's.
  explicit PanelTestBench(ui::Rect rect = {0, 0, 320, 240}, uint32_t startMs = 0);
  ~PanelTestBench();

  ui::HeadlessDisplay& screen() { return screen_; }
  ui::Display& display() { return screen_.display(); }
  PanelHost& root() { return *root_; }
  ui::Window& window() { return *root_->GetWnd(); }

  // Adds an owned child to the root (or to `parent`), places and opens it.
  template <class T>
  T* add(T* object, ui::Rect rect, CVisualOb* parent = nullptr) {
    place(object, rect, parent);
    return object;
  }

  // Builds the container's contents into the root as the editor does, sizes it to the root
  // window and opens it; answers the container's panel view.
  CMyView* showContainer(CContainer* container);
  // The same for the container a project shows (the host-facing one, else the top).
  CMyView* showProject(const projectkit::LoadedProject& project);

  // Input at root (window client) coordinates.
  void click(int32_t x, int32_t y) { screen_.click(window(), {x, y}); }
  void press(int32_t x, int32_t y) { screen_.press(window(), {x, y}); }
  void release(int32_t x, int32_t y) { screen_.release(window(), {x, y}); }
  void move(int32_t x, int32_t y) { screen_.mouseMove(window(), {x, y}); }
  void rightClick(int32_t x, int32_t y) { screen_.rightClick(window(), {x, y}); }
  void key(int32_t vk, char16_t ch = 0) { screen_.key(vk, ch); }
  void type(CStringView text) { screen_.type(text); }
  void advance(uint32_t ms) { screen_.advance(ms); }
  void wheel(int32_t x, int32_t y, int32_t delta) { screen_.wheel(window(), {x, y}, delta); }
  // Clicks the n-th item of the innermost open menu (separators count).
  bool chooseMenuItem(int32_t n);
  // Points at the n-th item of the innermost open menu (opens a sub-menu).
  bool pointMenuItem(int32_t n);

  // Paints, then the screen area (empty: the root window's rectangle) as a picture.
  ui::PixelBuffer render(ui::Rect area = {});

  // Compares with tests/golden/<name>.png within `tolerance` per channel.
  ::testing::AssertionResult matchesGolden(const ui::PixelBuffer& actual, const std::string& name,
                                           int32_t tolerance = 12);

 private:
  void place(CVisualOb* object, ui::Rect rect, CVisualOb* parent);
  ui::Point menuItemPoint(int32_t n, ui::Window*& menu);

  ui::HeadlessDisplay screen_;
  PanelHost* root_;
};
