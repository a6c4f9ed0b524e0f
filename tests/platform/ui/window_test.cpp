// The window layer on the headless back end: merged invalidation and paint passes, stacking,
// mouse and key routing, capture, focus, timers on the injected clock, deferred deletes and
// pop-up menus delivering their choice later as a command.

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/headless.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"
#include "tests/support/panel_test_bench.h"

using namespace ui;

namespace {

// Fills itself and records what it is sent.
class Probe : public Window {
 public:
  // With handleAll false, onMessage answers false to everything except Paint, which lets a test
  // watch a message go on to the parent.
  Probe(Display& d, Window* parent, Rect r, Colour fill, bool handleAll = true)
      : Window(d, parent, r), fill_(fill), handleAll_(handleAll) {}
  // Each message is logged first, Paint included. Paint is then answered here whatever handleAll_
  // says and does not reach onEvent, so hooks see only the other messages.
  bool onMessage(const Message& m) override {
    log.push_back(m);
    if (m.type == MessageType::Paint) {
      clipBoxes.push_back(m.dc->clipBox());
      m.dc->fillSolidRect(clientRect(), fill_);
      return true;
    }
    if (onEvent) onEvent(m);
    return handleAll_;
  }
  // Paint is left out so that expected lists do not depend on when a paint pass ran. Indexes into
  // log itself still count Paint entries.
  std::vector<MessageType> types() const {
    std::vector<MessageType> t;
    for (const Message& m : log)
      if (m.type != MessageType::Paint) t.push_back(m.type);
    return t;
  }
  std::vector<Message> log;
  std::vector<Rect> clipBoxes;
  std::function<void(const Message&)> onEvent;

 private:
  Colour fill_;
  bool handleAll_;
};

uint32_t px(Colour c) { return pixel_of(c); }

}  // namespace

TEST(WindowTest, InvalidationsMergeIntoOnePaintPass) {
  HeadlessDisplay screen;
  Probe top(screen.display(), nullptr, {100, 50, 300, 150}, rgb(255, 255, 255));
  Probe child(screen.display(), &top, {10, 10, 60, 40}, rgb(0, 0, 255));
  // A new window starts out invalid, so this pass uses that up before the present count is taken.
  screen.display().paint();
  int before = screen.backend().presentCount();
  top.clipBoxes.clear();
  child.clipBoxes.clear();

  // Each rectangle is in its own window's client coordinates. The child sits at (10, 10), so its
  // {0, 0, 5, 5} is {10, 10, 15, 15} in the top window.
  top.invalidate({100, 60, 120, 70});
  child.invalidate({0, 0, 5, 5});
  screen.display().paint();
  EXPECT_EQ(screen.backend().presentCount(), before + 1);
  // The presented region keeps the two rectangles apart and does not widen to their bounding box.
  Region expected({100, 60, 120, 70});
  expected.add({10, 10, 15, 15});
  EXPECT_EQ(screen.backend().lastPresented(), expected);
  // The clip box does bound both: left min(100, 10) = 10, top min(60, 10) = 10, right 120, bottom
  // 70. A single entry also proves that the two invalidations led to one Paint.
  EXPECT_EQ(top.clipBoxes, (std::vector<Rect>{{10, 10, 120, 70}}));
  EXPECT_EQ(child.clipBoxes, (std::vector<Rect>{{0, 0, 5, 5}}));

  screen.display().paint();  // nothing invalid: no pass
  EXPECT_EQ(screen.backend().presentCount(), before + 1);

  PixelBuffer shot = screen.render({100, 50, 300, 150});
  EXPECT_EQ(shot.pixel(5, 5), px(rgb(255, 255, 255)));
  // Pixel (12, 12) of the shot lies in the child, which starts at (10, 10); (5, 5) above lies
  // outside it.
  EXPECT_EQ(shot.pixel(12, 12), px(rgb(0, 0, 255)));
}

