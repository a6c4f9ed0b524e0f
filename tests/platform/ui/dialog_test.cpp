// Dialogs of the window layer on the headless back end: a template's dialog units in pixels,
// the dialog floating over its owner and taking its input until it ends, the completion with
// the result, Tab, Enter and Escape, the test hook, closing every dialog of a display, and the
// list box the dialogs use.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/dialog.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/headless.h"
#include "platform/ui/list_box.h"
#include "platform/ui/push_button.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/up_down.h"
#include "tests/support/panel_test_bench.h"

using namespace ui;

namespace {

class Owner : public Window {
 public:
  Owner(Display& d, Rect r) : Window(d, nullptr, r) {}
  int presses = 0;
  bool onMessage(const Message& m) override {
    if (m.type == MessageType::Paint) m.dc->fillSolidRect(clientRect(), rgb(200, 200, 200));
    if (m.type == MessageType::LButtonDown) ++presses;
    return m.type == MessageType::Paint || m.type == MessageType::LButtonDown;
  }
};

DialogTemplate name_template() {
  DialogTemplate t;
  t.caption = u"Name";
  t.fontFace = u"MS Shell Dlg";
  t.width = 160;
  t.height = 80;
  using K = DialogItem::Kind;
  t.items = {
      {K::DefPushButton, 1, u"OK", 103, 7, 50, 14},
      {K::PushButton, 2, u"Cancel", 103, 24, 50, 14},
      {K::Static, -1, u"Name:", 7, 9, 40, 8},
      {K::Edit, 10, u"", 7, 20, 80, 13},
      {K::Edit, 11, u"5", 7, 40, 30, 13},
      {K::UpDown, 12, u"", 38, 40, 11, 14,
       DialogItem::kAutoBuddy | DialogItem::kSetBuddyInt | DialogItem::kArrowKeys},
      {K::ListBox, 13, u"", 7, 58, 80, 20},
  };
  return t;
}

// Records what reaches onCommand.
class NameDialog : public Dialog {
 public:
  using Dialog::Dialog;
  std::vector<std::pair<int32_t, int32_t>> commands;
  bool inited = false;

 protected:
  void onInitDialog() override {
    inited = true;
    for (const char16_t* s : {u"alpha", u"beta", u"gamma", u"delta"}) listBox(13)->addItem(s);
  }
  bool onCommand(int32_t id, int32_t code) override {
    commands.push_back({id, code});
    return false;
  }
};

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { use_test_fonts(); }
  void TearDown() override { Dialog::setTestHook(nullptr); }
  HeadlessDisplay screen;
  Owner owner{screen.display(), {100, 100, 500, 400}};

  NameDialog* open(std::vector<int32_t>* results) {
    auto* d = new NameDialog(owner, name_template());
    d->start([results](int32_t r) { results->push_back(r); });
    return d;
  }
};

