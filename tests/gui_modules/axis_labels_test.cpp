// The labels of a drawn picture's axes: moved inside the picture where they would be cut, left
// out where they would cover another label or a kept area, moved a little where allowed; and
// what is drawn is where they were placed.

#include <gtest/gtest.h>

#include "gui_modules/axis_labels.h"
#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "tests/support/panel_test_bench.h"

namespace {

class AxisLabelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_fonts();
    picture.fill(0);
    dc.setTextColour(ui::rgb(255, 255, 255));
    dc.setBkMode(ui::TRANSPARENT);
  }
  // The bounding box of the lit pixels (empty when none is lit).
  ui::Rect lit() const {
    ui::Rect box;
    for (int32_t y = 0; y < picture.height(); ++y)
      for (int32_t x = 0; x < picture.width(); ++x)
        if (picture.pixel(x, y) != 0) box = box.unite({x, y, x + 1, y + 1});
    return box;
  }
  static bool within(const ui::Rect& inner, const ui::Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
  }

  ui::PixelBuffer picture{100, 60};
  ui::DeviceContext dc{picture};
};

TEST_F(AxisLabelsTest, ALabelAcrossAnEdgeIsMovedInsideAndDrawnThere) {
  AxisLabels labels(dc, {0, 0, 100, 60});
  const ui::Size e = labels.extent(u"10.0");
  ASSERT_GT(e.cx, 0);
  ASSERT_GT(e.cy, 0);
  // Centred on the top-right corner: half of it would be outside on two sides.
  const ui::Rect r = labels.place(u"10.0", 100 - e.cx / 2, -e.cy / 2);
  EXPECT_EQ(r, (ui::Rect{100 - e.cx, 0, 100, e.cy}));
  const ui::Rect drawn = lit();
  ASSERT_FALSE(drawn.empty());
  EXPECT_TRUE(within(drawn, r)) << drawn.left << "," << drawn.top << " " << drawn.right << ","
                                << drawn.bottom;
}

TEST_F(AxisLabelsTest, ALabelThatWouldCoverAnotherOrAKeptAreaIsLeftOut) {
  AxisLabels labels(dc, {0, 0, 100, 60}, 2);
  labels.reserve({80, 0, 100, 12});  // a button
  const ui::Rect first = labels.place(u"-5", 10, 20);
  ASSERT_FALSE(first.empty());
  const ui::Rect before = lit();
  // Overlapping, and one pixel short of the gap of two: both left out, nothing more drawn.
  EXPECT_TRUE(labels.place(u"3", first.right - 1, 20).empty());
  EXPECT_TRUE(labels.place(u"3", first.right + 1, 20).empty());
  EXPECT_TRUE(labels.place(u"5", 85, 0).empty());
  EXPECT_EQ(lit(), before);
  // Two pixels away is room enough; a label wider than the picture never fits.
  EXPECT_FALSE(labels.place(u"3", first.right + 2, 20).empty());
  EXPECT_TRUE(labels.place(u"a label far wider than the picture", 0, 40).empty());
}

TEST_F(AxisLabelsTest, ALabelWithSlackTakesTheNearestFreePlace) {
  AxisLabels labels(dc, {0, 0, 100, 60});
  const ui::Rect row = labels.place(u"2.0", 20, 30);
  ASSERT_FALSE(row.empty());
  const int32_t h = row.height();
  // Wanted three pixels up into the row: without slack left out, with it just below the row
  // (the gap of one kept).
  EXPECT_TRUE(labels.place(u"-5.0", 20, row.top + 3).empty());
  const ui::Rect moved = labels.placeNear(u"-5.0", 20, row.top + 3, h);
  EXPECT_EQ(moved.top, row.bottom + 1);
  // Not beyond the slack.
  EXPECT_TRUE(labels.placeNear(u"-10", 20, row.top + 1, 2).empty());
}

}  // namespace
