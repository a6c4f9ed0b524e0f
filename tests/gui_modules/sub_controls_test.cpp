// The list-entry, pop-up menu and text-entry sub-controls on a headless panel, driven through
// their GUI pins as a patch wires them: the list that opens dropped on a click and closed on a
// tab, the pop-up menu's choices (momentary, gaps in the list, ids that never collide with the
// context menu's), the Menu Selection report (also of 0), the edit box over the text field, the
// Mouse Down output, multi-line text and the Style's category; the image menu that pops its
// list up on a release after its own press; and their registration.

#include <gtest/gtest.h>

#include "core/module_registry.h"
#include "gui/my_combo_box.h"
#include "gui/my_edit.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "gui_modules/sub_control.h"
#include "gui_modules/ui_image_menu.h"
#include "gui_modules/ui_list_entry3.h"
#include "gui_modules/ui_menu_popup.h"
#include "gui_modules/ui_text_entry3.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/menu.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/panel_test_bench.h"
#include "tools/twskin/skin_art.h"

namespace {

// A wired source: a variable the sub-control's input pin attaches to, counting what reaches
// it (an attached pin's writes and every value in order).
template <class T>
class Source : public GuiPinOut<T> {
 public:
  std::vector<T> seen;
  void onValueSet() override {
    seen.push_back(this->getValue());
    GuiPinOut<T>::onValueSet();
  }
};

template <class T, class Owner>
void wire(Owner* owner, int32_t pin, Source<T>& source, T initial = T{}) {
  source.setValueQuiet(initial);
  ASSERT_TRUE(static_cast<GuiPinIn<T>*>(owner->getGuiPin(pin))->attach(&source));
}

template <class T>
T* child_of(CVisualOb* parent) {
  for (CVisualOb* c : parent->Children())
    if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

class SubControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_test_fonts();
    group = bench.add(new guitest::Group, {0, 0, 300, 220});
  }
  PanelTestBench bench{{0, 0, 320, 240}};
  guitest::Group* group = nullptr;
};

TEST_F(SubControlTest, ListEntryOpensDroppedOnAClickClosedOnATabAndNotWhenReadOnly) {
  auto* entry = new ui_list_entry3;
  Source<int> choice;
  Source<CString> list;
  Source<bool> writeable;
  wire(entry, ui_list_entry3::kChoice, choice, 20);
  wire(entry, ui_list_entry3::kItemList, list, CString(u"a=10,b=20,c=30"));
  wire(entry, ui_list_entry3::kWriteable, writeable, true);
  bench.add(entry, {20, 20, 120, 44}, group);

  bench.click(40, 30);
  auto* combo = child_of<CMyComboBox3>(group);
  ASSERT_TRUE(combo);
  EXPECT_EQ(combo->GetRect(), entry->GetRect()) << "exactly over the field";
  ASSERT_TRUE(combo->List());
  EXPECT_TRUE(combo->List()->isDropped());
  EXPECT_EQ(combo->List()->curSel(), 1);
  bench.key(ui::VK_DOWN);
  bench.key(ui::VK_RETURN, u'\r');
  EXPECT_EQ(choice.getValue(), 30);
  bench.root().GetWnd()->setFocus();
  EXPECT_EQ(child_of<CMyComboBox3>(group), nullptr);

  {
    PanelScope scope;
    entry->TakeFocus();  // what tabbing onto the field does
  }
  combo = child_of<CMyComboBox3>(group);
  ASSERT_TRUE(combo);
  EXPECT_FALSE(combo->List()->isDropped());
  bench.root().GetWnd()->setFocus();

  writeable.setValue(false);
  bench.click(40, 30);
  {
    PanelScope scope;
    CVisualOb::SetFocusObject(nullptr);
    entry->TakeFocus();
  }
  EXPECT_EQ(child_of<CMyComboBox3>(group), nullptr) << "read-only: nothing opens";
  EXPECT_EQ(choice.getValue(), 30);
}

