// The window layer's standard controls on the headless back end: the edit box (typing, caret and
// selection keys, mouse selection, the limit on a character boundary, the clipboard between two
// boxes, scrolling a single line, wrapping several (whole lines shown, a scroll bar), read-only,
// the caret's blink on the injected clock, the I-beam), the drop-down list (dropping, choosing by
// mouse and keys, closing on a press elsewhere, scrolling a long list), the trackbar, the up-down
// control with its buddy, the push button and the focus frame painted part by part.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/headless.h"
#include "platform/ui/push_button.h"
#include "platform/ui/region.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/trackbar.h"
#include "platform/ui/up_down.h"
#include "tests/support/panel_test_bench.h"

using namespace ui;

namespace {

class Top : public Window {
 public:
  Top(Display& d, Rect r) : Window(d, nullptr, r) {}
  bool onMessage(const Message& m) override {
    if (m.type == MessageType::Paint) m.dc->fillSolidRect(clientRect(), rgb(200, 200, 200));
    return m.type == MessageType::Paint || m.type == MessageType::LButtonDown;
  }
};

class CountingEdit : public EditBox {
 public:
  using EditBox::EditBox;
  int changes = 0;

 protected:
  void onTextChanged() override { ++changes; }
};

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override { use_test_fonts(); }
  HeadlessDisplay screen;
  Top top{screen.display(), {0, 0, 320, 240}};
};

// A key with Ctrl held.
void ctrl_key(HeadlessDisplay& s, int32_t vk, char16_t ch) {
  s.keyDown(VK_CONTROL);
  s.key(vk, ch);
  s.keyUp(VK_CONTROL);
}

void shift_key(HeadlessDisplay& s, int32_t vk) {
  s.keyDown(VK_SHIFT);
  s.key(vk);
  s.keyUp(VK_SHIFT);
}

}  // namespace

using EditBoxTest = Fixture;

TEST_F(EditBoxTest, TypingEditsAtTheCaretAndReportsEachUserChange) {
  CountingEdit edit(screen.display(), &top, {10, 10, 200, 30});
  screen.click(top, {20, 20});
  ASSERT_TRUE(edit.hasFocus());
  screen.type(u"helo");
  screen.key(VK_LEFT);
  screen.type(u"l");
  EXPECT_EQ(edit.text(), u"hello");
  EXPECT_EQ(edit.caret(), 4);
  screen.key(VK_END);
  screen.key(VK_BACK, u'\b');
  shift_key(screen, VK_HOME);
  EXPECT_EQ(edit.selectedText(), u"hell");
  screen.type(u"J");
  EXPECT_EQ(edit.text(), u"J");
  EXPECT_EQ(edit.changes, 7);
  // Control characters and Enter in a single line insert nothing; setting the text is not a
  // user's change.
  screen.key(VK_RETURN, u'\r');
  screen.key(VK_TAB, u'\t');
  edit.setText(u"set");
  EXPECT_EQ(edit.text(), u"set");
  EXPECT_EQ(edit.changes, 7);
  // Ctrl jumps words; Delete takes the character after the caret.
  edit.setText(u"one two three");
  screen.keyDown(VK_CONTROL);
  screen.key(VK_RIGHT);
  screen.keyUp(VK_CONTROL);
  EXPECT_EQ(edit.caret(), 4);
  screen.key(VK_DELETE);
  EXPECT_EQ(edit.text(), u"one wo three");
}

TEST_F(EditBoxTest, TheLimitCutsOnACharacterBoundary) {
  EditBox edit(screen.display(), &top, {10, 10, 200, 30});
  edit.setLimit(5);
  edit.setFocus();
  // The note is a surrogate pair, typed as two units: it does not fit whole, the x does.
  screen.type(u"abcd\U0001F3B5x");
  EXPECT_EQ(edit.text(), u"abcdx");
  edit.setText(u"abc\U0001F3B5");
  EXPECT_EQ(edit.text(), u"abc\U0001F3B5");
  edit.setText(u"abcd\U0001F3B5");
  EXPECT_EQ(edit.text(), u"abcd");
  // The caret steps over a pair as one character.
  edit.setText(u"a\U0001F3B5b");
  edit.setSelection(0, 0);
  screen.key(VK_RIGHT);
  screen.key(VK_RIGHT);
  EXPECT_EQ(edit.caret(), 3);
  screen.key(VK_BACK, u'\b');
  EXPECT_EQ(edit.text(), u"ab");
  EXPECT_EQ(cut_to_units(u"\U0001F3B5\U0001F3B5", 3), u"\U0001F3B5");
}