TEST_F(DialogTest, DialogUnitsFollowTheFontsAverageCharacter) {
  const Size base{6, 13};
  struct Case {
    int32_t x, y, w, h;
    Rect px;
  } cases[] = {
      {0, 0, 4, 8, {0, 0, 6, 13}},
      {195, 7, 50, 14, {293, 11, 368, 34}},  // 195·6/4 = 292.5 rounds up
      {17, 18, 98, 124, {26, 29, 173, 231}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dialog_units_to_pixels(c.x, c.y, c.w, c.h, base), c.px) << c.x << "," << c.y;
  // The base width is the rounded mean of the 52 letters: a plausible size for an 8-point font.
  const Size b = dialog_base_units(*dialog_font(name_template()));
  EXPECT_GE(b.cx, 5);
  EXPECT_LE(b.cx, 8);
  EXPECT_GE(b.cy, 11);
  EXPECT_LE(b.cy, 16);
}

TEST_F(DialogTest, OpensCentredOverItsOwnerAndTakesItsInputUntilItEnds) {
  std::vector<int32_t> results;
  NameDialog* d = open(&results);
  EXPECT_TRUE(d->inited);
  EXPECT_TRUE(d->isOwned());
  EXPECT_EQ(d->owner(), &owner);
  const Rect r = d->rect();
  EXPECT_NEAR(r.left + r.width() / 2, 300, 1);
  EXPECT_NEAR(r.top + r.height() / 2, 250, 1);
  EXPECT_EQ(screen.display().topLevels().front(), d);
  EXPECT_FALSE(owner.isEnabled());
  // The first control that takes the focus has it: the OK button.
  EXPECT_EQ(screen.display().focus(), d->item(1));

  // A press on the owner reaches nobody while the dialog is open.
  screen.click(owner, {5, 5});
  EXPECT_EQ(owner.presses, 0);
  // The controls sit where the template puts them, below the caption.
  const Rect ok = d->itemRect(1);
  const Rect expected = dialog_units_to_pixels(103, 7, 50, 14, d->baseUnits())
                            .offset(Dialog::kBorder, Dialog::kBorder + Dialog::kCaptionHeight);
  EXPECT_EQ(ok, expected);

  screen.click(*d->item(2), {5, 5});
  ASSERT_EQ(results, std::vector<int32_t>{IDCANCEL});
  EXPECT_TRUE(owner.isEnabled());
  EXPECT_TRUE(Dialog::openDialogs(screen.display()).empty());
  screen.click(owner, {5, 5});
  EXPECT_EQ(owner.presses, 1);
}

TEST_F(DialogTest, TabEnterAndEscapeAndWhatTheControlsReport) {
  std::vector<int32_t> results;
  NameDialog* d = open(&results);
  screen.key(VK_TAB, u'\t');  // to Cancel
  EXPECT_EQ(screen.display().focus(), d->item(2));
  screen.key(VK_TAB, u'\t');  // to the first edit box (the static text and up-down take no focus)
  EXPECT_EQ(screen.display().focus(), d->item(10));
  screen.type(u"Ann");
  EXPECT_EQ(d->itemText(10), u"Ann");
  ASSERT_FALSE(d->commands.empty());
  EXPECT_EQ(d->commands.back(), (std::pair<int32_t, int32_t>{10, EN_CHANGE}));

  // The up-down steps its buddy; the buddy's owner hears of the change.
  screen.key(VK_TAB, u'\t');
  EXPECT_EQ(screen.display().focus(), d->item(11));
  screen.key(VK_UP);
  EXPECT_EQ(d->itemText(11), u"6");
  EXPECT_EQ(d->commands.back(), (std::pair<int32_t, int32_t>{11, EN_CHANGE}));

  // The list: a click chooses, keys move on.
  ListBox* list = d->listBox(13);
  screen.click(*list, list->itemCentre(1));
  EXPECT_EQ(list->curSel(), 1);
  EXPECT_EQ(d->commands.back(), (std::pair<int32_t, int32_t>{13, LBN_SELCHANGE}));
  screen.key(VK_DOWN);
  EXPECT_EQ(list->curSel(), 2);
  EXPECT_EQ(list->topIndex(), 1);  // two items fit: it scrolled

  // Shift+Tab goes back; Enter in an edit box presses the default button.
  screen.keyDown(VK_SHIFT);
  screen.key(VK_TAB, u'\t');
  screen.keyUp(VK_SHIFT);
  EXPECT_EQ(screen.display().focus(), d->item(11));
  screen.key(VK_RETURN, u'\r');
  EXPECT_EQ(results, std::vector<int32_t>{IDOK});  // the dialog is gone now

  NameDialog* again = open(&results);
  (void)again;
  screen.key(VK_ESCAPE, u'\x1b');
  EXPECT_EQ(results, (std::vector<int32_t>{IDOK, IDCANCEL}));
}

TEST_F(DialogTest, TheHookAnswersDialogsAndAClosingEditorCancelsTheRest) {
  std::vector<CString> seen;
  Dialog::setTestHook([&](Dialog& d) {
    seen.push_back(d.dialogTemplate().caption);
    d.typeInto(10, u"scripted");
    d.chooseItem(13, 3);
    if (d.listBox(13)->curSel() == 3 && d.itemText(10) == u"scripted") d.clickButton(IDOK);
  });
  std::vector<int32_t> results;
  open(&results);  // an ended dialog deletes itself: it is not touched after
  EXPECT_EQ(seen, std::vector<CString>{u"Name"});
  EXPECT_EQ(results, std::vector<int32_t>{IDOK});
  EXPECT_TRUE(Dialog::openDialogs(screen.display()).empty());
  EXPECT_TRUE(owner.isEnabled());

  Dialog::setTestHook(nullptr);
  open(&results);
  open(&results);
  EXPECT_EQ(Dialog::openDialogs(screen.display()).size(), 2u);
  EXPECT_FALSE(owner.isEnabled());
  Dialog::cancelAll(screen.display());
  EXPECT_EQ(results, (std::vector<int32_t>{IDOK, IDCANCEL, IDCANCEL}));
  EXPECT_TRUE(owner.isEnabled());
}

TEST_F(DialogTest, TheCaptionBarMovesTheDialog) {
  std::vector<int32_t> results;
  NameDialog* d = open(&results);
  const Rect before = d->rect();
  screen.press(*d, {40, 8});
  screen.mouseMove(*d, {70, 18});
  screen.release(*d, {70, 18});
  EXPECT_EQ(d->rect(), before.offset(30, 10));
  d->end(IDCANCEL);
}

}  // namespace

// ---- Message boxes ----

#include "platform/ui/message_box.h"
#include "platform/user_message.h"