TEST(WindowTest, MovingAndSizingKeepTheStackingOrder) {
  HeadlessDisplay screen;
  Probe top(screen.display(), nullptr, {0, 0, 200, 100}, rgb(255, 255, 255));
  Probe lower(screen.display(), &top, {10, 10, 60, 60}, rgb(255, 0, 0));
  Probe upper(screen.display(), &top, {40, 10, 90, 60}, rgb(0, 255, 0));
  // The front of children() is the topmost window, and a newly made child goes on top.
  ASSERT_EQ(top.children(), (std::vector<Window*>{&upper, &lower}));
  lower.setRect({30, 10, 100, 60});
  EXPECT_EQ(top.children(), (std::vector<Window*>{&upper, &lower}));
  // At x = 50 the two children overlap (30 to 100 and 40 to 90), so the colour there tells which
  // one is on top.
  EXPECT_EQ(screen.render({0, 0, 200, 100}).pixel(50, 20), px(rgb(0, 255, 0)));
  lower.raise();
  EXPECT_EQ(screen.render({0, 0, 200, 100}).pixel(50, 20), px(rgb(255, 0, 0)));
  // The old place of a moved window is repainted by what lies under it.
  lower.setRect({120, 10, 150, 40});
  PixelBuffer shot = screen.render({0, 0, 200, 100});
  // x = 95 was covered by lower (up to 100) but not by upper (up to 90), so white shows that the
  // top window painted the uncovered place.
  EXPECT_EQ(shot.pixel(95, 20), px(rgb(255, 255, 255)));
  EXPECT_EQ(shot.pixel(125, 20), px(rgb(255, 0, 0)));
  // The top window is at the screen origin, so only the child's own offset counts: 120 + 1 and 10
  // + 2.
  EXPECT_EQ(lower.clientToScreen({1, 2}), (Point{121, 12}));
  EXPECT_EQ(upper.screenToClient({41, 11}), (Point{1, 1}));
}

TEST(WindowTest, MouseInputReachesTheWindowUnderThePointOrTheCaptor) {
  HeadlessDisplay screen;
  Probe top(screen.display(), nullptr, {100, 100, 300, 200}, rgb(255, 255, 255));
  Probe child(screen.display(), &top, {10, 10, 60, 40}, rgb(0, 0, 255));
  screen.click(top, {20, 15});
  ASSERT_EQ(child.types(),
            (std::vector<MessageType>{MessageType::LButtonDown, MessageType::LButtonUp}));
  EXPECT_EQ(child.log.back().point, (Point{10, 5}));
  EXPECT_EQ(child.log[0].keyFlags & MK_LBUTTON, MK_LBUTTON);

  child.log.clear();
  child.setCapture();
  // This point is outside the child, and only the capture brings it there. The child's offset is
  // still taken off: 150 - 10 = 140 and 90 - 10 = 80.
  screen.mouseMove(top, {150, 90});
  ASSERT_EQ(child.types(), (std::vector<MessageType>{MessageType::MouseMove}));
  EXPECT_EQ(child.log.back().point, (Point{140, 80}));
  child.releaseCapture();
  // CaptureChanged arrives during releaseCapture itself; no further input is needed.
  EXPECT_EQ(child.log.back().type, MessageType::CaptureChanged);

  screen.keyDown(VK_SHIFT);
  // The same point now goes to the top window, because the capture is gone.
  screen.press(top, {150, 90});
  EXPECT_EQ(top.log.back().keyFlags, MK_LBUTTON | MK_SHIFT);
  screen.release(top, {150, 90});
  screen.keyUp(VK_SHIFT);
}

TEST(WindowTest, UnhandledWheelAndContextMenuGoToTheParent) {
  HeadlessDisplay screen;
  Probe top(screen.display(), nullptr, {100, 100, 300, 200}, rgb(255, 255, 255));
  // The final false makes this child leave its messages unhandled.
  Probe child(screen.display(), &top, {10, 10, 60, 40}, rgb(0, 0, 255), false);
  screen.wheel(child, {5, 5}, -WHEEL_DELTA);
  ASSERT_EQ(top.types(), (std::vector<MessageType>{MessageType::MouseWheel}));
  EXPECT_EQ(top.log.back().code, -120);
  // The child's (5, 5) plus its offset of 10 plus the top window's 100 gives 115 on both axes.
  EXPECT_EQ(top.log.back().point, (Point{115, 115}));  // screen coordinates

  top.log.clear();
  screen.rightClick(child, {5, 5});
  // The child's log was not cleared, so the wheel message still leads the list.
  EXPECT_EQ(child.types(),
            (std::vector<MessageType>{MessageType::MouseWheel, MessageType::RButtonDown,
                                      MessageType::RButtonUp, MessageType::ContextMenu}));
  // The right button messages were unhandled too, yet they stay with the child; only the context
  // menu request moves up.
  ASSERT_EQ(top.types(), (std::vector<MessageType>{MessageType::ContextMenu}));
  EXPECT_EQ(top.log.back().point, (Point{115, 115}));
  // The parent learns from other which window the request began in.
  EXPECT_EQ(top.log.back().other, &child);
}

