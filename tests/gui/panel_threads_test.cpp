// Two panels driven from two threads at once, as hosts that call plug-in instances from several
// threads do: clicks that move the process-wide focus, context menus through the one builder,
// keys and typing. Each thread owns its display and panel; the process-wide panel state is
// shared. Run under ThreadSanitizer in the tsan stage of test.sh.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "platform/ui/keys.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

class Clickable : public Box {
 public:
  void DoLButtonDown(uint32_t f, int32_t x, int32_t y) override {
    ++presses;
    CPaintObject::DoLButtonDown(f, x, y);
  }
  void DoChar(int32_t ch, int32_t repeat, uint32_t flags) override {
    ++chars;
    Box::DoChar(ch, repeat, flags);
  }
  void AddContextMenuItems(IContextMenuBuilder* b, int32_t x, int32_t y) override {
    b->addItem(this, 11, u"One", 100);
    b->addItem(this, 12, u"Two", 100, CMK_CHECKED);
    Box::AddContextMenuItems(b, x, y);
  }
  int32_t presses = 0;
  int32_t chars = 0;
};

void drive(int rounds, std::atomic<int>& menusChosen) {
  PanelTestBench bench({0, 0, 200, 100});
  Clickable* boxes[2];
  for (int i = 0; i < 2; ++i) {
    boxes[i] = bench.add(new Clickable, {10 + 90 * i, 10, 90 + 90 * i, 60});
    boxes[i]->SetFlag(VO_FOCUSABLE, true);
    boxes[i]->SetTabIndex(i);
  }
  for (int r = 0; r < rounds; ++r) {
    bench.click(20, 20);
    bench.advance(300);
    bench.click(110, 20);
    bench.advance(300);
    bench.key('A', u'a');
    bench.key(ui::VK_TAB, u'\t');
    bench.rightClick(30, 30);
    if (bench.chooseMenuItem(r % 2)) ++menusChosen;
    bench.advance(300);
    if (r % 10 == 0) bench.render();
  }
  // The presses are this panel's own; every one was seen, none taken for a double click.
  EXPECT_EQ(boxes[0]->presses, rounds);
  EXPECT_EQ(boxes[1]->presses, rounds);
  EXPECT_EQ(boxes[0]->doubleClicks + boxes[1]->doubleClicks, 0);
}

}  // namespace

TEST(PanelThreadsTest, TwoPanelsOnTwoThreads) {
  use_test_fonts();
  std::atomic<int> chosen{0};
  constexpr int kRounds = 60;
  std::thread a([&] { drive(kRounds, chosen); });
  std::thread b([&] { drive(kRounds, chosen); });
  a.join();
  b.join();
  EXPECT_LE(chosen.load(), 2 * kRounds);
  EXPECT_EQ(CVisualOb::GetFocusObject(), nullptr);
}