namespace {

// The darkness of a picture's text on the dialog's face: the sum over its pixels of how much
// darker than the face each is.
int64_t ink(const PixelBuffer& p) {
  const int32_t face = int32_t(sys_colour(COLOR_BTNFACE) & 0xFF);
  int64_t sum = 0;
  for (int32_t y = 0; y < p.height(); ++y)
    for (int32_t x = 0; x < p.width(); ++x)
      sum += std::max(0, face - int32_t(p.pixel(x, y) & 0xFF));
  return sum;
}

// A message whose words do not fit its box (a library's path in a loader's error) shows all its
// text: the box is as tall as the text takes, and a word wider than the box is broken, not cut
// at the box's edge; so the text shows as much ink as the same text on one unbounded line.
TEST_F(DialogTest, AMessageShowsAllItsTextHoweverLongItsWords) {
  using user_message::Type;
  const CString paths[] = {
      u"/home/somebody-with-a-long-name/.local/share/tonweaver-instrument/modules/"
      u"TW_Stereo_Chorus_Ensemble_Module_v2.so",
      u"/home/somebody-with-a-long-name/.local/share/tonweaver-instrument/modules/"
      u"TW_Stereo_Chorus_Ensemble_Module_v2.so/and/on/and/on/and/on/and/on/and/on/and/on/and/on/"
      u"and/on/and/on/and/on/and/on/and/on/and/on/and/on/and/on/and/on/and/on/and/on/x.so",
  };
  for (const CString& path : paths) {
    SCOPED_TRACE(text::to_utf8(path));
    const CString text = u"Can't load TW Plugin(" + path +
                         u": cannot open shared object file: No such file or directory)";
    MessageBox* box = MessageBox::Show(owner, {Type::error, text, u""});
    ASSERT_NE(box, nullptr);
    ASSERT_NE(dynamic_cast<StaticText*>(box->item(MessageBox::kText)), nullptr);
    const PixelBuffer shown = screen.renderWindow(*box->item(MessageBox::kText));
    // The same text on one line with the same font.
    PixelBuffer line(box->font()->textExtent(text).cx + 20, box->font()->height() + 10);
    line.fill(sys_colour(COLOR_BTNFACE));
    {
      DeviceContext dc(line);
      dc.selectFont(box->font());
      dc.setBkMode(TRANSPARENT);
      dc.setTextColour(sys_colour(COLOR_BTNTEXT));
      dc.textOut(10, 5, text);
    }
    ASSERT_GT(line.width(), 2 * shown.width()) << "the text needs several lines";
    const int64_t whole = ink(line), seen = ink(shown);
    EXPECT_GT(seen, whole * 98 / 100) << "shown " << seen << " of " << whole;
    EXPECT_LT(seen, whole * 102 / 100) << "shown " << seen << " of " << whole;
    EXPECT_LE(box->rect().bottom, screen.display().backend().screenRect().bottom);
    // Repeats count below the text, still inside the box.
    MessageBox::Show(owner, {Type::error, text, u""});
    const int64_t counted = ink(screen.renderWindow(*box->item(MessageBox::kText)));
    EXPECT_GT(counted, seen + whole / 200) << "\"(2 times)\" shows too";
    box->end(IDOK);
  }
}

// A message too long to show at once scrolls in a read-only box that holds all of it (and its
// count of repeats): a scroll bar says that more follows and scrolls it, the box shows whole
// lines (none cut at the bottom), and it stays on the screen.
TEST_F(DialogTest, AMessageTooLongForTheBoxScrollsWhole) {
  using user_message::Type;
  CString text;
  for (int32_t i = 0; i < 400; ++i) text += u"word" + text::from_utf8(std::to_string(i)) + u" ";
  MessageBox* box = MessageBox::Show(owner, {Type::warning, text, u""});
  auto* edit = dynamic_cast<EditBox*>(box->item(MessageBox::kText));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->text(), text);
  EXPECT_GT(edit->lineCount(), 30);
  const Rect screenRect = screen.display().backend().screenRect();
  EXPECT_GE(box->rect().top, screenRect.top);
  EXPECT_LE(box->rect().bottom, screenRect.bottom);
  // Whole lines fill the box: its inside (less its frame) is as high as the lines it shows, give
  // or take a pixel or two of dialog-unit rounding.
  const int32_t lh = box->font()->height();
  EXPECT_GE(edit->visibleLines(), 29);
  EXPECT_LE(edit->clientRect().height() - 2 - edit->visibleLines() * lh, 3);
  ScrollBar* bar = edit->scrollBar();
  ASSERT_NE(bar, nullptr) << "a sign that more follows";
  EXPECT_TRUE(bar->isShown());
  EXPECT_EQ(bar->max(), edit->lineCount() - 1);
  EXPECT_EQ(bar->page(), edit->visibleLines());
  MessageBox::Show(owner, {Type::warning, text, u""});
  EXPECT_EQ(edit->text(), text + u"\n(2 times)");
  // The wheel and the bar scroll it, to the end.
  screen.wheel(*edit, {20, 20}, -WHEEL_DELTA);
  EXPECT_EQ(edit->firstVisibleLine(), 3);
  for (int32_t i = 0; i < 20; ++i)
    screen.click(*bar, {8, bar->rect().height() - kScrollBarSize - 2});
  EXPECT_EQ(edit->firstVisibleLine(), edit->lineCount() - edit->visibleLines());
  // So does the caret, and the bar follows.
  screen.wheel(*edit, {20, 20}, 20 * WHEEL_DELTA);
  EXPECT_EQ(edit->firstVisibleLine(), 0);
  edit->setSelection(int32_t(edit->text().size()), int32_t(edit->text().size()));
  EXPECT_EQ(edit->firstVisibleLine(), edit->lineCount() - edit->visibleLines());
  EXPECT_EQ(bar->pos(), edit->firstVisibleLine());
  box->end(IDOK);
}