TEST_F(EditBoxTest, CopyCutAndPasteGoThroughTheClipboard) {
  EditBox a(screen.display(), &top, {10, 10, 200, 30});
  EditBox b(screen.display(), &top, {10, 40, 200, 60});
  a.setText(u"copy me");
  a.setFocus();
  a.selectAll();
  ctrl_key(screen, 'C', 3);
  b.setFocus();
  ctrl_key(screen, 'V', 22);
  EXPECT_EQ(b.text(), u"copy me");
  b.setSelection(0, 4);
  ctrl_key(screen, 'X', 24);
  EXPECT_EQ(b.text(), u" me");
  EXPECT_EQ(screen.display().selectionText(Selection::Clipboard), u"copy");
  shift_key(screen, VK_INSERT);
  EXPECT_EQ(b.text(), u"copy me");
  // A pasted line break ends the pasted text in a single line.
  screen.display().setSelectionText(Selection::Clipboard, u"first\r\nsecond");
  b.setText(u"");
  ctrl_key(screen, 'V', 22);
  EXPECT_EQ(b.text(), u"first");
  // Selecting offers the primary selection.
  b.setSelection(0, 0);
  shift_key(screen, VK_END);
  EXPECT_EQ(screen.display().selectionText(Selection::Primary), u"first");
}

TEST_F(EditBoxTest, MouseSelectionDoubleClickAndTheIBeam) {
  EditBox edit(screen.display(), &top, {10, 10, 300, 30});
  edit.setText(u"alpha beta gamma");
  screen.mouseMove(top, {100, 20});
  EXPECT_EQ(screen.backend().shownCursor(), Cursor::IBeam);
  screen.mouseMove(top, {100, 100});
  EXPECT_EQ(screen.backend().shownCursor(), Cursor::Arrow);
  // A press at the left edge and a drag to the right edge select everything.
  screen.press(top, {11, 20});
  screen.mouseMove(top, {299, 20});
  screen.release(top, {299, 20});
  EXPECT_EQ(edit.selectedText(), u"alpha beta gamma");
  // A double click inside "beta" selects the word.
  screen.advance(1000);
  edit.setSelection(8, 8);
  const int32_t x = edit.clientToScreen(edit.caretRect().topLeft()).x;
  screen.doubleClick(top, {x, 20});
  EXPECT_EQ(edit.selectedText(), u"beta");
}

TEST_F(EditBoxTest, ASingleLineScrollsToKeepTheCaretInView) {
  EditBox edit(screen.display(), &top, {10, 10, 70, 30});
  edit.setFocus();
  screen.type(u"a rather long line of text that cannot fit");
  EXPECT_GT(edit.scrollX(), 0);
  Rect caret = edit.caretRect();
  EXPECT_GE(caret.left, 0);
  EXPECT_LE(caret.right, edit.clientRect().right);
  screen.key(VK_HOME);
  EXPECT_EQ(edit.scrollX(), 0);
  EXPECT_GE(edit.caretRect().left, 0);
}

