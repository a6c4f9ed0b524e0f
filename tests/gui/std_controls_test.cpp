// The panel's standard controls on the headless panel bench: the button, slider, spin button and
// text button over a watched parameter; the three generations of edit boxes and drop-down
// lists; the text fields that open editors over themselves; the controller list of the
// parameter mapping view; tool tips of watched parameters; and a picture of them all.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/conversion.h"
#include "core/enum_list.h"
#include "gui/my_combo_box.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/param_msg_map.h"
#include "gui/skin.h"
#include "gui/text_label2.h"
#include "gui/value_controls.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/push_button.h"
#include "platform/ui/scroll_bar.h"
#include "platform/ui/tool_tip.h"
#include "platform/ui/trackbar.h"
#include "platform/ui/up_down.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"

namespace {

// A parameter that keeps a value text and records what the controls send.
class TestParam : public generic_parameter {
 public:
  explicit TestParam(int32_t datatype = DT_FLOAT, CString list = {})
      : datatype_(datatype), list_(std::move(list)) {}
  // The watchers are told while this object is still whole, so one that calls back during the
  // notice still reaches these overrides and members; in the base destructor they would be gone.
  ~TestParam() override { notifyDestroying(); }

  float getNormalised() override { return normalised; }
  // Records the value and stores it without telling the watchers, so a control does not hear an
  // echo of its own change. The record grows with repeated equal values too, which lets tests
  // count the sends.
  void setNormalised(float x) override {
    sentNormalised.push_back(x);
    normalised = x;
  }
  CString getUnitText() override { return {}; }
  bool followsPrograms() override { return false; }
  bool isModuleParameter() override { return true; }
  bool isWritable() override { return writable; }
  CString getValueText() override { return value; }
  void setValueText(const CString& text) override {
    sentTexts.push_back(text);
    value = text;
  }
  CString getName() override { return u"P"; }
  void setName(const CString&) override {}
  int32_t getDatatype() override { return datatype_; }
  CString getEnumList() override { return list_; }
  CString getHint() override { return hint; }
  CString getExtraText() override { return {}; }
  bool isFilename() override { return false; }

  // Changes the value as the patch would and tells the watchers.
  void change(CString text, float x = 0) {
    // Nothing is added to the sent lists here, so the tests can tell a change made by the patch
    // from one sent by a control. A call with only a text also puts the normalised value back to
    // 0.
    value = std::move(text);
    normalised = x;
    notifyCleared();
  }

  float normalised = 0;
  CString value;
  bool writable = true;
  CString hint = u"A parameter";
  std::vector<float> sentNormalised;
  std::vector<CString> sentTexts;