// The box and its size keep within the screen's work area: on a screen lower or narrower than
// the box it would take, it is made smaller (its text scrolls) and placed inside.
TEST_F(DialogTest, AMessageBoxKeepsWithinTheScreen) {
  using user_message::Type;
  CString text;
  for (int32_t i = 0; i < 400; ++i) text += u"word" + text::from_utf8(std::to_string(i)) + u" ";
  const Rect screens[] = {{0, 0, 1024, 768}, {0, 0, 800, 300}, {0, 0, 260, 200}};
  for (const Rect& area : screens) {
    SCOPED_TRACE(std::to_string(area.width()) + "x" + std::to_string(area.height()));
    HeadlessDisplay small(area);
    // An editor of 400 by 300 near the screen's lower right corner.
    Owner editor{small.display(),
                 {area.right - 300, area.bottom - 200, area.right + 100, area.bottom + 100}};
    MessageBox* box = MessageBox::Show(editor, {Type::warning, text, u""});
    const Rect r = box->rect();
    EXPECT_EQ(r.intersect(area), r) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    auto* edit = dynamic_cast<EditBox*>(box->item(MessageBox::kText));
    ASSERT_NE(edit, nullptr);
    EXPECT_NE(edit->scrollBar(), nullptr);
    EXPECT_LE(box->itemRect(IDOK).bottom, box->clientRect().bottom) << "the OK button shows";
    box->end(IDOK);
  }
}

TEST_F(DialogTest, MessageBoxesLeaveTheOwnerUsableAndCountRepeats) {
  using user_message::Type;
  MessageBox* a = MessageBox::Show(owner, {Type::warning, u"Can't load file", u""});
  EXPECT_TRUE(owner.isEnabled()) << "a message box waits for nobody and blocks nothing";
  EXPECT_EQ(a->dialogTemplate().caption, u"Warning");
  EXPECT_EQ(MessageBox::Show(owner, {Type::warning, u"Can't load file", u""}), a);
  EXPECT_EQ(MessageBox::Show(owner, {Type::warning, u"Can't load file", u""}), a);
  EXPECT_EQ(a->count(), 3);
  EXPECT_EQ(a->itemText(MessageBox::kText), u"Can't load file\n(3 times)");
  MessageBox* b = MessageBox::Show(owner, {Type::info, u"Another", u"Synth"});
  EXPECT_NE(a, b);
  EXPECT_EQ(b->dialogTemplate().caption, u"Synth - Message");
  EXPECT_EQ(Dialog::openDialogs(screen.display()).size(), 2u);
  screen.click(*b->item(IDOK), {5, 5});
  EXPECT_EQ(Dialog::openDialogs(screen.display()).size(), 1u);
  screen.click(owner, {5, 5});
  EXPECT_EQ(owner.presses, 1);
  a->clickButton(IDOK);
  EXPECT_TRUE(Dialog::openDialogs(screen.display()).empty());
}

TEST_F(DialogTest, TheLastMessagesWaitForAnEditor) {
  { user_message::Capture clean; }  // nothing older waits
  for (int i = 0; i < 12; ++i)
    user_message::show(user_message::Type::plain, text::from_utf8("message " + std::to_string(i)));
  MessageBox::ShowPending(owner);
  const std::vector<Dialog*> open = Dialog::openDialogs(screen.display());
  ASSERT_EQ(open.size(), user_message::kPendingMessages);
  EXPECT_EQ(static_cast<MessageBox*>(open.front())->text(), u"message 4") << "the last eight";
  MessageBox::ShowPending(owner);
  EXPECT_EQ(Dialog::openDialogs(screen.display()).size(), user_message::kPendingMessages);
  Dialog::cancelAll(screen.display());
}

}  // namespace