TEST_F(EditBoxTest, SeveralLinesWrapAtWordsAndScrollDown) {
  EditBox edit(screen.display(), &top, {10, 10, 90, 50},
               EditBox::kBorder | EditBox::kMultiline | EditBox::kWantReturn);
  edit.setFocus();
  screen.type(u"one two three four five six seven");
  const int32_t wrapped = edit.lineCount();
  EXPECT_GT(wrapped, 2);
  screen.key(VK_RETURN, u'\r');
  screen.type(u"eight");
  EXPECT_EQ(edit.lineCount(), wrapped + 1);
  EXPECT_NE(edit.text().find(u"seven\neight"), CString::npos);
  EXPECT_GT(edit.firstVisibleLine(), 0) << "the caret's line scrolled into view";
  Rect caret = edit.caretRect();
  EXPECT_GE(caret.top, 0);
  EXPECT_LE(caret.bottom, edit.clientRect().bottom);
  // Up keeps the column: from the end of "eight" to the line above.
  screen.key(VK_UP);
  EXPECT_LT(edit.caret(), int32_t(edit.text().find(u"eight")));
  screen.keyDown(VK_CONTROL);
  screen.key(VK_HOME);
  screen.keyUp(VK_CONTROL);
  EXPECT_EQ(edit.caret(), 0);
  EXPECT_EQ(edit.firstVisibleLine(), 0);
}

// Several lines show whole: in a box five and a half lines high the sixth line is not drawn,
// not even its top. With kVScroll a bar shows while the lines do not all fit; it follows the
// lines and scrolls them (its arrows, its track, its thumb and the wheel), never past the last
// whole page; a text that fits shows no bar.
TEST_F(EditBoxTest, SeveralLinesShowWholeAndTheirBarScrollsThem) {
  const int32_t lh = default_ui_font()->height();
  const Rect place{10, 10, 190, 10 + 2 + lh * 11 / 2};
  CString text;
  for (int32_t i = 0; i < 80; ++i) text += u"line" + text::from_utf8(std::to_string(i)) + u" ";
  for (const uint32_t bar : {0u, uint32_t(EditBox::kVScroll)}) {
    SCOPED_TRACE(bar ? "with a bar" : "without a bar");
    EditBox edit(screen.display(), &top, place,
                 EditBox::kBorder | EditBox::kMultiline | EditBox::kReadOnly | bar);
    edit.setText(text);
    ASSERT_GT(edit.lineCount(), 12);
    EXPECT_EQ(edit.visibleLines(), 5);
    EXPECT_EQ(edit.scrollBar() != nullptr, bar != 0);
    // Below the fifth line, inside the frame and left of the bar, only the box's face.
    const PixelBuffer shown = screen.renderWindow(edit);
    const uint32_t face = sys_colour(COLOR_BTNFACE) & 0xFFFFFF;
    const int32_t right = edit.scrollBar() ? edit.scrollBar()->rect().left : shown.width() - 1;
    for (int32_t y = 1 + 5 * lh; y < shown.height() - 1; ++y)
      for (int32_t x = 1; x < right; ++x)
        ASSERT_EQ(shown.pixel(x, y) & 0xFFFFFF, face) << "ink of a cut line at " << x << "," << y;
    if (!bar) continue;

    ScrollBar& sb = *edit.scrollBar();
    EXPECT_EQ(sb.max(), edit.lineCount() - 1);
    EXPECT_EQ(sb.page(), 5);
    EXPECT_EQ(sb.rect().right, edit.clientRect().right - 1) << "inside the frame";
    const int32_t last = edit.lineCount() - 5;
    screen.wheel(edit, {40, 10}, -WHEEL_DELTA);
    EXPECT_EQ(edit.firstVisibleLine(), 3);
    EXPECT_EQ(sb.pos(), 3);
    screen.click(sb, {8, sb.rect().height() - 4});  // the down arrow
    EXPECT_EQ(edit.firstVisibleLine(), 4);
    screen.click(sb, {8, 4});  // the up arrow
    EXPECT_EQ(edit.firstVisibleLine(), 3);
    // Down the track a page at a time, to the last whole page and no further.
    for (int32_t i = 0; i < 40; ++i) screen.click(sb, {8, sb.rect().height() - kScrollBarSize - 2});
    EXPECT_EQ(edit.firstVisibleLine(), last);
    EXPECT_EQ(sb.pos(), last);
    screen.wheel(edit, {40, 10}, -WHEEL_DELTA);
    EXPECT_EQ(edit.firstVisibleLine(), last);
    // The thumb dragged to the top.
    screen.press(sb, {8, sb.rect().height() - kScrollBarSize - 3});
    screen.mouseMove(sb, {8, -100});
    screen.release(sb, {8, -100});
    EXPECT_EQ(edit.firstVisibleLine(), 0);
    // A text that fits: no bar, and the lines take the whole width again.
    edit.setText(u"short");
    EXPECT_EQ(edit.scrollBar(), nullptr);
    EXPECT_EQ(edit.lineCount(), 1);
  }
}