TEST(WindowTest, KeysGoToTheFocusWithTheRepeatBit) {
  HeadlessDisplay screen;
  Probe a(screen.display(), nullptr, {0, 0, 50, 50}, 0);
  Probe b(screen.display(), nullptr, {60, 0, 110, 50}, 0);
  a.setFocus();
  b.setFocus();
  EXPECT_EQ(a.types().back(), MessageType::KillFocus);
  EXPECT_EQ(a.log.back().other, &b);
  EXPECT_EQ(b.types(), (std::vector<MessageType>{MessageType::SetFocus}));
  screen.keyDown('A');
  // A second press with no release between them is what counts as a repeat.
  screen.keyDown('A');
  screen.display().character(u'a');
  screen.keyUp('A');
  // SetFocus, two key downs, one character and one key up. This counts the raw log, so a paint
  // pass before it would break the count and the indexes below.
  ASSERT_EQ(b.log.size(), 5u);
  EXPECT_EQ(b.log[1].keyFlags, 0u);
  EXPECT_EQ(b.log[2].keyFlags, KF_REPEAT);
  EXPECT_EQ(b.log[3].code, u'a');
  EXPECT_EQ(b.log[4].keyFlags, KF_REPEAT | KF_UP);
  EXPECT_FALSE(screen.display().isKeyDown('A'));
}

TEST(WindowTest, TimersFireOnTheInjectedClock) {
  HeadlessDisplay screen;
  Probe w(screen.display(), nullptr, {0, 0, 50, 50}, 0);
  std::vector<uint32_t> fired;
  uint32_t start = screen.now();
  w.onEvent = [&](const Message& m) {
    if (m.type == MessageType::Timer) fired.push_back(screen.now() - start);
  };
  w.setTimer(1, 30);
  screen.advance(29);
  EXPECT_TRUE(fired.empty());
  // One advance to 100 ms must stop at each due time, since the handler reads the clock itself:
  // 30, 60 and 90, with 120 still ahead.
  screen.advance(71);
  EXPECT_EQ(fired, (std::vector<uint32_t>{30, 60, 90}));
  w.killTimer(1);
  screen.advance(100);
  EXPECT_EQ(fired.size(), 3u);
}

TEST(WindowTest, AWindowDeletedInsideAHandlerGoesAfterTheInputPass) {
  HeadlessDisplay screen;
  Probe top(screen.display(), nullptr, {0, 0, 100, 100}, 0);
  // The display frees this window through deleteLater, so the test must not delete it as well.
  auto* victim = new Probe(screen.display(), &top, {10, 10, 50, 50}, 0);
  // The id is kept because the pointer may not be used once the window is gone.
  uint32_t id = victim->id();
  bool touchedAfter = false;
  victim->onEvent = [&](const Message& m) {
    if (m.type != MessageType::LButtonDown) return;
    screen.display().deleteLater(victim);
    // deleteLater marks the window dead at once but frees it only after the handler has returned.
    touchedAfter = victim->isDead();  // still a valid object here
  };
  screen.press(top, {20, 20});
  EXPECT_TRUE(touchedAfter);
  EXPECT_EQ(screen.display().findWindow(id), nullptr);
  EXPECT_TRUE(top.children().empty());
  screen.release(top, {20, 20});
  EXPECT_EQ(top.types().back(), MessageType::LButtonUp);
}

