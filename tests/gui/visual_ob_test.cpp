// Panel objects: clicks and double clicks, hit testing and layers, dragging with the grid,
// keeping children inside, tab order, context commands, enumeration menus and the life of the
// process-wide focus.

#include <gtest/gtest.h>

#include "core/panel_bridge.h"
#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "platform/ui/keys.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

// The pause between two clicks, with the clicks the group should have recorded and the double
// clicks the box should have counted.
struct PressGap {
  uint32_t ms;
  size_t clicks;
  int32_t doubleClicks;
};

class DoubleClickTest : public ::testing::TestWithParam<PressGap> {};

// The limit is exclusive: at 199 ms the second press becomes a double click on the box and the
// group records no second click, while at 200 ms it counts as a new click.
TEST_P(DoubleClickTest, SecondPressWithin200MsIsADoubleClick) {
  PanelTestBench bench;
  auto* group = bench.add(new Group, {0, 0, 200, 100});
  auto* box = bench.add(new Box, {10, 10, 60, 40}, group);
  bench.click(20, 20);
  bench.advance(GetParam().ms);
  bench.click(20, 20);
  EXPECT_EQ(group->clicked.size(), GetParam().clicks);
  EXPECT_EQ(box->doubleClicks, GetParam().doubleClicks);
}

INSTANTIATE_TEST_SUITE_P(Gaps, DoubleClickTest,
                         ::testing::Values(PressGap{199, 1, 1}, PressGap{200, 2, 0},
                                           PressGap{5000, 2, 0}));

// The presses come at 0, 100 and 190 ms. The first double click does not use up the sequence, so
// the third press counts as another one and the group still has only its first click.
TEST(VisualObTest, ThirdPressWithin200MsOfTheFirstIsAgainADoubleClick) {
  PanelTestBench bench;
  auto* group = bench.add(new Group, {0, 0, 200, 100});
  auto* box = bench.add(new Box, {10, 10, 60, 40}, group);
  bench.click(20, 20);
  bench.advance(100);
  bench.click(20, 20);
  bench.advance(90);
  bench.click(20, 20);
  EXPECT_EQ(group->clicked.size(), 1u);
  EXPECT_EQ(box->doubleClicks, 2);
}

// HitTest takes points local to the box, wherever its rectangle lies in the parent. With 50 by 30
// pixels the last point inside is (49, 29).
TEST(VisualObTest, RightAndBottomEdgesAreOutside) {
  Box box;
  box.SetRect({10, 10, 60, 40});  // local 50 by 30
  struct Case {
    ui::Point p;
    bool inside;
  } cases[] = {
      {{0, 0}, true}, {{49, 29}, true}, {{50, 10}, false}, {{10, 30}, false}, {{-1, 5}, false}};
  for (const Case& c : cases) EXPECT_EQ(box.HitTest(c.p), c.inside) << c.p.x << "," << c.p.y;
}

// With VO_NO_HIT a group is transparent to hit testing while its children still answer. The found
// output is optional, as the calls with a null pointer show.
TEST(VisualObTest, NoHitGroupAnswersItsChildOrNothing) {
  PanelTestBench bench;
  auto* group = bench.add(new Group, {0, 0, 200, 100});
  group->SetFlag(VO_NO_HIT, true);
  auto* box = bench.add(new Box, {10, 10, 60, 40}, group);
  PanelScope scope;
  uint8_t found = 0;
  EXPECT_EQ(group->ObjectAtPoint({20, 20}, &found), box);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(group->ObjectAtPoint({150, 80}, nullptr), nullptr);
  // The root (which has no VO_NO_HIT) answers itself there.
  EXPECT_EQ(bench.root().ObjectAtPoint({150, 80}, nullptr), &bench.root());
}

// Reports a fixed layer, so a test can choose where the box is sorted among its siblings.
class LayeredBox : public Box {
 public:
  explicit LayeredBox(int32_t layer) : layer_(layer) {}
  int32_t GetLayer() override { return layer_; }

 private:
  int32_t layer_;
};

