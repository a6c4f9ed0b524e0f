// Context menus: collecting entries from an object and its ancestors, groups and separators,
// builder ids, sub-menus, and the chosen command travelling back to its contributor.

#include <gtest/gtest.h>

#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

// Adds its entries, then lets its ancestors add theirs.
class MenuBox : public Box {
 public:
  using Entry = std::function<void(IContextMenuBuilder*, CVisualOb*)>;
  explicit MenuBox(Entry add) : add_(std::move(add)) {}
  void AddContextMenuItems(IContextMenuBuilder* b, int32_t x, int32_t y) override {
    add_(b, this);
    Box::AddContextMenuItems(b, x, y);
  }

 private:
  Entry add_;
};

class AboutGroup : public Group {
 public:
  void AddContextMenuItems(IContextMenuBuilder* b, int32_t x, int32_t y) override {
    b->addItemWithId(this, kAboutCommandId, u"About...", 200);
    Group::AddContextMenuItems(b, x, y);
  }
};

std::vector<std::pair<CString, int32_t>> shown(const ui::Menu& m) {
  std::vector<std::pair<CString, int32_t>> out;
  for (const auto& item : m.items())
    out.push_back({item.kind == ui::Menu::Kind::Separator ? u"-" : item.text, item.id});
  return out;
}

}  // namespace

TEST(ContextMenuTest, GroupsAreSortedSeparatedAndRoutedBack) {
  PanelTestBench bench;
  auto* group = bench.add(new AboutGroup, {0, 0, 200, 100});
  MenuBox* box = nullptr;
  box = bench.add(new MenuBox([](IContextMenuBuilder* b, CVisualOb* self) {
                    b->addItem(self, 7, u"A", 100);
                    b->addItem(self, 9, u"B", 100);
                  }),
                  {10, 10, 60, 40}, group);
  bench.rightClick(20, 20);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  ContextMenuBuilder* builder = get_context_menu_builder();
  EXPECT_EQ(shown(builder->menu()),
            (std::vector<std::pair<CString, int32_t>>{
                {u"A", 41301}, {u"B", 41302}, {u"-", 0}, {u"About...", kAboutCommandId}}));
  ASSERT_EQ(builder->items().size(), 3u);
  EXPECT_EQ(builder->items()[2]->menuId, 41303);
  EXPECT_EQ(CVisualOb::GetContextMenuObject(), box);

  ASSERT_TRUE(bench.chooseMenuItem(1));  // B
  EXPECT_TRUE(bench.display().openMenus().empty());
  EXPECT_EQ(box->commands, (std::vector<int32_t>{9}));

  // "About..." keeps its own id and reaches its contributor by id.
  bench.rightClick(20, 20);
  ASSERT_TRUE(bench.chooseMenuItem(3));
  EXPECT_EQ(group->commands.back(), kAboutCommandId);

  // Dispatch by position, as the editor does for builder ids.
  PanelScope scope;
  builder->dispatchCommand(1, 0, 0);
  builder->dispatchCommand(3, 0, 0);  // past the end: nothing
  EXPECT_EQ(box->commands, (std::vector<int32_t>{9, 9}));
}

