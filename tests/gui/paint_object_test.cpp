// Painted objects, borders and grab frames: repaint requests on moves and resizes, how a border
// and a grab frame place their child and measure, and what a press on a frame's margin reaches.

#include <gtest/gtest.h>

#include "gui/border.h"
#include "gui/frame_grab.h"
#include "gui/panel_lock.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

TEST(PaintObjectTest, AMoveRepaintsBothPlacesInOneRequest) {
  Group parent;
  parent.Open();
  auto* box = new Box;
  parent.AddOwnedChild(box);
  box->SetRect({10, 10, 30, 20});
  box->Open();
  // Opening the box has already asked for a repaint, so the records are emptied to hold only what
  // the next SetRect causes.
  parent.repaints.clear();
  box->moves.clear();

  box->SetRect({15, 10, 35, 20});
  // One rectangle covers the old place (10 to 30) and the new one (15 to 35); the move is recorded
  // as the offset, not the position.
  EXPECT_EQ(parent.repaints, (std::vector<ui::Rect>{{10, 10, 35, 20}}));
  EXPECT_EQ(box->moves, (std::vector<ui::Point>{{5, 0}}));

  parent.repaints.clear();
  box->SetRect({15, 10, 45, 30});  // same top-left, larger
  EXPECT_EQ(parent.repaints, (std::vector<ui::Rect>{{15, 10, 45, 30}}));
  // Still the one move from before: a resize that keeps the top-left does not call OnMoved.
  EXPECT_EQ(box->moves.size(), 1u);

  parent.repaints.clear();
  box->SetRect({15, 10, 45, 30});
  EXPECT_TRUE(parent.repaints.empty());
}

TEST(PaintObjectTest, ClosedObjectsAskForNoRepaint) {
  Group parent;
  parent.Open();
  auto* box = new Box;
  parent.AddOwnedChild(box);
  box->SetRect({10, 10, 30, 20});
  box->SetRect({20, 10, 40, 20});
  EXPECT_TRUE(parent.repaints.empty());
  box->Open();
  box->Close();
  // The two entries come from Open and Close, each asking for the final rectangle; neither SetRect
  // before Open left one.
  EXPECT_EQ(parent.repaints, (std::vector<ui::Rect>{{20, 10, 40, 20}, {20, 10, 40, 20}}));
}

// The child's rectangle inside a 100 by 40 border, and the border's extent round a 50 by 20 child.
struct BorderCase {
  uint32_t flags;
  ui::Rect child;
  ui::Size extent;
};

class BorderTest : public ::testing::TestWithParam<BorderCase> {};

TEST_P(BorderTest, InsetPlacesAndMeasuresTheChild) {
  CBorder border;
  // The flags choose the inset, so they are set before SetRect places the child.
  border.SetFlag(GetParam().flags, true);
  auto* child = new Box;
  border.AddOwnedChild(child);
  border.SetRect({0, 0, 100, 40});
  EXPECT_EQ(child->GetRect(), GetParam().child);
  child->content = {50, 20};
  EXPECT_EQ(border.RecalcExtent(kUnlimitedExtent, kUnlimitedExtent), GetParam().extent);
  border.DeleteOwnedChildren();
}

// The inset is 1 pixel, or 3 when the border is sizable; either bit alone widens it on all four
// sides. A 50 by 20 child thus measures 52 by 22 or 56 by 26.
INSTANTIATE_TEST_SUITE_P(Insets, BorderTest,
                         ::testing::Values(BorderCase{0, {1, 1, 99, 39}, {52, 22}},
                                           BorderCase{VO_SIZABLE_X, {3, 3, 97, 37}, {56, 26}},
                                           BorderCase{VO_SIZABLE_Y, {3, 3, 97, 37}, {56, 26}}));