TEST_F(SubControlTest, PopupMenuChoosesByOrdinalAcrossGapsAndMomentaryReturnsToZero) {
  struct Case {
    const char16_t* list;
    bool momentary;
    int32_t item;  // position in the shown menu
    std::vector<int32_t> seen;
  } cases[] = {
      {u"a=10,b=20,c=30", false, 2, {30}},
      {u"a=10,b=20,c=30", true, 2, {30, 0}},
      {u"a=10,,c=30", false, 1, {30}},  // the empty entry shows nothing; c keeps its ordinal
      {u"zero=0,one", true, 0, {0}},    // a momentary 0 is still reported
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.list));
    auto* popup = new ui_menu_popup;
    Source<int> choice;
    Source<CString> list;
    Source<bool> momentary;
    wire(popup, ui_menu_popup::kChoice, choice, 0);
    wire(popup, ui_menu_popup::kItemList, list, CString(c.list));
    wire(popup, ui_menu_popup::kMomentary, momentary, c.momentary);
    bench.add(popup, {20, 60, 120, 84}, group);
    bench.click(40, 70);
    ASSERT_EQ(bench.display().openMenus().size(), 1u);
    EXPECT_EQ(bench.display().menuOf(bench.display().openMenus()[0])->size(),
              c.list == CString(u"a=10,,c=30")   ? 2u
              : c.list == CString(u"zero=0,one") ? 2u
                                                 : 3u);
    ASSERT_TRUE(bench.chooseMenuItem(c.item));
    EXPECT_EQ(choice.seen, c.seen);
    PanelScope scope;
    group->DeleteChild(popup);
  }
}

TEST_F(SubControlTest, KeysPopTheMenuAndItsIdsNeverMeetTheContextMenus) {
  auto* popup = new ui_menu_popup;
  Source<int> choice, selection;
  Source<CString> list, items;
  wire(popup, ui_menu_popup::kChoice, choice, 0);
  wire(popup, ui_menu_popup::kItemList, list, CString(u"a,b,c"));
  // A Menu Items value far past the old split: its id must not read as an Item List entry.
  wire(popup, ui_menu_popup::kMenuItems, items, CString(u"far=300"));
  wire(popup, ui_menu_popup::kMenuSelection, selection, 0);
  bench.add(popup, {20, 60, 120, 84}, group);
  EXPECT_EQ(popup->ItemListFirstId(), 41301 + 301);

  {
    PanelScope scope;
    popup->TakeFocus();
  }
  bench.window().setFocus();
  bench.key(ui::VK_DOWN);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  ASSERT_TRUE(bench.chooseMenuItem(1));
  EXPECT_EQ(choice.seen, std::vector<int32_t>{1});
  EXPECT_TRUE(selection.seen.empty());

  bench.rightClick(40, 70);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  const ui::Menu* menu = bench.display().menuOf(bench.display().openMenus()[0]);
  int32_t far = -1;
  for (size_t i = 0; i < menu->size(); ++i)
    if (menu->items()[i].text == u"far") far = int32_t(i);
  ASSERT_GE(far, 0);
  ASSERT_TRUE(bench.chooseMenuItem(far));
  EXPECT_EQ(selection.seen, (std::vector<int32_t>{300, 0}));
  EXPECT_EQ(choice.seen, std::vector<int32_t>{1});

  // The Item List takes only the ids left: entries past the last are left out.
  items.setValue(u"far=497");
  bench.click(40, 70);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  EXPECT_EQ(bench.display().menuOf(bench.display().openMenus()[0])->size(), 1u);
  bench.display().closeMenus();
}

