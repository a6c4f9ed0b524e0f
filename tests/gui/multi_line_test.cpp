// Patch cables: fitting the rectangle to the points, the hit tolerance that follows the width,
// and the drawn width of selected and unselected cables.

#include <gtest/gtest.h>

#include "gui/multi_line.h"
#include "gui/panel_lock.h"
#include "gui/vector2d.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

TEST(MultiLineTest, OpeningFitsTheRectangleToThePoints) {
  MultiLine line;
  EXPECT_TRUE(line.TestFlag(VO_OWNED));
  EXPECT_EQ(line.GetLayer(), 0);
  line.SetStart(10, 10);
  line.AddPoint(50, 30);
  line.Open();
  // The points span (10, 10) to (50, 30); the rectangle adds 3 pixels left and right and 7 above
  // and below. The points then become relative to its corner (7, 3), so (50, 30) turns into (43,
  // 27).
  EXPECT_EQ(line.GetRect(), (ui::Rect{7, 3, 53, 37}));
  EXPECT_EQ(line.Points(), (std::vector<ui::Point>{{3, 7}, {43, 27}}));

  MultiLine dot;
  dot.SetStart(20, 20);
  dot.Open();
  // A single point has no span, so only the margins remain: 6 by 14 pixels round (20, 20).
  EXPECT_EQ(dot.GetRect(), (ui::Rect{17, 13, 23, 27}));
}

struct HitCase {
  int32_t width;
  int32_t beside;  // pixels below a horizontal cable
  bool hit;
};

class CableHitTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(CableHitTest, ToleranceFollowsTheWidth) {
  MultiLine line;
  line.width = GetParam().width;
  line.SetStart(10, 50);
  line.AddPoint(110, 50);
  line.Open();  // rectangle (7, 43, 113, 57); the cable runs at local y 7
  // The largest offset tried, 5, still lies inside the rectangle (local y 12 of 14), so a miss
  // comes from the distance to the cable and not from the rectangle.
  EXPECT_EQ(line.HitTest({50, 7 + GetParam().beside}), GetParam().hit);
}

INSTANTIATE_TEST_SUITE_P(Widths, CableHitTest,
                         ::testing::Values(HitCase{1, 0, true}, HitCase{1, 1, true},
                                           HitCase{1, 2, false}, HitCase{1, -2, false},
                                           HitCase{6, 4, true}, HitCase{6, 5, false}));

TEST(MultiLineTest, SegmentsWithoutLengthAndPointsAwayAreNotHit) {
  EXPECT_FALSE(segment_hit_test(5, 5, 5, 5, 5, 5, 6));
  // The point lies about 0.71 from the diagonal, within the tolerance of 1; (60, 40) below is
  // about 14 away.
  EXPECT_TRUE(segment_hit_test(0, 0, 100, 100, 51, 50, 1));
  EXPECT_FALSE(segment_hit_test(0, 0, 100, 100, 60, 40, 1));
  // The distance is measured at right angles to the line: 4, not the 5 from (3, 4) to the start
  // point.
  EXPECT_DOUBLE_EQ(point_line_distance({0, 0}, {10, 0}, {3, 4}), 4.0);
}

TEST(MultiLineTest, APointInsideTheRectangleButAwayFromTheCableFindsWhatIsBehind) {
  PanelTestBench bench;
  auto* line = new MultiLine;
  line->SetStart(10, 10);
  line->AddPoint(110, 60);
  bench.add(line, {});
  PanelScope scope;
  EXPECT_EQ(bench.root().ObjectAtPoint({60, 35}, nullptr), line);
  // At x 100 the cable runs at y 55, so this point is 40 pixels above it though still inside the
  // fitted rectangle.
  EXPECT_EQ(bench.root().ObjectAtPoint({100, 15}, nullptr), &bench.root());
}

namespace {
// Rows of column x in which the cable's colour shows.
int32_t drawn_rows(const ui::PixelBuffer& p, int32_t x) {
  int32_t n = 0;
  // Only pure red counts; a pixel blended with the background would not.
  for (int32_t y = 0; y < p.height(); ++y)
    if (p.pixel(x, y) == 0xFF0000) ++n;
  return n;
}
}  // namespace

TEST(MultiLineTest, ASelectedCableIsDrawnTwiceAsWide) {
  PanelTestBench bench({0, 0, 120, 60});
  auto* line = new MultiLine;
  line->colour = ui::rgb(255, 0, 0);
  line->SetStart(10, 30);
  line->AddPoint(110, 30);
  bench.add(line, {});
  EXPECT_EQ(drawn_rows(bench.render(), 50), 1);
  {
    PanelScope scope;
    line->SetSelected(true);
  }
  EXPECT_EQ(drawn_rows(bench.render(), 50), 2);

  auto* dot = new MultiLine;
  dot->colour = ui::rgb(255, 0, 0);
  dot->SetStart(60, 10);
  bench.add(dot, {});
  // Column 60 crosses the dot's place at y 10 and the selected cable at y 30, whose two rows make
  // up the whole count.
  EXPECT_EQ(drawn_rows(bench.render(), 60), 2);  // the single point adds nothing
}