TEST(FrameGrabTest, AFrameLiesEightPixelsRoundItsControl) {
  FakeDoc doc;
  ui::Rect r{100, 100, 150, 120};
  // The constructor takes the control's rectangle and grows the caller's r by 8 on each side, so r
  // is the frame's rectangle from here on.
  control_frame_grab frame(&doc, r);
  EXPECT_EQ(r, (ui::Rect{92, 92, 158, 128}));
  EXPECT_EQ(frame.GetRect(), r);
  EXPECT_TRUE(frame.TestFlag(VO_OWNED) && frame.TestFlag(VO_MOVABLE) &&
              frame.TestFlag(VO_REPAINT_ON_SELECT));
  auto* control = new Box;
  frame.AddOwnedChild(control);
  frame.SetRect(r);
  EXPECT_EQ(control->GetRect(), (ui::Rect{8, 8, 58, 28}));
  frame.SetSelected(true);
  EXPECT_TRUE(control->IsSelected());
  // The extent: the control's, or the stored size of a sizable frame.
  EXPECT_EQ(frame.RecalcExtent(0, 0), (ui::Size{66, 36}));
  // The sizable frame takes its width from the placement, 80 + 16 = 96, while the height stays the
  // control's 20 + 16 = 36, not the stored 50.
  doc.placement = {0, 0, 80, 50};
  frame.SetFlag(VO_SIZABLE_X, true);
  EXPECT_EQ(frame.RecalcExtent(0, 0), (ui::Size{96, 36}));
  frame.DeleteOwnedChildren();
}

TEST(FrameGrabTest, ASizableControlOnlyGrowsItsFrame) {
  FakeDoc doc;
  ui::Rect r{100, 100, 150, 120};
  control_frame_grab frame(&doc, r);
  auto* control = new Box;
  control->SetFlag(VO_SIZABLE_X, true);
  frame.AddOwnedChild(control);
  frame.SetRect(r);
  // Resizing the control reports back to the frame. It would need only 40 + 16 = 56 pixels of
  // width, less than the 66 it has.
  control->SetRect({8, 8, 48, 28});  // 40 by 20: the frame stays 66 by 36
  EXPECT_EQ(frame.GetRect(), (ui::Rect{92, 92, 158, 128}));
  control->SetRect({8, 8, 88, 48});  // 80 by 40
  // 80 + 16 = 96 and 40 + 16 = 56, measured from the frame's fixed corner (92, 92).
  EXPECT_EQ(frame.GetRect(), (ui::Rect{92, 92, 188, 148}));
  control->SetFlag(VO_SIZABLE_X, false);
  control->SetRect({8, 8, 38, 18});  // not sizable: the frame follows exactly
  // Now the frame also shrinks, to 30 + 16 = 46 by 10 + 16 = 26.
  EXPECT_EQ(frame.GetRect(), (ui::Rect{92, 92, 138, 118}));
  frame.DeleteOwnedChildren();
}

TEST(FrameGrabTest, APressOnTheMarginReachesTheObjectBehind) {
  PanelTestBench bench;
  FakeDoc doc;
  ui::Rect r{40, 40, 90, 60};
  auto* frame = bench.add(new control_frame_grab(&doc, r), r);
  auto* control = bench.add(new Box, {8, 8, 58, 28}, frame);
  // Covers both click points, so it would also record the second press if the control did not take
  // it.
  auto* behind = bench.add(new Box(nullptr, ui::rgb(200, 200, 200)), {0, 0, 200, 100});
  bench.click(35, 35);  // the frame's margin
  // Keeps the two clicks apart in time: a double click goes to DoLButtonDblClk, which adds nothing
  // to presses.
  bench.advance(500);
  bench.click(50, 50);  // the control
  EXPECT_EQ(behind->presses, (std::vector<ui::Point>{{35, 35}}));
  // The frame starts at (32, 32) and the control 8 further in, at (40, 40), so (50, 50) arrives as
  // (10, 10).
  EXPECT_EQ(control->presses, (std::vector<ui::Point>{{10, 10}}));
}