TEST_F(SubControlTest, MenuItemsReportTheirValueThenZeroAlsoForZero) {
  auto* entry = new ui_list_entry3;
  auto* text = new ui_text_entry3;
  Source<int> selection1, selection2;
  Source<CString> items1, items2;
  wire(entry, ui_list_entry3::kMenuItems, items1, CString(u"none=0,one,two,three"));
  wire(entry, ui_list_entry3::kMenuSelection, selection1, 0);
  wire(text, ui_text_entry3::kMenuItems, items2, CString(u"none=0,one,two,three"));
  wire(text, ui_text_entry3::kMenuSelection, selection2, 0);
  bench.add(entry, {20, 20, 120, 44}, group);
  bench.add(text, {20, 120, 120, 144}, group);
  struct {
    int32_t y;
    Source<int>* selection;
  } fields[] = {{30, &selection1}, {130, &selection2}};
  for (auto& f : fields) {
    for (const char16_t* name : {u"three", u"none"}) {
      bench.rightClick(40, f.y);
      ASSERT_EQ(bench.display().openMenus().size(), 1u);
      const ui::Menu* menu = bench.display().menuOf(bench.display().openMenus()[0]);
      int32_t at = -1;
      for (size_t i = 0; i < menu->size(); ++i)
        if (menu->items()[i].text == name) at = int32_t(i);
      ASSERT_TRUE(bench.chooseMenuItem(at));
    }
    EXPECT_EQ(f.selection->seen, (std::vector<int32_t>{3, 0, 0})) << "3 then 0, then 0 itself";
    EXPECT_EQ(f.selection->getValue(), 0);
  }
}

TEST_F(SubControlTest, TextEntryEditsOverItselfAndWritesOnlyWhatWasTyped) {
  auto* field = new ui_text_entry3;
  Source<CString> text;
  Source<bool> writeable;
  wire(field, ui_text_entry3::kText, text, CString(u"old"));
  wire(field, ui_text_entry3::kWriteable, writeable, true);
  GuiPinIn<bool> mouse;
  ASSERT_TRUE(
      mouse.attach(static_cast<GuiPinOut<bool>*>(field->getGuiPin(ui_text_entry3::kMouseDown))));
  bench.add(field, {20, 20, 150, 44}, group);

  bench.press(40, 30);
  EXPECT_TRUE(mouse.getValue());
  bench.release(40, 30);
  EXPECT_FALSE(mouse.getValue());
  auto* edit = child_of<CMyEdit3>(group);
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->GetRect(), field->GetRect()) << "exactly over the field";
  EXPECT_TRUE(edit->GetWnd()->hasFocus());

  // Leaving without typing writes nothing.
  bench.root().GetWnd()->setFocus();
  EXPECT_EQ(child_of<CMyEdit3>(group), nullptr);
  EXPECT_TRUE(text.seen.empty());

  bench.advance(1000);  // not a double click
  bench.click(40, 30);
  ASSERT_TRUE(child_of<CMyEdit3>(group));
  bench.type(u"new");
  bench.root().GetWnd()->setFocus();
  EXPECT_EQ(text.seen, std::vector<CString>{u"new"}) << "once, when the focus left";

  writeable.setValue(false);
  bench.advance(1000);
  bench.click(40, 30);
  EXPECT_EQ(child_of<CMyEdit3>(group), nullptr);
}