TEST_F(EditBoxTest, AReadOnlyBoxSelectsAndCopiesButDoesNotChange) {
  CountingEdit edit(screen.display(), &top, {10, 10, 200, 30},
                    EditBox::kBorder | EditBox::kReadOnly);
  edit.setText(u"fixed");
  edit.setFocus();
  screen.type(u"x");
  screen.key(VK_BACK, u'\b');
  ctrl_key(screen, 'A', 1);
  ctrl_key(screen, 'X', 24);
  EXPECT_EQ(edit.text(), u"fixed");
  ctrl_key(screen, 'C', 3);
  EXPECT_EQ(screen.display().selectionText(Selection::Clipboard), u"fixed");
  EXPECT_EQ(edit.changes, 0);
}

TEST_F(EditBoxTest, TheCaretBlinksOnTheDisplaysClockOnlyWhileFocused) {
  EditBox edit(screen.display(), &top, {10, 10, 200, 30});
  EXPECT_FALSE(edit.caretShown());
  edit.setFocus();
  EXPECT_TRUE(edit.caretShown());
  screen.render();
  EXPECT_TRUE(edit.caretShown()) << "nothing moves while the clock stands";
  screen.advance(EditBox::kCaretBlinkMs);
  EXPECT_FALSE(edit.caretShown());
  screen.advance(EditBox::kCaretBlinkMs);
  EXPECT_TRUE(edit.caretShown());
  screen.advance(EditBox::kCaretBlinkMs);
  screen.type(u"a");
  EXPECT_TRUE(edit.caretShown()) << "typing shows the caret at once";
  top.setFocus();
  EXPECT_FALSE(edit.caretShown());
}

namespace {

class CountingList : public DropDownList {
 public:
  using DropDownList::DropDownList;
  int changes = 0;

 protected:
  void onSelChange() override { ++changes; }
};

}  // namespace

using DropDownListTest = Fixture;

TEST_F(DropDownListTest, AClickDropsTheListAndAClickOnAnItemChoosesIt) {
  CountingList list(screen.display(), &top, {10, 10, 110, 30});
  for (int32_t i = 0; i < 4; ++i)
    list.addItem(u"item " + text::from_utf8(std::to_string(i)), 10 * i);
  list.setCurSel(1);
  screen.click(top, {50, 20});
  ASSERT_TRUE(list.isDropped());
  Window* dropped = list.listWindow();
  EXPECT_EQ(dropped->rect().top, 30) << "below the field";
  EXPECT_EQ(dropped->rect().left, 10);
  EXPECT_EQ(list.hotItem(), 1);
  const int32_t ih = list.itemHeight();
  const Point third = dropped->clientToScreen({20, 1 + 2 * ih + ih / 2});
  screen.display().mouseMove(third);
  EXPECT_EQ(list.hotItem(), 2);
  screen.display().mouseButton(1, true, third);
  screen.display().mouseButton(1, false, third);
  EXPECT_FALSE(list.isDropped());
  EXPECT_EQ(list.curSel(), 2);
  EXPECT_EQ(list.itemData(list.curSel()), 20);
  EXPECT_EQ(list.changes, 1);
  // Choosing the chosen item again is no change.
  screen.click(top, {50, 20});
  screen.display().mouseButton(1, true, third);
  screen.display().mouseButton(1, false, third);
  EXPECT_EQ(list.changes, 1);
}