 private:
  int32_t datatype_;
  CString list_;
};

// Screen points of a control's window.
ui::Point on(ui::Window* w, ui::Point client) { return w->clientToScreen(client); }

// Takes screen points and goes in through the display, so the press is routed to the window at
// that point as a real one would be; points inside a control are converted with the helper above.
void press_at(PanelTestBench& bench, ui::Point screen) {
  bench.display().mouseButton(1, true, screen);
}
void release_at(PanelTestBench& bench, ui::Point screen) {
  bench.display().mouseButton(1, false, screen);
}
void click_at(PanelTestBench& bench, ui::Point screen) {
  press_at(bench, screen);
  release_at(bench, screen);
}

// The first child of that class, or null.
template <class T>
T* child_of(CVisualOb* parent) {
  // Only direct children are searched, in their order, and the cast also accepts classes derived
  // from T.
  for (CVisualOb* c : parent->Children())
    if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

}  // namespace

// ---- Buttons, sliders and spin controls ----

TEST(StdControls, SliderShowsTheParameterUpsideDownAndSendsWhereItIsDragged) {
  PanelTestBench bench;
  // The parameter is declared after the bench and so is destroyed first, while the slider still
  // watches it; the notice from its destructor makes the slider let go.
  TestParam param;
  param.normalised = 0.25f;
  auto* slider = new CMySliderCtrl;
  slider->watch(&param);
  bench.add(slider, {10, 10, 40, 130});
  ui::Trackbar* bar = slider->Trackbar();
  ASSERT_TRUE(bar);
  // The bar counts from the top, so the position is (1 - 0.25) × 100 = 75.
  EXPECT_EQ(bar->pos(), 75);
  EXPECT_EQ(bar->rangeMin(), 0);
  EXPECT_EQ(bar->rangeMax(), 100);
  EXPECT_EQ(slider->GetPreferredSize(), (ui::Size{30, 56}));
  // The slider has one fixed size and ignores the requested 500 × 500.
  EXPECT_EQ(slider->RecalcExtent(500, 500), (ui::Size{30, 56}));

  const ui::Rect t = bar->thumbRect();
  const int32_t cx = (t.left + t.right) / 2;
  // The press has to land on the thumb to start a drag. Ending at position 30 then sends 1 - 0.30
  // = 0.7.
  press_at(bench, on(bar, {cx, (t.top + t.bottom) / 2}));
  bench.display().mouseMove(on(bar, {cx, bar->yOfPos(30)}));
  release_at(bench, on(bar, {cx, bar->yOfPos(30)}));
  ASSERT_FALSE(param.sentNormalised.empty());
  EXPECT_FLOAT_EQ(param.sentNormalised.back(), 0.7f);
  // The first drag moved the thumb, so its rectangle is read again before the second press.
  const ui::Rect t2 = bar->thumbRect();
  press_at(bench, on(bar, {cx, (t2.top + t2.bottom) / 2}));
  // A point above the control stops at the top of the range, position 0, which sends exactly 1.0
  // and nothing beyond.
  bench.display().mouseMove(on(bar, {cx, -50}));
  release_at(bench, on(bar, {cx, -50}));
  EXPECT_EQ(bar->pos(), 0);
  EXPECT_FLOAT_EQ(param.sentNormalised.back(), 1.0f);

  // The parameter moves the slider.
  param.change(u"", 0.6f);
  // A value of 0.6 from the parameter moves the bar to (1 - 0.6) × 100 = 40.
  EXPECT_EQ(bar->pos(), 40);
}

TEST(StdControls, ButtonSendsOnePressAndOneReleaseAndTabMovesOn) {
  PanelTestBench bench;
  TestParam param;
  auto* button = new CMyButton(u"Go", {10, 10, 60, 30});
  button->watch(&param);
  variable<float, MetaData_ranged<float>> position;
  // The button reports through two channels: the watched parameter and this attached variable.
  // Both are connected before the button is added to the bench, and the checks below follow them
  // side by side.
  ASSERT_TRUE(button->PositionControl().attach(&position));
  auto* next = new CMyEdit(DT_STRING);
  bench.add(button, {10, 10, 60, 30});
  bench.add(next, {10, 40, 100, 60});
  button->SetTabIndex(1);
  next->SetTabIndex(2);
  {
    PanelScope scope;
    button->TakeFocus();
  }
  ASSERT_TRUE(button->GetWnd()->hasFocus());
  // The key goes in as separate down and up events, because the press and the release are sent at
  // different moments: 1 on the way down, 0 on the way up.
  bench.screen().keyDown(ui::VK_SPACE);
  EXPECT_EQ(position.getValue(), 1.0f);
  bench.screen().keyDown(ui::VK_SPACE);  // auto-repeat: the same press
  bench.screen().keyUp(ui::VK_SPACE);
  EXPECT_EQ(param.sentNormalised, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(position.getValue(), 0.0f);

  // The tab order 1, 2 set above leads from the button to the edit box.
  bench.key(ui::VK_TAB, u'\t');
  EXPECT_EQ(param.sentNormalised.size(), 2u) << "Tab does not reach the button";
  EXPECT_TRUE(next->GetWnd()->hasFocus());
  EXPECT_EQ(CVisualOb::GetFocusObject(), next);

  // The mouse presses and releases too; a value change shows nothing on a button.
  click_at(bench, on(button->GetWnd(), {5, 5}));
  // The list is cumulative: the first pair is from the space bar, the second from the mouse.
  EXPECT_EQ(param.sentNormalised, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
  param.change(u"", 1.0f);
  // Even a parameter value of 1 leaves the button up; it only sends and does not display.
  EXPECT_FALSE(button->Button()->isPressed());

  EXPECT_EQ(CMyButton(u"", {}).GetPreferredSize(), (ui::Size{20, 15}));
  const ui::Size captioned = button->GetPreferredSize();
  const ui::Size text = ui::default_ui_font()->textExtent(u"Go");
  // The size follows the caption, with 8 pixels added to the width and 4 to the height; without a
  // caption it is a fixed 20 × 15.
  EXPECT_EQ(captioned, (ui::Size{text.cx + 8, text.cy + 4}));
  EXPECT_EQ(button->RecalcExtent(1, 1), captioned) << "the requested size is ignored";
  FeatureInfo info;
  ASSERT_TRUE(button->getFeatureInfo(0, info));
  EXPECT_EQ(info.name, u"Position");
  EXPECT_EQ(info.datatype, DT_FLOAT);
  EXPECT_FALSE(button->getFeatureInfo(1, info));
}

TEST(StdControls, SpinButtonLimitsItsArrowsToTheParametersList) {
  struct Case {
    const char* what;
    bool withParameter;
    int32_t low, high, start;
  };
  for (const Case& c :
       {Case{"enumeration 2 to 9", true, 2, 9, 5}, Case{"no parameter", false, 1, 128, 1}}) {
    SCOPED_TRACE(c.what);
    PanelTestBench bench;
    // The spin button takes its limits from this list when it watches the parameter. In the second
    // case only the edit box watches it, so the arrows keep their own range of 1 to 128 and start
    // at 1 although the value is 5.
    TestParam param(DT_ENUM, u"range 2,9");
    param.value = u"5";
    auto* edit = new CMyEdit(DT_ENUM);
    edit->watch(&param);
    bench.add(edit, {10, 10, 60, 30});
    auto* spin = new CMySpinButtonCtrl;
    if (c.withParameter) spin->watch(&param);
    // The buddy is set before the spin button is added, so it is known by the time the up-down
    // window is asked for its position.
    spin->SetBuddy(edit);
    bench.add(spin, {60, 10, 78, 30});
    ui::UpDown* ud = spin->UpDown();
    ASSERT_TRUE(ud);
    EXPECT_EQ(ud->lower(), c.low);
    EXPECT_EQ(ud->upper(), c.high);
    EXPECT_EQ(ud->pos(), c.start);
    ui::Window* w = spin->GetWnd();
    // At most 127 steps lead from 1 to 128, so 200 clicks run into the limit and would show a
    // value that wraps around or goes past it.
    for (int32_t i = 0; i < 200; ++i) {
      // The control is 20 pixels high: y = 2 hits the upper arrow and y = 17, further down, the
      // lower one.
      click_at(bench, on(w, {5, 2}));
      // A second passes between the clicks, so that each stands as a click of its own.
      bench.advance(1000);
    }
    EXPECT_EQ(edit->GetWindowText(), int_to_string(c.high));
    EXPECT_EQ(param.value, int_to_string(c.high)) << "the buddy pushed its text";
    for (int32_t i = 0; i < 200; ++i) {
      click_at(bench, on(w, {5, 17}));
      bench.advance(1000);
    }
    EXPECT_EQ(param.value, int_to_string(c.low));
  }
  PanelTestBench bench;
  EXPECT_GE(CMySpinButtonCtrl().GetPreferredSize().cx, 18);
  EXPECT_GE(CMySpinButtonCtrl().GetPreferredSize().cy, 20);
}

TEST(StdControls, ReadOnlyTextButtonIgnoresPressesButColoursItsText) {
  PanelTestBench bench;
  TestParam param;
  // In this test "on" is a colour and hides the helper function of that name, so the mouse goes
  // through the bench's own coordinates.
  const ui::Colour on = ui::rgb(0, 200, 0), off = ui::rgb(90, 90, 90);
  auto* live = new CMyTextButton(u"Live", {10, 10, 80, 30}, on, off);
  auto* fixed = new CMyTextButton(u"Fixed", {10, 40, 80, 60}, on, off);
  fixed->SetFlag(VO_READ_ONLY, true);
  live->watch(&param);
  fixed->watch(&param);
  bench.add(live, {10, 10, 80, 30});
  bench.add(fixed, {10, 40, 80, 60});
  // The point 20, 50 lies in the read-only button and 20, 20 in the live one, so an empty record
  // shows that the read-only one ignored its click.
  bench.click(20, 50);
  EXPECT_TRUE(param.sentNormalised.empty());
  bench.press(20, 20);
  EXPECT_EQ(param.sentNormalised, (std::vector<float>{1.0f}));
  bench.release(20, 20);
  EXPECT_EQ(param.sentNormalised, (std::vector<float>{1.0f, 0.0f}));
  param.change(u"", 1.0f);
  // Read-only stops only the sending: the colour still follows the value, so both buttons show the
  // "on" colour at 1.
  EXPECT_EQ(fixed->GetTextColour(), on);
  EXPECT_EQ(live->GetTextColour(), on);
  param.change(u"", 0.5f);
  // A value of 0.5 does not count as on yet.
  EXPECT_EQ(fixed->GetTextColour(), off);
}

TEST(StdControls, AControlWhoseParameterWentAwayNeverCallsIt) {
  PanelTestBench bench;
  // The parameter is on the heap so that it can be destroyed in the middle of the test, while both
  // controls remain in the panel.
  auto param = std::make_unique<TestParam>();
  auto* slider = new CMySliderCtrl;
  slider->watch(param.get());
  bench.add(slider, {10, 10, 40, 130});
  auto* button = new CMyButton(u"B", {60, 10, 90, 30});
  button->watch(param.get());
  bench.add(button, {60, 10, 90, 30});
  param.reset();  // DN_DESTROYING
  EXPECT_EQ(slider->watched(), nullptr);
  bench.screen().keyDown(ui::VK_SPACE);
  click_at(bench, on(button->GetWnd(), {5, 5}));
  // The slider gets the focus and a key that would normally move it and send a value, so a stale
  // pointer would be used here.
  slider->GetWnd()->setFocus();
  bench.key(ui::VK_DOWN);
  SUCCEED() << "nothing reached the gone parameter (the sanitizers watch this)";
}

// ---- Edit and combo-box controls ----

TEST(StdControls, ParameterEditSendsOnlyWhatWasTypedWhenItLosesTheFocus) {
  PanelTestBench bench;
  TestParam param(DT_STRING);
  param.value = u"first";
  auto* edit = new CMyEdit(DT_STRING);
  edit->watch(&param);
  bench.add(edit, {10, 10, 120, 30});
  auto* other = new CMyEdit(DT_STRING);
  bench.add(other, {10, 40, 120, 60});
  edit->SetTabIndex(1);
  other->SetTabIndex(2);
  // The text is shown as soon as the edit box is added, without waiting for a change notice.
  EXPECT_EQ(edit->GetWindowText(), u"first");
  EXPECT_TRUE(edit->TestFlag(VO_TOOLTIP));
  param.change(u"second");
  EXPECT_EQ(edit->GetWindowText(), u"second");
  // Moving the focus is the moment at which an edit box would write its text, so a change wrongly
  // marked as typed would be sent here.
  other->GetWnd()->setFocus();
  EXPECT_TRUE(param.sentTexts.empty()) << "a change from the parameter is not sent back";

  // Tab order 2 is the last one, so Tab wraps around to the first control.
  bench.key(ui::VK_TAB, u'\t');  // from the other box, around to this one
  ASSERT_TRUE(edit->GetWnd()->hasFocus());
  EXPECT_EQ(edit->Edit()->selectedText(), u"second") << "all selected on focus";
  // The whole text is selected, so typing replaces "second" and does not add to it.
  bench.type(u"typed");
  EXPECT_TRUE(param.sentTexts.empty()) << "nothing while it has the focus";
  bench.key(ui::VK_TAB, u'\t');
  EXPECT_EQ(param.sentTexts, (std::vector<CString>{u"typed"}));
  EXPECT_TRUE(other->GetWnd()->hasFocus());
  // Gaining and losing the focus without typing must not write the old text again, as that would
  // count as a change by the user.
  edit->GetWnd()->setFocus();
  other->GetWnd()->setFocus();
  EXPECT_EQ(param.sentTexts.size(), 1u) << "unmodified: nothing sent";

  // Enter in a single line moves the focus and so writes the text.
  edit->GetWnd()->setFocus();
  // The focus selected everything again, so only "entered" is left in the box.
  bench.type(u"entered");
  bench.key(ui::VK_RETURN, u'\r');
  EXPECT_EQ(param.sentTexts.back(), u"entered");
  EXPECT_FALSE(edit->GetWnd()->hasFocus());

  // Texts written out are at most 255 units, cut on a character boundary.
  edit->GetWnd()->setFocus();
  // With 254 units in place one is free. The music character needs two and is refused whole, so
  // that no half of it remains; "y" then takes the 255th unit and "z" finds no room.
  CString longText(254, u'x');
  bench.type(longText + u"\U0001F3B5yz");
  bench.key(ui::VK_TAB, u'\t');
  EXPECT_EQ(param.sentTexts.back(), longText + u"y");
}

TEST(StdControls, MultilineFeatureEditTakesEnterAsANewLine) {
  PanelTestBench bench;
  variable<CString, MetaData_none> text;
  variable<bool, MetaData_none> multiline;
  multiline.setValueQuiet(true);
  auto* edit = new CMyEdit2;
  ASSERT_TRUE(edit->TextControl().attach(&text));
  // The multiline setting is attached before the edit box is added, so it is in force when its
  // window exists.
  ASSERT_TRUE(edit->MultilineControl().attach(&multiline));
  bench.add(edit, {10, 10, 150, 80});
  edit->GetWnd()->setFocus();
  bench.type(u"one");
  bench.key(ui::VK_RETURN, u'\r');
  bench.type(u"two");
  EXPECT_TRUE(edit->GetWnd()->hasFocus());
  // Enter no longer leaves the field, so the focus has to be moved by hand to get the text
  // written; the line break arrives as a single "\n".
  bench.root().GetWnd()->setFocus();
  EXPECT_EQ(text.getValue(), u"one\ntwo");
  FeatureInfo info;
  ASSERT_TRUE(edit->getFeatureInfo(1, info));
  EXPECT_EQ(info.name, u"Style");
  EXPECT_FALSE(edit->getFeatureInfo(2, info)) << "Multiline is not a feature";
}

TEST(StdControls, ParameterListFillsFromTheEnumerationAndFollowsTheValue) {
  struct Case {
    const char* what;
    CString list;
    int32_t items;
    int32_t firstData, lastData;
  };
  // The second row shows the numbering: "Off" starts at 0, "Low" is set to 5 and "High" continues
  // with 6, so the last of the three items carries 6. The third row stops at kMaxItems, and item
  // 1023 is the last.
  const Case cases[] = {
      {"range 1 to 4", u"range 1,4", 4, 1, 4},
      {"named entries", u"Off,Low=5,High", 3, 0, 6},
      {"a huge range is capped", u"range 0,1000000", CDropDownListControl::kMaxItems, 0, 1023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PanelTestBench bench;
    TestParam param(DT_ENUM, c.list);
    // The value is the number of the last item, so the selection must be found by the item's
    // number; in the named list that is 6, while its position is 2.
    param.value = int_to_string(c.lastData);
    auto* combo = new CMyCombobox({10, 10, 120, 30});
    combo->watch(&param);
    bench.add(combo, {10, 10, 120, 30});
    ui::DropDownList* list = combo->List();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->count(), c.items);
    EXPECT_EQ(list->itemData(0), c.firstData);
    EXPECT_EQ(list->itemData(c.items - 1), c.lastData);
    EXPECT_EQ(list->curSel(), c.items - 1);
    param.change(u"12345678");
    EXPECT_EQ(list->curSel(), 0) << "no item has the value: item 0";
  }
  PanelTestBench bench;
  TestParam param(DT_ENUM, u"range 1,4");
  param.value = u"2";
  auto* combo = new CMyCombobox({10, 10, 120, 30});
  combo->watch(&param);
  bench.add(combo, {10, 10, 120, 30});
  // Entries of a plain range are labelled with their own number, so the item at index 1 of 1 to 4
  // reads "2".
  EXPECT_EQ(combo->List()->itemText(1), u"2");
  // Choosing sends the item's number.
  combo->GetWnd()->setFocus();
  bench.key(ui::VK_DOWN);
  // The step down goes from 2 to 3, and what is sent is the item's number as text, not its index,
  // which would also be 2.
  EXPECT_EQ(param.sentTexts, (std::vector<CString>{u"3"}));
  // The default three characters and a scroll bar, whatever the group asks.
  const ui::Size avg = SkinFontInfo().GetAverageCharSize();
  // Both wishes of 5000 are refused: the width stops at three average characters plus the scroll
  // bar, and the height follows the font.
  const ui::Size wide = combo->RecalcExtent(5000, 5000);
  EXPECT_EQ(wide.cx, 3 * avg.cx + ui::kScrollBarSize);
  EXPECT_EQ(wide.cy, avg.cy + 4 * CDropDownListControl::kEdge);
  // A very small request is raised to the width of the scroll bar, so the drop arrow keeps its
  // room.
  EXPECT_EQ(combo->RecalcExtent(2, 5).cx, ui::kScrollBarSize);
}

TEST(StdControls, PinListFollowsItsPinsAndWritesTheValuePinsVariable) {
  PanelTestBench bench;
  variable<int, MetaData_none> value;
  variable<CString, MetaData_none> list;
  value.setValueQuiet(5);
  list.setValueQuiet(u"One=1,Five=5,Nine=9");
  auto* combo = new CMyComboBox3;
  ASSERT_TRUE(combo->ValuePin().attach(&value));
  ASSERT_TRUE(combo->ListPin().attach(&list));
  EXPECT_EQ(combo->getGuiPin(CMyComboBox3::kListPin), &combo->ListPin());
  bench.add(combo, {10, 10, 120, 30});
  ui::DropDownList* l = combo->List();
  ASSERT_TRUE(l);
  ASSERT_EQ(l->count(), 3);
  // The value 5 belongs to the entry at index 1; selection goes by the number in the list text and
  // not by position.
  EXPECT_EQ(l->curSel(), 1);
  // The list removes itself when the focus leaves, so the combo pointer must not be used after the
  // root window takes the focus below.
  combo->SetDeleteOnFocusLoss(true);
  combo->GetWnd()->setFocus();
  bench.key(ui::VK_DOWN);
  EXPECT_EQ(value.getValue(), 9);
  EXPECT_TRUE(combo->GetWnd()->hasFocus()) << "a choice keeps the list";
  // The value is still 9 from the key, and in the new list that number is at index 0.
  list.setValue(u"A=9,B=10");  // the list pin refills and selects the value again
  EXPECT_EQ(l->count(), 2);
  EXPECT_EQ(l->curSel(), 0);
  value.setValue(10);
  EXPECT_EQ(l->curSel(), 1);
  bench.root().GetWnd()->setFocus();
  EXPECT_EQ(child_of<CMyComboBox3>(&bench.root()), nullptr) << "gone with the focus";
}

TEST(StdControls, NamedStyleEditTakesItsCategorysAlignment) {
  PanelTestBench bench;
  auto skin = std::make_unique<SkinInfo>(nullptr, u"test",
                                         "FONT_CATEGORY Right\ntext-align r\n"
                                         "FONT_CATEGORY Centre\ntext-align c\n");
  // Stands in as the parent that supplies the skin: controls inside the group reach it through the
  // overridden GetSkin.
  struct Skinned : guitest::Group {
    SkinInfo* skin = nullptr;
    SkinInfo* GetSkin() override { return skin; }
  };
  auto* group = bench.add(new Skinned, {0, 0, 300, 200});
  // The skin is set before any edit box is added, since an edit box picks its alignment from it
  // when its window is made.
  static_cast<Skinned*>(group)->skin = skin.get();
  // The style names are matched without regard to case: "RIGHT" finds the category written as
  // "Right". A name without a category leaves both alignment bits clear.
  const struct {
    const char16_t* style;
    uint32_t align;
  } cases[] = {{u"RIGHT", ui::EditBox::kRight}, {u"Centre", ui::EditBox::kCentre}, {u"none", 0}};
  for (const auto& c : cases) {
    // The variable lives for one pass only, so the edit box attached to it is deleted at the end
    // of the same pass, before the variable goes.
    variable<CString, MetaData_none> style;
    style.setValueQuiet(c.style);
    auto* edit = new CMyEdit3;
    ASSERT_TRUE(edit->StyleControl().attach(&style));
    bench.add(edit, {10, 10, 150, 30}, group);
    ASSERT_TRUE(edit->Edit());
    EXPECT_EQ(edit->Edit()->style() & (ui::EditBox::kRight | ui::EditBox::kCentre), c.align)
        << text::to_utf8(c.style);
    PanelScope scope;
    group->DeleteChild(edit);
  }
}

// ---- Text labels and list entry ----

TEST(StdControls, TextLabelOpensAnEditorOverItselfThatWritesItsText) {
  PanelTestBench bench;
  variable<CString, MetaData_none> text;
  text.setValueQuiet(u"label");
  auto* group = bench.add(new guitest::Group, {20, 30, 220, 130});
  auto* label = new CMyTextLabel2;
  ASSERT_TRUE(label->TextControl().attach(&text));
  bench.add(label, {10, 10, 110, 30}, group);
  // Both ways to open the editor are run in turn on the same label. The second pass starts with
  // the text "clicked" and shows that the label still works after its first editor has gone.
  for (int32_t way = 0; way < 2; ++way) {
    SCOPED_TRACE(way == 0 ? "click" : "Enter");
    if (way == 0) {
      // The group's corner is at 20, 30 and the label starts 10, 10 inside it, so 40, 50 lies
      // within the label.
      bench.click(40, 50);
    } else {
      PanelScope scope;
      label->TakeFocus();
      bench.key(ui::VK_RETURN, u'\r');
    }
    // Without a panel view above, the label's parent holds the editor.
    auto* editor = child_of<CMyEdit2>(group);
    ASSERT_TRUE(editor);
    // The editor is a child of the same group, so equal rectangles mean equal places; on the
    // screen that is 20 + 10, 30 + 10 to 20 + 110, 30 + 30.
    EXPECT_EQ(editor->GetRect(), label->GetRect()) << "exactly over the label";
    ASSERT_TRUE(editor->GetWnd());
    EXPECT_EQ(editor->GetWnd()->screenRect(), (ui::Rect{30, 40, 130, 60}));
    EXPECT_TRUE(editor->GetWnd()->hasFocus());
    // The old text is selected, so what is typed next replaces it.
    EXPECT_EQ(editor->Edit()->selectedText(), text.getValue());
    bench.type(way == 0 ? u"clicked" : u"entered");
    // The point lies outside the group, which ends at 220, 130. Losing the focus both writes the
    // text and removes the editor, so its pointer is dead from here on.
    bench.click(300, 200);  // the focus moves elsewhere
    EXPECT_EQ(text.getValue(), way == 0 ? u"clicked" : u"entered");
    EXPECT_EQ(child_of<CMyEdit2>(group), nullptr) << "the editor removed itself";
  }
}

TEST(StdControls, TextLabelSizesByView) {
  PanelTestBench bench;
  auto* label = bench.add(new CMyTextLabel2, {10, 10, 100, 30});
  auto* boxed = bench.add(new CMyTextLabel3, {10, 40, 100, 60});
  // The boxed label is sized for this sample plus 6 pixels each way in both views. The plain one
  // shrinks to 4 × 4 in the ordinary view and takes the sample's size only in the structure view.
  const ui::Size sample = SkinFontInfo().GetFont()->textExtent(u"8888.8");
  EXPECT_EQ(label->GetPreferredSize(), (ui::Size{4, 4}));
  EXPECT_EQ(boxed->GetPreferredSize(), (ui::Size{sample.cx + 6, sample.cy + 6}));
  bench.root().SetViewType(kStructureViewType);
  EXPECT_EQ(label->GetPreferredSize(), sample);
  EXPECT_EQ(boxed->GetPreferredSize(), (ui::Size{sample.cx + 6, sample.cy + 6}));
}

TEST(StdControls, ListEntryOpensItsListDroppedAndChoosingKeepsItUntilTheFocusMoves) {
  PanelTestBench bench;
  variable<short, MetaData_enum> chosen;
  // The entries are numbered from 0, so the value 2 set below is "Square".
  chosen.setEnumList(u"Sine,Saw,Square,Noise");
  chosen.setValueQuiet(2);
  auto* entry = new CMyListEntry;
  ASSERT_TRUE(entry->ListControl().attach(&chosen));
  bench.add(entry, {10, 10, 110, 30});
  EXPECT_EQ(entry->DisplayText(), u"Square");
  bench.click(30, 20);
  auto* combo = child_of<CMyComboBox2>(&bench.root());
  ASSERT_TRUE(combo);
  ui::DropDownList* list = combo->List();
  ASSERT_TRUE(list);
  // The list is already open after the single click on the entry; no second click is needed to
  // drop it.
  ASSERT_TRUE(list->isDropped());
  EXPECT_EQ(list->curSel(), 2);
  EXPECT_EQ(list->itemText(3), u"Noise");
  // Choosing "Saw" writes the value; the list box stays.
  ui::Window* dropped = list->listWindow();
  const int32_t ih = list->itemHeight();
  // The point is 1 pixel of border, one whole item and half of the next one down, which is the
  // middle of item 1, "Saw".
  click_at(bench, on(dropped, {10, 1 + ih + ih / 2}));
  EXPECT_EQ(chosen.getValue(), 1);
  EXPECT_EQ(entry->DisplayText(), u"Saw");
  // The pointer is the same as before the choice, so the list box was kept and not removed and
  // opened again.
  ASSERT_EQ(child_of<CMyComboBox2>(&bench.root()), combo);
  EXPECT_TRUE(combo->GetWnd()->hasFocus());
  // Keys choose as well; moving the focus elsewhere removes it.
  bench.key(ui::VK_DOWN);
  EXPECT_EQ(chosen.getValue(), 2);
  // The click lands on empty panel, which takes the focus away and so removes the list.
  bench.click(300, 200);
  EXPECT_EQ(child_of<CMyComboBox2>(&bench.root()), nullptr);
}

TEST(StdControls, ControllerMapShowsItsControllerInAListEntry) {
  PanelTestBench bench;
  // Adds a MIDI controller number to the test parameter, so the map has something to read and
  // write.
  struct Source : public TestParam {
    int32_t getMidiController() override { return controller; }
    void setMidiController(int32_t c) override { controller = c; }
    int32_t controller = 7;
  } source;
  ParamMsgMap map(&source, ParamMsgMap::kController);
  // The map supplies the control itself, already bound; the test only places it in the panel.
  CVisualOb* bound = map.getBoundObject();
  auto* entry = dynamic_cast<CMyListEntry*>(bound);
  ASSERT_TRUE(entry);
  bench.add(entry, {10, 10, 150, 30});
  EXPECT_EQ(entry->DisplayText(), u"7 - Volume");
  EXPECT_EQ(entry->StyleControl().getValue(), 4);
  // Choosing another controller in its list reaches the source.
  bench.click(30, 20);
  auto* combo = child_of<CMyComboBox2>(&bench.root());
  ASSERT_TRUE(combo && combo->List());
  // The list opens with the current controller 7 selected, so one step down chooses 8, and the map
  // passes that on to the source.
  combo->GetWnd()->setFocus();
  bench.key(ui::VK_DOWN);
  EXPECT_EQ(source.controller, 8);
  // The expected text is taken from the map's own list, so the check does not depend on the
  // wording of entry 8.
  EXPECT_EQ(entry->DisplayText(), enum_list_entry_text(map.getEnumList(), 8));
}

TEST(StdControls, ToolTipsShowTheParametersHintWrappedAt128Pixels) {
  PanelTestBench bench;
  TestParam param(DT_STRING);
  param.hint = u"A long hint that explains what this parameter does to the sound";
  auto* edit = new CMyEdit(DT_STRING);
  edit->watch(&param);
  bench.add(edit, {10, 10, 120, 30});
  ui::Window* w = edit->GetWnd();
  bench.display().mouseMove(on(w, {20, 5}));
  // The tip appears only after the mouse has rested for the delay; the extra 10 milliseconds bring
  // the clock safely past it.
  bench.advance(ui::kToolTipDelayMs + 10);
  ui::ToolTip* tip = edit->GetToolTip();
  ASSERT_TRUE(tip);
  EXPECT_EQ(tip->text(), param.hint);
  EXPECT_EQ(tip->maxTipWidth(), 128);
  // The limit of 128 applies to the text, so the whole tip window is allowed up to 16 pixels more
  // for its frame.
  EXPECT_LE(tip->rect().width(), 128 + 16);
}

// ---- The picture ----

TEST(StdControls, EveryControlInItsUsualStatesMatchesItsPicture) {
  PanelTestBench bench({0, 0, 320, 240});
  // One parameter may serve several controls: "play" drives both the button and the text button,
  // and "amount" both the edit box and its spin button.
  TestParam play, slide, amount(DT_ENUM, u"range 0,99"), text(DT_STRING),
      wave(DT_ENUM, u"Sine,Saw,Square,Noise");
  slide.normalised = 0.7f;
  amount.value = u"42";
  text.value = u"Cutoff 1200";
  wave.value = u"1";
  // The value 1 shows on the text button, which takes its "on" colour; the push button needs its
  // state set separately below.
  play.normalised = 1.0f;
  auto* pressed = new CMyButton(u"Play", {10, 10, 70, 32});
  pressed->watch(&play);
  bench.add(pressed, {10, 10, 70, 32});
  bench.add(new CMyButton(u"Stop", {80, 10, 140, 32}), {80, 10, 140, 32});
  auto* edit = new CMyEdit(DT_STRING);
  edit->watch(&text);
  bench.add(edit, {10, 45, 140, 65});
  auto* buddy = new CMyEdit(DT_ENUM);
  buddy->watch(&amount);
  bench.add(buddy, {10, 75, 60, 95});
  auto* spin = new CMySpinButtonCtrl;
  spin->watch(&amount);
  spin->SetBuddy(buddy);
  bench.add(spin, {60, 75, 78, 95});
  auto* combo = new CMyCombobox({10, 110, 140, 130});
  combo->watch(&wave);
  bench.add(combo, {10, 110, 140, 130});
  auto* slider = new CMySliderCtrl;
  slider->watch(&slide);
  bench.add(slider, {160, 10, 190, 130});
  auto* mute =
      new CMyTextButton(u"Mute", {200, 10, 280, 30}, ui::rgb(0, 150, 0), ui::rgb(80, 80, 80));
  mute->watch(&play);
  bench.add(mute, {200, 10, 280, 30});
  variable<CString, MetaData_none> labelText;
  labelText.setValueQuiet(u"Label text");
  auto* label = new CMyTextLabel2;
  label->TextControl().attach(&labelText);
  bench.add(label, {200, 45, 310, 70});
  variable<short, MetaData_enum> chosen;
  chosen.setEnumList(u"Low,Mid,High");
  chosen.setValueQuiet(1);
  auto* entry = new CMyListEntry;
  entry->ListControl().attach(&chosen);
  bench.add(entry, {200, 80, 310, 105});
  auto* boxed = new CMyTextLabel3;
  boxed->TextControl().attach(&labelText);
  bench.add(boxed, {200, 115, 310, 140});

  // The focus comes first because receiving it selects the whole text; the selection set next
  // would otherwise be lost. Units 7 to 11 of "Cutoff 1200" are the digits "1200".
  edit->GetWnd()->setFocus();
  edit->Edit()->setSelection(7, 11);
  combo->List()->showDropDown(true);
  // A parameter value does not press the button, so the pressed look is set on the push button
  // itself.
  pressed->Button()->setState(true);
  // Checked before the picture, so a wrong slider position is reported as a number: (1 - 0.7) ×
  // 100 = 30.
  EXPECT_EQ(slider->Trackbar()->pos(), 30);
  EXPECT_TRUE(bench.matchesGolden(bench.render({0, 0, 320, 240}), "gui/std_controls"));
}
