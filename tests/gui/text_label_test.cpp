// Text labels and module titles: transparent and opaque drawing, the extent of an empty label,
// a title following its module's title and, in a structure view only, its selection.

#include <gtest/gtest.h>

#include "core/cug.h"
#include "gui/panel_lock.h"
#include "gui/text_label.h"
#include "platform/ui/font.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

TEST(CMyTextLabel, TransparentShowsThePanelOpaqueFillsItsRectangle) {
  PanelTestBench bench({0, 0, 200, 100});
  bench.root().SetBackground(ui::rgb(20, 160, 40));
  auto* clear = bench.add(new CMyTextLabel(u"Hi", {}, true), {10, 10, 90, 30});
  auto* solid = bench.add(new CMyTextLabel(u"Hi", {}, false), {10, 50, 90, 70});
  solid->SetBackgroundColour(ui::rgb(200, 0, 0));
  clear->SetTextColour(ui::rgb(0, 0, 0));
  solid->SetTextColour(ui::rgb(0, 0, 0));
  ui::PixelBuffer picture = bench.render();
  // Corners of the text cells, away from the glyphs.
  EXPECT_EQ(picture.pixel(88, 28), 0x14A028u);
  EXPECT_EQ(picture.pixel(88, 68), 0xC80000u);
  EXPECT_EQ(picture.pixel(10, 69), 0xC80000u);
  EXPECT_EQ(picture.pixel(90, 69), 0x14A028u);  // only its rectangle
  // The text itself is drawn in both, dark on the panel and on the fill.
  auto dark = [&](int32_t top) {
    int32_t n = 0;
    for (int32_t y = top; y < top + 20; ++y)
      for (int32_t x = 10; x < 40; ++x) {
        const uint32_t p = picture.pixel(x, y);
        n += ((p >> 16) & 0xFF) < 60 && ((p >> 8) & 0xFF) < 60;
      }
    return n;
  };
  EXPECT_GT(dark(10), 5);
  EXPECT_GT(dark(50), 5);
}

TEST(CMyTextLabel, AnEmptyLabelKeepsTheExtentOfOneBlank) {
  PanelTestBench bench;
  CMyTextLabel empty(u"", {}, false), blank(u" ", {}, false), word(u"Level", {}, false);
  PanelScope scope;
  ui::Size e = empty.RecalcExtent(1, 1);
  EXPECT_EQ(e, blank.RecalcExtent(500, 500));
  EXPECT_GT(e.cy, 8);
  EXPECT_GT(word.RecalcExtent(0, 0).cx, e.cx);
}

TEST(CUGWndTitle, FollowsTheTitleAndInAStructureViewTheSelection) {
  const ui::Colour active = ui::sys_colour(ui::COLOR_ACTIVECAPTION);
  const ui::Colour inactive = ui::sys_colour(ui::COLOR_INACTIVECAPTION);
  for (int32_t viewType : {kPanelViewType, kStructureViewType}) {
    PanelTestBench bench;
    bench.root().SetViewType(viewType);
    CUG module;
    auto* title = new CUGWndTitle(&module);
    module.subscribe(title);
    title->SetText(u"Osc");
    bench.add(title, {10, 10, 100, 30});
    const ui::Colour before = title->GetBackgroundColour();
    module.SetSelected(true, false);
    EXPECT_EQ(title->GetBackgroundColour(), viewType == kStructureViewType ? active : before);
    module.SetSelected(false, false);
    EXPECT_EQ(title->GetBackgroundColour(), viewType == kStructureViewType ? inactive : before);
    module.SetTitle(u"Filter");
    EXPECT_EQ(title->GetText(), u"Filter");
  }
}