TEST(ContextMenuTest, SubMenuEntriesUseBuilderIdsAndNestTheirItems) {
  PanelTestBench bench;
  auto* box = bench.add(new MenuBox([](IContextMenuBuilder* b, CVisualOb* self) {
                          b->addItem(self, 0, u"More", 100, CMK_SUB_BEGIN);
                          b->addItem(self, 1, u"One", 100);
                          b->addItem(self, 2, u"Two", 100, CMK_CHECKED);
                          b->addItem(self, 0, u"", 100, CMK_SUB_END);
                          b->addItem(self, 3, u"After", 100);
                        }),
                        {10, 10, 60, 40});
  bench.rightClick(20, 20);
  ContextMenuBuilder* builder = get_context_menu_builder();
  const ui::Menu& top = builder->menu();
  ASSERT_EQ(top.size(), 2u);  // no separator first
  EXPECT_EQ(top.items()[0].kind, ui::Menu::Kind::SubMenu);
  EXPECT_EQ(top.items()[1].id, 41305);
  const ui::Menu& sub = *top.items()[0].sub;
  EXPECT_EQ(shown(sub),
            (std::vector<std::pair<CString, int32_t>>{{u"One", 41302}, {u"Two", 41303}}));
  EXPECT_TRUE(sub.items()[1].checked);

  ASSERT_TRUE(bench.pointMenuItem(0));
  ASSERT_EQ(bench.display().openMenus().size(), 2u);
  ASSERT_TRUE(bench.chooseMenuItem(1));  // "Two" in the sub-menu
  EXPECT_EQ(box->commands, (std::vector<int32_t>{2}));
}

TEST(ContextMenuTest, APressOutsideClosesTheMenuWithoutACommand) {
  PanelTestBench bench;
  auto* box = bench.add(new MenuBox([](IContextMenuBuilder* b, CVisualOb* self) {
                          b->addItem(self, 1, u"One", 100);
                        }),
                        {10, 10, 60, 40});
  bench.rightClick(20, 20);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  bench.click(5, 5);
  EXPECT_TRUE(bench.display().openMenus().empty());
  EXPECT_TRUE(box->commands.empty());
  EXPECT_TRUE(box->presses.empty());  // the closing press is not passed on
}

// A right click on a part that offers nothing (an object without entries, the empty panel)
// opens no menu at all, and a menu that was open closes.
TEST(ContextMenuTest, APartThatOffersNothingOpensNoMenu) {
  PanelTestBench bench;
  bench.add(new Box, {10, 10, 60, 40});
  bench.add(new MenuBox(
                [](IContextMenuBuilder* b, CVisualOb* self) { b->addItem(self, 1, u"One", 100); }),
            {100, 10, 150, 40});
  const size_t windows = bench.display().topLevels().size();
  for (ui::Point at : {ui::Point{20, 20}, ui::Point{200, 200}}) {
    bench.rightClick(at.x, at.y);
    EXPECT_TRUE(bench.display().openMenus().empty()) << at.x;
    EXPECT_EQ(bench.display().topLevels().size(), windows) << at.x;
    EXPECT_EQ(get_context_menu_builder()->show(0, 0, &bench.window()), 0) << "nothing to show";
  }
  bench.rightClick(120, 20);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  bench.rightClick(20, 20);  // closes the menu, opens none
  EXPECT_TRUE(bench.display().openMenus().empty());
}

TEST(ContextMenuTest, ACommandFromAnotherPanelsMenuIsNotDispatchedAgainstTheseEntries) {
  PanelTestBench one({0, 0, 100, 100});
  PanelTestBench two({200, 0, 300, 100});
  auto* a = one.add(new MenuBox([](IContextMenuBuilder* b, CVisualOb* self) {
                      b->addItem(self, 1, u"One", 100);
                    }),
                    {10, 10, 60, 40});
  two.rightClick(20, 20);  // the builder now holds panel two's (empty) entries
  one.root().GetWnd()->post({ui::MessageType::Command, {}, kBuilderFirstId});
  EXPECT_TRUE(a->commands.empty());
}

TEST(ContextMenuTest, AnObjectThatGoesIsNoLongerATarget) {
  PanelTestBench bench;
  auto* box = bench.add(new MenuBox([](IContextMenuBuilder* b, CVisualOb* self) {
                          b->addItemWithId(self, 500, u"Own", 100);
                        }),
                        {10, 10, 60, 40});
  bench.rightClick(20, 20);
  bench.root().DeleteChild(box);
  EXPECT_EQ(get_context_menu_builder()->getItemTarget(500), nullptr);
  ASSERT_TRUE(bench.chooseMenuItem(0));  // nothing left to receive it; no crash
}