TEST_F(DropDownListTest, KeysChooseAndAPressElsewhereClosesTheList) {
  CountingList list(screen.display(), &top, {10, 10, 110, 30});
  for (const char16_t* t : {u"Apple", u"Banana", u"Cherry"}) list.addItem(t, list.count() + 1);
  list.setFocus();
  screen.key(VK_DOWN);
  EXPECT_EQ(list.curSel(), 0);
  screen.key(VK_DOWN);
  screen.key(VK_END);
  EXPECT_EQ(list.curSel(), 2);
  screen.key('A', u'a');
  EXPECT_EQ(list.curSel(), 0);
  EXPECT_EQ(list.changes, 4);
  screen.key(VK_F4);
  ASSERT_TRUE(list.isDropped());
  screen.click(top, {250, 200});
  EXPECT_FALSE(list.isDropped());
  screen.key(VK_F4);
  ASSERT_TRUE(list.isDropped());
  top.setFocus();
  EXPECT_FALSE(list.isDropped()) << "losing the focus closes the list";
}

TEST_F(DropDownListTest, ALongListScrollsInsideItsDroppedHeight) {
  CountingList list(screen.display(), &top, {10, 10, 110, 30});
  for (int32_t i = 0; i < 40; ++i) list.addItem(text::from_utf8(std::to_string(i)), i);
  list.setDroppedHeight(100);
  list.setCurSel(30);
  list.showDropDown(true);
  Window* dropped = list.listWindow();
  ASSERT_TRUE(dropped);
  EXPECT_LE(dropped->rect().height(), 100);
  EXPECT_LE(list.topIndex(), 30);
  EXPECT_GT(list.topIndex(), 0) << "the chosen item shows";
  ASSERT_EQ(dropped->children().size(), 1u);
  auto* bar = dynamic_cast<ScrollBar*>(dropped->children()[0]);
  ASSERT_TRUE(bar);
  const int32_t before = list.topIndex();
  screen.wheel(*dropped, {10, 10}, WHEEL_DELTA);
  EXPECT_EQ(list.topIndex(), before - 3);
  list.showDropDown(false);
}

namespace {

class RecordingTrackbar : public Trackbar {
 public:
  using Trackbar::Trackbar;
  std::vector<std::pair<int32_t, int32_t>> scrolls;

 protected:
  void onScroll(int32_t code, int32_t pos) override { scrolls.push_back({code, pos}); }
};

}  // namespace

TEST_F(DropDownListTest, TrackbarDragKeysAndPages) {
  RecordingTrackbar bar(screen.display(), &top, {10, 10, 40, 120});
  bar.setRange(0, 100);
  bar.setPos(50);
  const Rect t = bar.thumbRect();
  const Point grip = bar.clientToScreen({(t.left + t.right) / 2, (t.top + t.bottom) / 2});
  screen.display().mouseButton(1, true, grip);
  const Point to = bar.clientToScreen({(t.left + t.right) / 2, bar.yOfPos(30)});
  screen.display().mouseMove(to);
  screen.display().mouseButton(1, false, to);
  EXPECT_EQ(bar.pos(), 30);
  ASSERT_GE(bar.scrolls.size(), 3u);
  EXPECT_EQ(bar.scrolls[0], (std::pair<int32_t, int32_t>{SB_THUMBTRACK, 30}));
  EXPECT_EQ(bar.scrolls[bar.scrolls.size() - 2],
            (std::pair<int32_t, int32_t>{SB_THUMBPOSITION, 30}));
  EXPECT_EQ(bar.scrolls.back().first, SB_ENDSCROLL);
  bar.scrolls.clear();
  screen.key(VK_DOWN);
  screen.key(VK_HOME);
  EXPECT_EQ(bar.pos(), 0);
  EXPECT_EQ(bar.scrolls[0], (std::pair<int32_t, int32_t>{SB_LINEDOWN, 31}));
  // A press on the channel below the thumb moves a page.
  screen.press(bar, {20, 100});
  screen.release(bar, {20, 100});
  EXPECT_EQ(bar.pos(), 20);
}

namespace {

class CountingButton : public PushButton {
 public:
  using PushButton::PushButton;
  int clicks = 0;

