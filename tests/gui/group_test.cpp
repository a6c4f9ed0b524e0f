// Layout groups: grid sizes, spare room to the fill row and column, centring, shrinking a fill
// row, moving without layout, stacks and fixed-width tables, loose groups, and the container's
// panel group switched by its GUI pins.

#include <gtest/gtest.h>

#include "core/container.h"
#include "core/module_registry.h"
#include "gui/control_group.h"
#include "gui/frame_grab.h"
#include "gui/group.h"
#include "gui/panel_lock.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

Box* box(int32_t w, int32_t h, uint32_t flags = 0) {
  auto* b = new Box;
  b->content = {w, h};
  b->SetFlag(flags | VO_OWNED, true);
  return b;
}

// Measures the group without limit and places it at (0, 0) with that size plus `more`.
ui::Size lay_out(CGroup& g, ui::Size more = {}) {
  PanelScope scope;
  ui::Size e = g.RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
  g.SetRect({0, 0, e.cx + more.cx, e.cy + more.cy});
  return e;
}

}  // namespace

TEST(CGroup, RowsAndColumnsTakeTheirLargestMemberPlusTheGaps) {
  {
    CGroup g;
    Box* only = box(50, 20);
    g.AddItem(only, 0, 0);
    EXPECT_EQ(lay_out(g), (ui::Size{52, 24}));
    EXPECT_EQ(only->GetRect(), (ui::Rect{0, 0, 50, 20}));
  }
  CGroup g;
  Box* a = box(30, 10);
  Box* b = box(40, 16);
  g.AddItem(a, 0, 0);
  g.AddItem(b, 0, 1);
  EXPECT_EQ(lay_out(g), (ui::Size{74, 20}));
  EXPECT_EQ(g.ColumnWidths(), (std::vector<int32_t>{30, 40}));
  EXPECT_EQ(g.RowHeights(), (std::vector<int32_t>{16}));
  EXPECT_EQ(a->GetRect(), (ui::Rect{0, 3, 30, 13}));
  EXPECT_EQ(b->GetRect(), (ui::Rect{32, 0, 72, 16}));
}

TEST(CGroup, SpareWidthGoesToTheFillColumnAndCentringHalvesTheRest) {
  struct Case {
    const char* name;
    uint32_t flagsOfSecond;
    ui::Rect second;
  } cases[] = {
      // 20 spare pixels widen column 1 from 40 to 60: a fill child takes it all.
      {"fill", VO_FILL_X, {32, 0, 92, 16}},
      // Without a fill column the children keep their places; the spare stays at the right.
      {"none", 0, {32, 0, 72, 16}},
  };
  for (const Case& k : cases) {
    CGroup g;
    g.AddItem(box(30, 10), 0, 0);
    Box* second = box(40, 16, k.flagsOfSecond);
    g.AddItem(second, 0, 1);
    lay_out(g, {20, 0});
    EXPECT_EQ(second->GetRect(), k.second) << k.name;
    EXPECT_EQ(g.GetRect().width(), 94) << k.name;
  }
  // A 10-wide centred child in a 15-wide column sits at offset 2.
  CGroup g;
  g.AddItem(box(15, 10), 0, 0);
  Box* centred = box(10, 10, VO_CENTRE_X);
  g.AddItem(centred, 1, 0);
  lay_out(g);
  EXPECT_EQ(centred->GetRect().left, 2);
}

namespace {
// A member that can shrink in height to a floor (a text block that wraps, say).
class Shrinkable : public Box {
 public:
  ui::Size RecalcExtent(int32_t w, int32_t h) override {
    return extent_ = {content.cx, std::clamp(h, floor, content.cy)};
  }
  int32_t floor = 30;
};
}  // namespace

TEST(CGroup, AFillRowShrinksOnlyAsFarAsItsMembersAllow) {
  CGroup g;
  g.AddItem(box(20, 20), 0, 0);
  auto* s = new Shrinkable;
  s->content = {20, 100};
  s->SetFlag(VO_FILL_Y | VO_OWNED, true);
  g.AddItem(s, 1, 0);
  PanelScope scope;
  EXPECT_EQ(g.RecalcExtent(100, kUnlimitedExtent).cy, 20 + 4 + 100 + 4);
  EXPECT_EQ(g.RecalcExtent(100, 80).cy, 80);  // the fill row gets 80 - 28 = 52
  EXPECT_EQ(g.RowHeights()[1], 52);
  EXPECT_EQ(g.RecalcExtent(100, 40).cy, 24 + 30 + 4);  // not below the member's 30
}

TEST(CGroup, TheSameSizeAtANewPlaceOnlyMoves) {
  CGroup g;
  Box* a = box(30, 10);
  g.AddItem(a, 0, 0);
  lay_out(g);
  PanelScope scope;
  // The child's cached extent changes without telling the group: only a layout would use it.
  a->content = {20, 10};
  a->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
  g.SetRect(g.GetRect().offset(40, 40));
  EXPECT_EQ(a->GetRect(), (ui::Rect{0, 0, 30, 10}));
  g.SetRect({40, 40, 40 + 60, 40 + 14});
  EXPECT_EQ(a->GetRect(), (ui::Rect{0, 0, 20, 10}));
}