// A right click on a writeable text or list field shows its menu and opens nothing else: the
// click that dismisses the menu leaves no edit box behind for the next key to type into, and a
// right click elsewhere ends an edit that a left click opened.
TEST_F(SubControlTest, ARightClickShowsTheMenuOnlyAndAClickElsewhereEndsAnEdit) {
  auto* name = new ui_text_entry3;
  auto* list = new ui_list_entry3;
  Source<CString> text, items, listItems;
  Source<bool> writeable, listWriteable;
  Source<int> choice;
  wire(name, ui_text_entry3::kText, text, CString(u"Saw Pad"));
  wire(name, ui_text_entry3::kWriteable, writeable, true);
  wire(name, ui_text_entry3::kMenuItems, items, CString(u"Copy Patch,Save Bank"));
  wire(list, ui_list_entry3::kChoice, choice, 0);
  wire(list, ui_list_entry3::kItemList, listItems, CString(u"a,b"));
  wire(list, ui_list_entry3::kWriteable, listWriteable, true);
  wire(list, ui_list_entry3::kMenuItems, items, CString(u"Copy Patch,Save Bank"));
  bench.add(name, {20, 20, 150, 44}, group);
  bench.add(list, {20, 70, 150, 94}, group);
  auto open_menu_texts = [&] {
    std::vector<CString> out;
    const std::vector<ui::Window*> menus = bench.display().openMenus();
    if (!menus.empty())
      for (const ui::Menu::Item& item : bench.display().menuOf(menus.back())->items())
        out.push_back(item.text);
    return out;
  };
  const std::vector<CString> commands{u"Copy Patch", u"Save Bank"};

  for (int32_t y : {30, 80}) {
    SCOPED_TRACE(y);
    bench.advance(1000);
    bench.rightClick(40, y);
    EXPECT_EQ(open_menu_texts(), commands);
    EXPECT_EQ(child_of<CMyEdit3>(group), nullptr) << "no edit box under the menu";
    EXPECT_EQ(child_of<CMyComboBox3>(group), nullptr) << "no list under the menu";
    bench.click(250, 150);  // dismisses the menu
    EXPECT_TRUE(bench.display().openMenus().empty());
    bench.type(u"x");
    EXPECT_EQ(child_of<CMyEdit3>(group), nullptr);
  }
  EXPECT_TRUE(text.seen.empty()) << "the name keeps its text";
  EXPECT_TRUE(choice.seen.empty());

  // An edit opened by a left click ends with a right click on another field (whose menu
  // shows) or on the empty panel (which offers nothing), and what was typed is kept.
  for (ui::Point elsewhere : {ui::Point{40, 80}, ui::Point{250, 150}}) {
    SCOPED_TRACE(elsewhere.x);
    bench.advance(1000);
    bench.click(40, 30);
    ASSERT_NE(child_of<CMyEdit3>(group), nullptr);
    bench.type(elsewhere.x == 40 ? u"Lead" : u"Bass");
    bench.advance(1000);
    bench.rightClick(elsewhere.x, elsewhere.y);
    EXPECT_EQ(child_of<CMyEdit3>(group), nullptr) << "the edit ended";
    EXPECT_EQ(open_menu_texts(), elsewhere.x == 40 ? commands : std::vector<CString>{});
    bench.click(250, 150);
    bench.type(u"x");
    EXPECT_EQ(text.getValue(), elsewhere.x == 40 ? u"Lead" : u"Bass");
  }
  EXPECT_EQ(child_of<CMyComboBox3>(group), nullptr);
}