TEST(WindowTest, AMenuDeliversItsChoiceLaterAsACommand) {
  use_test_fonts();
  HeadlessDisplay screen;
  Probe owner(screen.display(), nullptr, {0, 0, 200, 200}, rgb(255, 255, 255));
  Menu menu;
  menu.appendItem(10, u"First");
  menu.appendSeparator();
  Menu& sub = menu.appendSubMenu(u"More");
  sub.appendItem(20, u"Deep", true);
  // The call returns with the menu still open, and the choice reaches the owner later, as a
  // Command whose code is the item's id.
  screen.display().trackPopupMenu(menu, {50, 50}, &owner);
  auto menus = screen.display().openMenus();
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(screen.display().topLevels().front(), menus[0]);
  EXPECT_EQ(menus[0]->rect().topLeft(), (Point{50, 50}));

  // Pointing at "More" opens the sub-menu; choosing "Deep" closes both and commands 20.
  screen.mouseMove(*menus[0], menu_item_centre(*menus[0], 2));
  // The separator counts as entry 1, which makes "More" entry 2. The list is fetched again because
  // the sub-menu is a new window.
  menus = screen.display().openMenus();
  ASSERT_EQ(menus.size(), 2u);
  screen.click(*menus[1], menu_item_centre(*menus[1], 0));
  EXPECT_TRUE(screen.display().openMenus().empty());
  ASSERT_EQ(owner.types(), (std::vector<MessageType>{MessageType::Command}));
  EXPECT_EQ(owner.log.back().code, 20);

  // Keys drive an open menu; Escape closes it without a command.
  screen.display().trackPopupMenu(menu, {50, 50}, &owner);
  // The first Down selects the first entry, so Return chooses 10.
  screen.key(VK_DOWN);
  screen.key(VK_RETURN);
  EXPECT_EQ(owner.log.back().code, 10);
  screen.display().trackPopupMenu(menu, {50, 50}, &owner);
  screen.key(VK_ESCAPE);
  EXPECT_TRUE(screen.display().openMenus().empty());
  // The two commands, 20 and 10, are all the owner received: Escape sent none, and the keys went
  // to the menu.
  EXPECT_EQ(owner.types().size(), 2u);
}

TEST(WindowTest, AMenuKeepsInsideTheScreen) {
  use_test_fonts();
  HeadlessDisplay screen({0, 0, 300, 200});
  Probe owner(screen.display(), nullptr, {0, 0, 300, 200}, 0);
  Menu menu;
  for (int i = 0; i < 4; ++i) menu.appendItem(i, u"Entry");
  // Only 20 by 10 pixels remain right of and below this point, so the menu has to be placed
  // elsewhere to fit.
  screen.display().trackPopupMenu(menu, {280, 190}, &owner);
  Rect r = screen.display().openMenus()[0]->rect();
  EXPECT_LE(r.right, 300);
  EXPECT_LE(r.bottom, 200);
  EXPECT_GE(r.left, 0);
}