// The child list runs from front to back, with higher layers first. Within one layer an added
// child goes behind those already there, so a stays ahead of b and takes the hit where both
// overlap.
TEST(VisualObTest, ChildrenAreOrderedByLayerAndTheFrontOneIsHit) {
  PanelTestBench bench;
  auto* group = bench.add(new Group, {0, 0, 200, 100});
  auto* a = bench.add(new LayeredBox(100), {10, 10, 60, 40}, group);
  auto* b = bench.add(new LayeredBox(100), {10, 10, 60, 40}, group);
  ASSERT_EQ(group->children, (std::vector<CVisualOb*>{a, b}));
  EXPECT_EQ(group->ObjectAtPoint({20, 20}, nullptr), a);
  auto* high = bench.add(new LayeredBox(150), {10, 10, 60, 40}, group);
  auto* low = bench.add(new LayeredBox(0), {10, 10, 60, 40}, group);
  EXPECT_EQ(group->children, (std::vector<CVisualOb*>{high, a, b, low}));
  EXPECT_EQ(group->ObjectAtPoint({20, 20}, nullptr), high);
  PanelScope scope;
  // Both moves stay within the object's own layer: b passes a, yet remains behind high at layer
  // 150 and, when sent back, ahead of low at layer 0.
  b->BringToFront();
  EXPECT_EQ(group->children, (std::vector<CVisualOb*>{high, b, a, low}));
  b->SendToBack();
  EXPECT_EQ(group->children, (std::vector<CVisualOb*>{high, a, b, low}));
}

// A parent grid size and the rectangle expected after the box is moved by (3, 3).
struct GridMove {
  int32_t grid;
  ui::Rect after;
};

class GridMoveTest : public ::testing::TestWithParam<GridMove> {};

// The move takes the centre from 20 to 23 and the top from 16 to 19. Grid 8 rounds both down to
// 16, so the box ends up left of where it started; grid 1 leaves them as they are. The 20 by 10
// size is kept.
TEST_P(GridMoveTest, CentreAndTopSnapToTheParentsGrid) {
  Group parent;
  parent.grid = GetParam().grid;
  auto* box = new Box;
  parent.AddOwnedChild(box);
  box->SetRect({10, 16, 30, 26});  // centre 20, top 16
  // The mark is static and outlives a single test, so it is cleared first to prove that this move
  // sets it.
  CVisualOb::SetMovedMark(false);
  box->MoveBy({3, 3});
  EXPECT_EQ(box->GetRect(), GetParam().after);
  EXPECT_TRUE(CVisualOb::GetMovedMark());
}

INSTANTIATE_TEST_SUITE_P(Grids, GridMoveTest,
                         ::testing::Values(GridMove{8, {6, 16, 26, 26}},
                                           GridMove{1, {13, 19, 33, 29}}));

// The child may hang out of its parent as long as 8 pixels remain visible, and it is shifted
// without being resized. In the second case left 95 is pulled back to 92, and bottom -5 is pushed
// down by 13 to 8, which takes the top from -40 to -27.
TEST(VisualObTest, KeepChildInsideLeavesAnEightPixelOverlap) {
  Group parent;
  parent.SetRect({0, 0, 100, 100});
  auto* child = new Box;
  parent.AddOwnedChild(child);
  child->SetRect({92, 10, 130, 30});  // overlaps by exactly 8
  parent.KeepChildInside(child);
  EXPECT_EQ(child->GetRect(), (ui::Rect{92, 10, 130, 30}));
  child->SetRect({95, -40, 133, -5});
  parent.KeepChildInside(child);
  EXPECT_EQ(child->GetRect(), (ui::Rect{92, -27, 130, 8}));
}

// Shift+Tab steps back from box 1 to box 0. Tab on the last box wraps round to the first, and
// Return moves the focus forward just as Tab does.
TEST(VisualObTest, TabAndShiftTabFollowTheTabIndices) {
  PanelTestBench bench;
  Box* boxes[3];
  for (int i = 0; i < 3; ++i) {
    boxes[i] = bench.add(new Box, {10 + 60 * i, 10, 60 + 60 * i, 40});
    boxes[i]->SetFlag(VO_FOCUSABLE, true);
    boxes[i]->SetTabIndex(i);
  }
  bench.click(80, 20);
  ASSERT_EQ(CVisualOb::GetFocusObject(), boxes[1]);
  bench.screen().keyDown(ui::VK_SHIFT);
  bench.key(ui::VK_TAB, u'\t');
  bench.screen().keyUp(ui::VK_SHIFT);
  EXPECT_EQ(CVisualOb::GetFocusObject(), boxes[0]);
  // Waits well beyond the 200 ms double click limit, so the next press is an ordinary click.
  bench.advance(1000);
  bench.click(140, 20);
  bench.key(ui::VK_TAB, u'\t');
  EXPECT_EQ(CVisualOb::GetFocusObject(), boxes[0]);
  bench.key(ui::VK_RETURN, u'\r');
  EXPECT_EQ(CVisualOb::GetFocusObject(), boxes[1]);
}