// One line wider than its field (a program name in the demo's 150-pixel title, a long label in
// a parameter table) shows its start and ends with an ellipsis, centred or left-aligned; a line
// that fits is drawn as it is.
TEST_F(SubControlTest, OneLineWiderThanItsFieldShowsItsStartAndEndsWithAnEllipsis) {
  auto skin = std::make_unique<SkinInfo>(nullptr, u"test", "");
  auto title = std::make_unique<SkinFontInfo>();
  title->name = u"module_title";
  title->size = 14;
  title->flags = SF_NO_BACKGROUND | SF_CENTRE | SF_BOLD;
  skin->AddCategory(std::move(title));
  struct Skinned : guitest::Group {
    SkinInfo* skin = nullptr;
    SkinInfo* GetSkin() override { return skin; }
  };
  auto* skinned = new Skinned;
  skinned->skin = skin.get();
  bench.add(skinned, {0, 0, 300, 220}, group);
  const struct {
    const char16_t* text;
    const char16_t* style;
    int32_t top;
  } rows[] = {{u"IMMMMMMMMMMMMMMMMM Bass Monster", u"module_title", 10},
              {u"Saw Pad", u"module_title", 40},
              {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", u"normal", 70}};
  std::vector<std::unique_ptr<Source<CString>>> sources;
  for (const auto& row : rows) {
    auto* field = new ui_text_entry3;
    sources.push_back(std::make_unique<Source<CString>>());
    wire(field, ui_text_entry3::kText, *sources.back(), CString(row.text));
    sources.push_back(std::make_unique<Source<CString>>());
    wire(field, ui_text_entry3::kStyle, *sources.back(), CString(row.style));
    bench.add(field, {10, row.top, 160, row.top + 24}, skinned);
  }
  const ui::PixelBuffer picture = bench.render({0, 0, 170, 100});
  // The long lines lie whole inside the field's text area (13 to 157): not cut at either end,
  // as a line drawn past the area is, and the centred one starts clear of the area's left edge.
  for (int32_t top : {10, 70}) {
    int32_t first = -1, last = -1;
    for (int32_t x = 10; x < 160; ++x)
      for (int32_t y = top + 3; y < top + 21; ++y)
        if ((picture.pixel(x, y) & 0xFFFFFF) != (picture.pixel(5, y) & 0xFFFFFF)) {
          if (first < 0) first = x;
          last = x;
        }
    EXPECT_GE(first, top == 10 ? 14 : 13) << top;
    EXPECT_LE(last, 154) << top;
  }
  EXPECT_TRUE(bench.matchesGolden(picture, "gui_modules/text_entry_ellipsis"));
}

TEST_F(SubControlTest, MultilineWrapsAndTheStyleNamesItsCategoryInAnyCase) {
  auto skin = std::make_unique<SkinInfo>(nullptr, u"test", "");
  auto heading = std::make_unique<SkinFontInfo>();
  heading->name = u"heading 1";
  heading->size = 20;
  heading->flags = SF_NO_BACKGROUND | SF_CENTRE;
  skin->AddCategory(std::move(heading));
  struct Skinned : guitest::Group {
    SkinInfo* skin = nullptr;
    SkinInfo* GetSkin() override { return skin; }
  };
  auto* skinned = new Skinned;
  skinned->skin = skin.get();
  bench.add(skinned, {0, 0, 300, 220}, group);
  EXPECT_EQ(sub_control::category_of(*skinned, u"Heading 1"), skin->GetFontInfo(u"heading 1"));
  EXPECT_EQ(sub_control::category_of(*skinned, u"HEADING 1")->name, u"heading 1");

  auto* field = new ui_text_entry3;
  Source<CString> text, style;
  Source<bool> multiline, writeable;
  wire(field, ui_text_entry3::kWriteable, writeable, true);
  wire(field, ui_text_entry3::kText, text, CString(u"a long text that wraps onto lines"));
  wire(field, ui_text_entry3::kStyle, style, CString(u"normal"));
  wire(field, ui_text_entry3::kMultiline, multiline, true);
  bench.add(field, {10, 10, 110, 110}, skinned);
  EXPECT_TRUE(
      bench.matchesGolden(bench.render({0, 0, 130, 130}), "gui_modules/text_entry_wrapped"));

  bench.click(30, 30);
  auto* edit = child_of<CMyEdit3>(skinned);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(edit->Edit());
  EXPECT_TRUE(edit->Edit()->style() & ui::EditBox::kMultiline);
  bench.key(ui::VK_END);
  bench.key(ui::VK_RETURN, u'\r');
  bench.type(u"x");
  bench.root().GetWnd()->setFocus();
  ASSERT_EQ(text.seen.size(), 1u);
  EXPECT_NE(text.seen[0].find(u'\n'), CString::npos) << "Enter inserted a line";

  multiline.setValue(false);
  style.setValue(u"Heading 1");
  bench.advance(1000);
  bench.click(30, 30);
  edit = child_of<CMyEdit3>(skinned);
  ASSERT_TRUE(edit && edit->Edit());
  EXPECT_FALSE(edit->Edit()->style() & ui::EditBox::kMultiline);
  EXPECT_TRUE(edit->Edit()->style() & ui::EditBox::kCentre) << "the category's alignment";
}

TEST_F(SubControlTest, ImageMenuPopsItsListOnItsOwnReleaseOnly) {
  SkinList skins;
  SkinInfo* skin = skins.AddSkin(skin_from_files(&skins, u"default", skinart::draw_default_skin()));
  struct Skinned : guitest::Group {
    SkinInfo* skin = nullptr;
    SkinInfo* GetSkin() override { return skin; }
  };
  auto* skinned = new Skinned;
  skinned->skin = skin;
  bench.add(skinned, {0, 0, 300, 220}, group);

  auto* control = new ui_image_menu;
  control->FilenamePin().setValueFromText(u"knob_sm");
  Source<CString> list, menuItems;
  Source<int> value, selection;
  Source<bool> down;
  list.setValueQuiet(u"a=10,,c=30");  // the empty entry shows too (value 11)
  ASSERT_TRUE(control->ItemListPin().attach(&list));
  value.setValueQuiet(0);
  ASSERT_TRUE(control->ValuePin().attach(&value));
  control->MenuItemsPin().detach();
  wire(control, CMyBmpCtrl3::kMenuItems, menuItems, CString(u"far=2"));
  control->MenuSelectionPin().detach();
  wire(control, CMyBmpCtrl3::kMenuSelection, selection, 0);
  control->MouseDownIn().detach();
  wire(control, CMyBmpCtrl3::kMouseDownIn, down, false);
  bench.add(control, {40, 40, 60, 60}, skinned);
  ASSERT_TRUE(control->WantsMouse());
  const ui::Rect r = control->GetRect();
  const ui::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};

  // A press and release on it: its list as a menu, every entry, each value its command.
  bench.press(at.x, at.y);
  EXPECT_TRUE(bench.display().openMenus().empty()) << "the press alone shows nothing";
  bench.release(at.x, at.y);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  const ui::Menu* menu = bench.display().menuOf(bench.display().openMenus()[0]);
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ(menu->items()[0].text, u"a");
  EXPECT_EQ(menu->items()[2].text, u"c");
  EXPECT_EQ(down.seen, (std::vector<bool>{true, false})) << "the bitmap control's own release ran";
  ASSERT_TRUE(bench.chooseMenuItem(2));
  EXPECT_EQ(value.seen, std::vector<int>{30});

  // Pressed elsewhere and dragged onto it: the release shows no menu.
  bench.advance(1000);
  bench.press(200, 200);
  bench.move(at.x, at.y);
  bench.release(at.x, at.y);
  EXPECT_TRUE(bench.display().openMenus().empty());

  // The right-click menu of the bitmap control still reports on Menu Selection: its command
  // (41303) reaches neither the value pin nor a list entry.
  bench.rightClick(at.x, at.y);
  ASSERT_EQ(bench.display().openMenus().size(), 1u);
  menu = bench.display().menuOf(bench.display().openMenus()[0]);
  int32_t far = -1;
  for (size_t i = 0; i < menu->size(); ++i)
    if (menu->items()[i].text == u"far") far = int32_t(i);
  ASSERT_TRUE(bench.chooseMenuItem(far));
  EXPECT_EQ(selection.seen, (std::vector<int>{2, 0}));
  EXPECT_EQ(value.seen, std::vector<int>{30});
  control->ItemListPin().detach();
  control->ValuePin().detach();
}

TEST(SubControlRegistration, PinsDefaultsAndFactories) {
  struct Case {
    const char16_t* id;
    int32_t pins;
    std::vector<std::pair<int32_t, const char16_t*>> defaults;
  } cases[] = {
      {u"ListEntry3", 8, {{2, u"normal"}, {3, u"1"}}},
      {u"TW Popup Menu", 10, {{2, u"normal"}, {3, u"1"}, {8, u"Menu"}}},
      {u"TextEntry3", 9, {{1, u"normal"}, {3, u"1"}}},
  };
  for (const Case& c : cases) {
    Module_Info* info = ModuleRegistry::instance().find(c.id);
    ASSERT_TRUE(info) << text::to_utf8(c.id);
    EXPECT_EQ(info->GetFlags() & 0x180, 0x180u);
    ASSERT_TRUE(info->GetGuiFactory());
    std::unique_ptr<CVisualOb> made(info->GetGuiFactory()(info));
    auto* pins = dynamic_cast<HasGuiPins*>(made.get());
    ASSERT_TRUE(pins);
    EXPECT_EQ(pins->getGuiPinCount(), c.pins);
    int32_t n = 0;
    while (info->GetGuiPlugAt(n)) ++n;
    EXPECT_EQ(n, c.pins);
    for (auto [index, text] : c.defaults)
      EXPECT_EQ(info->FindGuiPlug(index)->getDefault(), text) << index;
  }
}

}  // namespace