TEST(WindowTest, ASecondPressSoonAndNearIsADoubleClickForWindowsThatAskForThem) {
  struct Case {
    const char* what;
    bool asks;
    uint32_t gapMs;
    Point second;
    MessageType expected;
  };
  // The limits show in the numbers: a gap of exactly kDoubleClickMs is already too late, and 3
  // pixels off on both axes is near while 10 is not.
  const Case cases[] = {
      {"soon, same place", true, 100, {20, 15}, MessageType::LButtonDblClk},
      {"soon, a few pixels off", true, 100, {23, 18}, MessageType::LButtonDblClk},
      {"too late", true, kDoubleClickMs, {20, 15}, MessageType::LButtonDown},
      {"too far", true, 100, {30, 15}, MessageType::LButtonDown},
      {"window does not ask", false, 100, {20, 15}, MessageType::LButtonDown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh display for each case keeps the last press of one from pairing with the first press
    // of the next.
    HeadlessDisplay screen;
    Probe top(screen.display(), nullptr, {0, 0, 200, 100}, rgb(255, 255, 255));
    top.setDoubleClicks(c.asks);
    screen.click(top, {20, 15});
    screen.advance(c.gapMs);
    top.log.clear();
    screen.click(top, c.second);
    // The double click replaces the second LButtonDown and does not come in addition to it.
    ASSERT_EQ(top.types(), (std::vector<MessageType>{c.expected, MessageType::LButtonUp}));
    if (c.expected == MessageType::LButtonDblClk) {
      // A third press starts again.
      top.log.clear();
      // No time has passed and the place is the same, so only a restarted count can make this a
      // plain press.
      screen.click(top, c.second);
      EXPECT_EQ(top.types().front(), MessageType::LButtonDown);
    }
  }
}

TEST(WindowTest, ADisabledWindowGetsNoInputAndGivesUpTheFocus) {
  HeadlessDisplay screen;
  Probe top(screen.display(), nullptr, {0, 0, 200, 100}, rgb(255, 255, 255));
  Probe child(screen.display(), &top, {10, 10, 60, 40}, rgb(0, 0, 255));
  child.setFocus();
  ASSERT_TRUE(child.hasFocus());
  child.enable(false);
  EXPECT_FALSE(child.isEnabled());
  EXPECT_TRUE(top.hasFocus()) << "the focus goes to the nearest enabled ancestor";
  child.log.clear();
  screen.click(top, {20, 20});
  screen.key(VK_SPACE, u' ');
  EXPECT_TRUE(child.types().empty());
  child.setFocus();
  EXPECT_TRUE(top.hasFocus()) << "a disabled window cannot take the focus";

  // A window inside a disabled one is disabled too.
  Probe grandchild(screen.display(), &child, {0, 0, 10, 10}, rgb(0, 255, 0));
  EXPECT_TRUE(grandchild.isEnabled());
  // isEnabled tells the window's own flag, while isEnabledTree also takes in its ancestors.
  EXPECT_FALSE(grandchild.isEnabledTree());
  child.enable(true);
  // This is (10, 10) in the child, just past the grandchild's exclusive right and bottom edges, so
  // the child itself gets the click.
  screen.click(top, {20, 20});
  EXPECT_EQ(child.types(),
            (std::vector<MessageType>{MessageType::LButtonDown, MessageType::LButtonUp}));
}

TEST(WindowTest, ThePointerTakesTheShapeOfTheWindowUnderItOrItsNearestAncestorWithOne) {
  HeadlessDisplay screen;
  Probe top(screen.display(), nullptr, {0, 0, 200, 100}, rgb(255, 255, 255));
  Probe text(screen.display(), &top, {10, 10, 60, 40}, rgb(0, 0, 255));
  Probe inner(screen.display(), &text, {5, 5, 15, 15}, rgb(0, 255, 0));
  text.setCursor(Cursor::IBeam);
  screen.mouseMove(top, {100, 80});
  // Arrow is shown when neither the window nor an ancestor has set a shape.
  EXPECT_EQ(screen.backend().shownCursor(), Cursor::Arrow);
  screen.mouseMove(top, {40, 30});
  EXPECT_EQ(screen.backend().shownCursor(), Cursor::IBeam);
  // The inner window covers 15 to 25 in the top window's coordinates and has no shape of its own
  // yet.
  screen.mouseMove(top, {17, 17});
  EXPECT_EQ(screen.backend().shownCursor(), Cursor::IBeam) << "inherited from the parent";
  inner.setCursor(Cursor::Hand);
  EXPECT_EQ(screen.backend().shownCursor(), Cursor::Hand) << "changed under the pointer";
  screen.mouseMove(top, {150, 80});
  EXPECT_EQ(screen.backend().shownCursor(), Cursor::Arrow);
}

TEST(WindowTest, TheHeadlessSelectionsKeepTextInsideTheProcess) {
  HeadlessDisplay screen;
  Display& d = screen.display();
  EXPECT_EQ(d.selectionText(Selection::Clipboard), u"");
  // The last character lies beyond 16 bits and is stored as a surrogate pair, which must come back
  // whole.
  d.setSelectionText(Selection::Clipboard, u"copied \U0001F3B5");
  d.setSelectionText(Selection::Primary, u"selected");
  EXPECT_EQ(d.selectionText(Selection::Clipboard), u"copied \U0001F3B5");
  EXPECT_EQ(d.selectionText(Selection::Primary), u"selected");
}