// The box lacks VO_FOCUSABLE, so a click on it leaves the focus with the root.
TEST(VisualObTest, ClickingNothingFocusableFocusesTheRoot) {
  PanelTestBench bench;
  bench.add(new Box, {10, 10, 60, 40});
  bench.click(20, 20);
  EXPECT_EQ(CVisualOb::GetFocusObject(), &bench.root());
}

// Ids from 35300 to 38300, both ends included, go to the parent, and those just outside go to the
// document. Each command reaches exactly one of the two.
TEST(VisualObTest, CommandsInTheParentRangeGoToTheParent) {
  struct Case {
    int32_t id;
    bool toParent;
  } cases[] = {{35299, false}, {35300, true}, {38300, true}, {38301, false}};
  for (const Case& c : cases) {
    FakeDoc doc;
    Group parent;
    auto* box = new Box(&doc);
    parent.AddOwnedChild(box);
    box->OnContextMenuCommand(c.id, 1, 1);
    EXPECT_EQ(parent.commands.size(), c.toParent ? 1u : 0u) << c.id;
    EXPECT_EQ(doc.commands.size(), c.toParent ? 0u : 1u) << c.id;
  }
}

// Entries are numbered from 1 by position, and "=5" changes neither the label nor the id. Ids also
// follow the position: the second entry has 34929 and the third 34930.
TEST(VisualObTest, EnumMenuNumbersItsEntriesAndRoutesTheChoiceToTheDocument) {
  PanelTestBench bench;
  FakeDoc doc;
  auto* box = bench.add(new Box(&doc), {10, 10, 60, 40});
  {
    PanelScope scope;
    box->ShowEnumMenu({100, 100}, u"Off,Low=5,High");
  }
  auto menus = bench.display().openMenus();
  ASSERT_EQ(menus.size(), 1u);
  const ui::Menu* menu = bench.display().menuOf(menus[0]);
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ(menu->items()[0].text, u"1:Off");
  EXPECT_EQ(menu->items()[1].text, u"2:Low");
  EXPECT_EQ(menu->items()[2].id, 34930);
  // Emptying the shared builder while the menu is open shows that the choice still reaches the
  // document without the builder's contents.
  get_context_menu_builder()->clear();
  ASSERT_TRUE(bench.chooseMenuItem(1));
  EXPECT_TRUE(bench.display().openMenus().empty());
  ASSERT_EQ(doc.commands.size(), 1u);
  EXPECT_EQ(doc.commands[0], (std::pair<int32_t, int32_t>{128, 34929}));

  // An empty list offers nothing: no menu opens.
  PanelScope scope;
  box->ShowEnumMenu({100, 100}, u"");
  EXPECT_TRUE(bench.display().openMenus().empty());
}

// The focus pointer is process-wide, so destroying its object has to reset it or it would dangle.
TEST(VisualObTest, DestroyingTheFocusObjectLeavesNone) {
  PanelTestBench bench;
  auto* box = bench.add(new Box, {10, 10, 60, 40});
  box->SetFlag(VO_FOCUSABLE, true);
  bench.click(20, 20);
  ASSERT_EQ(CVisualOb::GetFocusObject(), box);
  bench.root().DeleteChild(box);
  EXPECT_EQ(CVisualOb::GetFocusObject(), nullptr);
}

// A temporary editor: it deletes itself when it loses the focus, and touches itself after.
class TempEditor : public Box {
 public:
  void OnFocusLost() override {
    Box::OnFocusLost();
    GetParent()->DeleteChild(this);
    lostFocus = true;  // still alive: the delete waits for the handler to return
  }
  bool lostFocus = false;
};