TEST(CGroup, StacksAndFixedTables) {
  CGroupStack stack;
  std::vector<Box*> boxes;
  for (int i = 0; i < 3; ++i) {
    boxes.push_back(box(10, 10));
    stack.AddChild(boxes.back());
  }
  ASSERT_EQ(stack.Cells().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(stack.Cells()[size_t(i)].row, i);
    EXPECT_EQ(stack.Cells()[size_t(i)].column, 0);
  }
  // A table keeps its widths; a column of width 0 is hidden (its cell has no width and takes
  // no gap), and the gaps lie between the shown columns only.
  CTableGroup table;
  table.SetColumnWidth(0, 100);
  table.SetColumnWidth(1, 0);
  table.SetColumnWidth(2, 50);
  table.SetColumnWidth(3, 0);
  Box* wide = box(300, 10);
  Box* hidden = box(5, 10, VO_FILL_X);
  Box* fill = box(5, 10, VO_FILL_X);
  Box* last = box(5, 10, VO_FILL_X);
  table.AddItem(wide, 0, 0);
  table.AddItem(hidden, 0, 1);
  table.AddItem(fill, 0, 2);
  table.AddItem(last, 0, 3);
  EXPECT_EQ(lay_out(table).cx, 100 + 2 + 50);
  EXPECT_EQ(table.ColumnWidths(), (std::vector<int32_t>{100, 0, 50, 0}));
  EXPECT_EQ(hidden->GetRect(), (ui::Rect{100, 0, 100, 10}));
  EXPECT_EQ(fill->GetRect(), (ui::Rect{102, 0, 152, 10}));
  EXPECT_EQ(last->GetRect(), (ui::Rect{152, 0, 152, 10})) << "inside the table";
  // A child removed leaves its cell.
  PanelScope scope;
  table.DeleteChild(wide);
  EXPECT_EQ(table.Cells().size(), 3u);
}

TEST(GroupLoose, FitsItsChildrenAndMovesThemToTheOrigin) {
  GroupLoose g;
  Box* a = box(10, 10);
  Box* b = box(20, 30);
  g.AddOwnedChild(a);
  g.AddOwnedChild(b);
  PanelScope scope;
  a->SetRect({1500, 40, 1510, 50});
  b->SetRect({1600, 60, 1620, 90});
  EXPECT_EQ(g.RecalcExtent(kUnlimitedExtent, kUnlimitedExtent), (ui::Size{1620, 90}));
  g.MoveChildrenToOrigin();
  EXPECT_EQ(a->GetRect().left, 501);
  EXPECT_EQ(b->GetRect().left, 601);
  EXPECT_EQ(a->GetRect().top, 0);
  EXPECT_EQ(b->GetRect().top, 20);
}

TEST(ContainerPanelGroup, ControlsOnParentMovesItsControlsAwayAndBack) {
  CContainer container(ModuleRegistry::instance().find(u"Container"));
  PanelTestBench bench({0, 0, 300, 200});
  auto* group = new control_group_auto_size(&container, -99999, -99999);
  // A control in its grab frame, at its place on the parent's panel.
  ui::Rect place{66, 56, 116, 76};
  auto* frame = new control_frame_grab(nullptr, place);
  auto* control = new Box;
  frame->AddOwnedChild(control);
  control->SetRect({8, 8, 58, 28});
  group->AddOwnedChild(frame);
  group->ControlsOnParent().setValueFromText(u"1");
  {
    PanelScope scope;
    group->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
  }
  bench.add(group, {20, 20, 70, 40});
  EXPECT_TRUE(group->IsShown());
  EXPECT_EQ(group->ContentOffset(), (ui::Point{66, 56}));
  EXPECT_EQ(group->GetExtent(), (ui::Size{50, 20}));
  control->moves.clear();
  // The control is drawn at the group's own top-left.
  const uint32_t blue = 0x5A8CC8;
  EXPECT_EQ(bench.render().pixel(21, 21), blue);

  group->ControlsOnParent().setValueFromText(u"0");
  EXPECT_FALSE(group->IsShown());
  ASSERT_EQ(control->moves.size(), 1u);
  EXPECT_EQ(control->moves[0], (ui::Point{10000, 10000}));
  EXPECT_NE(bench.render().pixel(21, 21), blue);
  uint8_t found = 0;
  EXPECT_EQ(group->ObjectAtPoint({1, 1}, &found), nullptr);

  group->ControlsOnParent().setValueFromText(u"1");
  ASSERT_EQ(control->moves.size(), 2u);
  EXPECT_EQ(control->moves[1], (ui::Point{-10000, -10000}));
  EXPECT_EQ(bench.render().pixel(21, 21), blue);
  // The output pin stores the setting in the container.
  group->ControlsOnParentOut().setValue(true);
  EXPECT_TRUE(container.GetPanelGroupFlag());
}

TEST(ContainerPanelGroup, TheContainerTypeMakesItsPanelGroup) {
  Module_Info* type = ModuleRegistry::instance().find(u"Container");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->GetFlags() & 0x180u, 0x180u);
  std::unique_ptr<CVisualOb> object(type->CreateGuiObject());
  auto* group = dynamic_cast<control_group_auto_size*>(object.get());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->PlacedPosition(), (ui::Point{0, 0}));
  EXPECT_EQ(group->GetViewType(), kPanelViewType);
  EXPECT_EQ(group->getGuiPinCount(), 3);
  EXPECT_TRUE(group->TestFlag(VO_NO_HIT | VO_SIZE_FOLLOWS_CHILD | VO_OWNED));
}