 protected:
  void onClicked() override { ++clicks; }
};

class RecordingUpDown : public UpDown {
 public:
  using UpDown::UpDown;
  std::vector<int32_t> positions;

 protected:
  void onScroll(int32_t code, int32_t pos) override {
    if (code == SB_THUMBPOSITION) positions.push_back(pos);
  }
};

}  // namespace

TEST_F(DropDownListTest, PushButtonClicksOnlyOnAReleaseInside) {
  CountingButton button(screen.display(), &top, {10, 10, 90, 35}, u"Go");
  screen.click(top, {40, 20});
  EXPECT_EQ(button.clicks, 1);
  screen.press(top, {40, 20});
  EXPECT_TRUE(button.isPressed());
  screen.mouseMove(top, {200, 200});
  EXPECT_FALSE(button.isPressed());
  screen.release(top, {200, 200});
  EXPECT_EQ(button.clicks, 1) << "released outside";
  screen.key(VK_SPACE, u' ');
  EXPECT_EQ(button.clicks, 2);
}

// A focused control's dotted frame draws only the dots of the part being painted (a paint costs
// what it shows, however large the control), every other pixel from the corner as when whole.
TEST(FocusRect, PaintedPartByPartItIsTheWholeFrame) {
  const Rect frame{3, 5, 96, 62};
  auto picture = [&](int32_t strip, bool across) {
    PixelBuffer p(100, 70);
    p.fill(0xFFFFFFFFu);
    for (int32_t at = 0; at < (across ? 100 : 70); at += strip) {
      const Rect part = across ? Rect{at, 0, at + strip, 70} : Rect{0, at, 100, at + strip};
      DeviceContext dc(p, Region(part));
      draw_focus_rect(dc, frame);
    }
    return p;
  };
  const PixelBuffer whole = picture(100, true);
  EXPECT_NE(whole.pixel(3, 5), whole.pixel(4, 5)) << "dotted";
  for (int32_t strip : {1, 2, 3, 16}) {
    for (bool across : {true, false}) {
      const PixelBuffer parts = picture(strip, across);
      int32_t differ = 0;
      for (int32_t y = 0; y < 70; ++y)
        for (int32_t x = 0; x < 100; ++x) differ += parts.pixel(x, y) != whole.pixel(x, y);
      EXPECT_EQ(differ, 0) << strip << (across ? " across" : " down");
    }
  }
}

TEST_F(DropDownListTest, UpDownStepsItsBuddyWithinTheRange) {
  EditBox buddy(screen.display(), &top, {10, 10, 60, 30});
  RecordingUpDown spin(screen.display(), &top, {60, 10, 78, 30}, true, true);
  spin.setBuddy(&buddy);
  spin.setRange(2, 4);
  spin.setPos(3);
  EXPECT_EQ(buddy.text(), u"3");
  screen.click(spin, {5, 2});  // the upper arrow
  screen.click(spin, {5, 2});
  EXPECT_EQ(buddy.text(), u"4") << "held at the upper limit";
  buddy.setText(u"2");  // typed by the user: the next step starts there
  screen.click(spin, {5, 17});
  EXPECT_EQ(buddy.text(), u"2");
  buddy.setFocus();
  screen.key(VK_UP);
  EXPECT_EQ(buddy.text(), u"3") << "arrow keys in the buddy step";
  EXPECT_EQ(spin.positions, (std::vector<int32_t>{4, 4, 2, 3}));
  // Held down, the arrow repeats on the display's timer.
  spin.setRange(0, 100);
  spin.positions.clear();
  screen.press(spin, {5, 2});
  screen.advance(UpDown::kFirstRepeatMs + 2 * UpDown::kRepeatMs);
  screen.release(spin, {5, 2});
  EXPECT_EQ(spin.positions, (std::vector<int32_t>{4, 5, 6, 7}));
  // A reversed range runs the arrows the other way.
  spin.setRange(10, 0);
  spin.setPos(5);
  spin.step(1);
  EXPECT_EQ(spin.pos(), 4);
}