// The second click moves the focus and makes the editor delete itself inside OnFocusLost. By the
// time the click returns, the deferred delete is done: two boxes were added, one is left alive,
// and the focus change to the other box has still gone through.
TEST(VisualObTest, AnObjectDeletedInsideItsOwnHandlerGoesAfterTheHandler) {
  PanelTestBench bench;
  int before = Box::alive;
  auto* editor = bench.add(new TempEditor, {10, 10, 60, 40});
  editor->SetFlag(VO_FOCUSABLE, true);
  auto* other = bench.add(new Box, {100, 10, 150, 40});
  other->SetFlag(VO_FOCUSABLE, true);
  bench.click(20, 20);
  ASSERT_EQ(CVisualOb::GetFocusObject(), editor);
  bench.advance(1000);
  bench.click(110, 20);
  EXPECT_EQ(CVisualOb::GetFocusObject(), other);
  EXPECT_EQ(Box::alive.load(), before + 1);
  EXPECT_EQ(bench.root().Children(), (std::vector<CVisualOb*>{other}));
}

// Deleting the document object destroys the subscribed box, which must also leave the root's child
// list and give up the focus, since the bench lives on after it.
TEST(VisualObTest, APanelObjectGoesWithItsDocumentObject) {
  PanelTestBench bench;
  int before = Box::alive;
  auto* doc = new FakeDoc;
  auto* box = bench.add(new Box(doc), {10, 10, 60, 40});
  doc->subscribe(box);
  box->SetFlag(VO_FOCUSABLE, true);
  bench.click(20, 20);
  delete doc;
  EXPECT_EQ(Box::alive.load(), before);
  EXPECT_TRUE(bench.root().Children().empty());
  EXPECT_EQ(CVisualOb::GetFocusObject(), nullptr);
}

// Selecting the box passes through to its document, and the subscription carries the document's
// deselection back. The box is declared after the document, so it is destroyed first.
TEST(VisualObTest, SelectionReachesTheDocumentAndComesBack) {
  FakeDoc doc;
  Box box(&doc);
  doc.subscribe(&box);
  box.SetSelected(true);
  EXPECT_TRUE(doc.IsSelected());
  doc.SetSelected(false, false);
  EXPECT_FALSE(box.IsSelected());
}

// All three boxes are selected, but only a and b have VO_MOVABLE. Dragging a shifts b by the same
// offset and leaves the third where it is.
TEST(VisualObTest, DraggingMovesTheSelectedMovableSiblings) {
  PanelTestBench bench;
  auto* group = bench.add(new Group, {0, 0, 300, 200});
  auto* a = bench.add(new Box, {10, 10, 30, 20}, group);
  auto* b = bench.add(new Box, {50, 10, 70, 20}, group);
  auto* still = bench.add(new Box, {90, 10, 110, 20}, group);
  for (Box* x : {a, b}) x->SetFlag(VO_MOVABLE, true);
  {
    PanelScope scope;
    a->SetSelected(true);
    b->SetSelected(true);
    still->SetSelected(true);
    // Capture and grab point are set by hand in place of a mouse press. The grab point is in a's
    // own coordinates, and the drag offset is measured from it.
    a->CaptureMouse();
    CVisualOb::SetPointerPoint({5, 5});
  }
  bench.move(20, 15);  // (10, 5) in a's coordinates: offset (5, 0)
  EXPECT_EQ(a->GetRect(), (ui::Rect{15, 10, 35, 20}));
  EXPECT_EQ(b->GetRect(), (ui::Rect{55, 10, 75, 20}));
  EXPECT_EQ(still->GetRect(), (ui::Rect{90, 10, 110, 20}));
  bench.release(20, 15);
  EXPECT_EQ(CVisualOb::GetMouseCaptor(), nullptr);
}

// makeFrameGrab also changes the rectangle passed in, growing it by 8 on every side: left 100
// becomes 92 and right 150 becomes 158. Deleting the frame through the bridge also takes it out of
// its parent's child list.
TEST(PanelBridgeTest, DocumentsReachPanelObjectsThroughTheBridge) {
  PanelBridge* bridge = panel_bridge();
  ASSERT_NE(bridge, nullptr);
  FakeDoc doc;
  Group parent;
  DocRect r{100, 100, 150, 120};
  CVisualOb* frame = bridge->makeFrameGrab(&doc, r);
  EXPECT_EQ(r, (DocRect{92, 92, 158, 128}));
  bridge->addOwnedChild(&parent, frame);
  EXPECT_EQ(bridge->parentOf(frame), &parent);
  EXPECT_TRUE(frame->TestFlag(VO_OWNED | VO_MOVABLE));
  bridge->setSelected(frame, true);
  EXPECT_TRUE(frame->IsSelected());
  bridge->deleteObject(frame);
  EXPECT_TRUE(parent.children.empty());
}
