// "List Entry" as its document object builds and answers it: the list of the plug "Choice" feeds
// ("<none>" without one), the rotary switch's label layout in one or two columns, stepping that
// wraps both ways, latching buttons of which only the current one is down, and its widgets'
// pictures.

#include <gtest/gtest.h>

#include <cmath>

#include "gui/bmp_ctrl.h"
#include "gui/control_mapper.h"
#include "gui/frame_grab.h"
#include "gui/group.h"
#include "gui/multi_line.h"
#include "gui/my_combo_box.h"
#include "gui/text_label.h"
#include "gui_modules/ctl_combo.h"
#include "tests/gui_modules/control_module_fixtures.h"

using namespace ctltest;

namespace {

// The uneven blanks after the commas matter: getEnumList has to give the text back exactly so,
// while the rotary labels show the names without them.
constexpr char16_t kWaves[] = u"Sine, Saw, Ramp, Triangle, Pulse,White Noise,Pink Noise";

// A "List Entry" feeding an oscillator's "Waveform" (seven entries) at that appearance.
ShownProject list_entry(const char16_t* appearance, bool connected = true) {
  return ShownProject({0, 0, 260, 240}, [&](tw_test::ContainerBuilder& c) {
    CUG* e = c.module(u"List Entry", u"Wave");
    c.set(e, u"Appearance", appearance);
    e->SetPlacement(kPanelView, {10, 10, 100, 40});
    // The oscillator is there even when nothing is connected, so that a test can make the
    // connection later in the loaded project.
    CUG* osc = c.module(u"Oscillator", u"Osc");
    if (connected) c.connect(e, u"Choice", osc, u"Waveform");
  });
}

Ctl_Combo* combo_of(ShownProject& p) { return dynamic_cast<Ctl_Combo*>(p.module(u"Wave")); }

// The result is a snapshot. A new list rebuilds the widget with another number of bitmaps, so they
// have to be collected again after that.
std::vector<CMyBmpCtrl*> bitmaps(CVisualOb* view) {
  std::vector<CMyBmpCtrl*> all;
  PanelScope scope;
  find_all(view, all);
  return all;
}

void click_on(ShownProject& p, CVisualOb* o) {
  ui::Point c;
  {
    PanelScope scope;
    // The point starts as the middle of the widget in its own coordinates, and MapPointTo turns it
    // in place into those of the bench's root, where the click is given.
    c = {o->GetRect().width() / 2, o->GetRect().height() / 2};
    o->MapPointTo(&p.bench.root(), c);
  }
  p.bench.click(c.x, c.y);
}

}  // namespace

TEST(ListEntryModule, TheListIsTheConnectedPlugsOrNone) {
  ShownProject alone = list_entry(u"0", false);
  ASSERT_NE(combo_of(alone), nullptr) << "the document class of \"List Entry\"";
  EXPECT_EQ(combo_of(alone)->getEnumList(), u"<none>");
  ShownProject fed = list_entry(u"0");
  EXPECT_EQ(combo_of(fed)->getEnumList(), kWaves);
  combo_of(fed)->setValueText(u"3");
  EXPECT_EQ(combo_of(fed)->GetValueInt(-1), 3);
  EXPECT_EQ(combo_of(fed)->getValueText(), u"3");
  // Only the low 16 bits are kept, so 0x12345 loses its leading 1.
  combo_of(fed)->SetValueInt(-1, 0x12345);
  EXPECT_EQ(combo_of(fed)->GetValueInt(-1), 0x2345) << "a 16-bit value";
}

// Labels stand at equal heights, so an angle is the arcsine of height over radius. Three labels
// share a height of 70: the spacing is 23.33, the radius 35, and asin(23.33 / 35) = 0.7297 is the
// step. A single label has no neighbour and gets 0 for start and step.
TEST(ListEntryModule, RotaryLabelsGoInOneOrTwoColumns) {
  struct Case {
    int32_t n;
    float size;
    // Twenty labels in one column would leave 70 / 20 = 3.5 for a size of 8, so they are split
    // into two columns of ten. Even then 70 / 10 = 7 is too tight, so the spacing grows to 8 and
    // the radius to 10 * 8 / 2 = 40. The ten angles are then pi / 10 apart and start 4.5 steps
    // before the middle.
    bool twoColumns;
    int32_t perColumn;
    float spacing, radius, start, step;
  } cases[] = {
      {3, 12, false, 3, 70.0f / 3, 35, -0.7297f, 0.7297f},
      {20, 8, true, 10, 8, 40, -float(M_PI) / 10 * 4.5f, float(M_PI) / 10},
      {7, 8, false, 7, 10, 35, -std::asin(30.0f / 35), std::asin(30.0f / 35) / 3},
      {1, 12, false, 1, 70, 35, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const Ctl_Combo::RotaryLayout l = Ctl_Combo::LayoutRotary(c.n, c.size);
    EXPECT_EQ(l.twoColumns, c.twoColumns);
    EXPECT_EQ(l.perColumn, c.perColumn);
    EXPECT_NEAR(l.spacing, c.spacing, 1e-4);
    EXPECT_NEAR(l.radius, c.radius, 1e-4);
    EXPECT_NEAR(l.start, c.start, 1e-4);
    EXPECT_NEAR(l.step, c.step, 1e-4);
  }
}

TEST(ListEntryModule, StepsWrapBothWays) {
  ShownProject p = list_entry(u"7");
  Ctl_Combo* combo = combo_of(p);
  std::vector<CMyBmpCtrl*> arrows = bitmaps(p.view);
  ASSERT_EQ(arrows.size(), 2u);
  // The order in which the two arrows are found is not relied on; the mapper's mode tells which
  // one steps forward. The first arrow counts as the left one when it has no mapper or another
  // mode.
  CMyBmpCtrl* left =
      arrows[0]->GetMapper() &&
              static_cast<control_mapper_bmc_enum*>(arrows[0]->GetMapper())->mode() ==
                  control_mapper_bmc_enum::kStepForward
          ? arrows[1]
          : arrows[0];
  CMyBmpCtrl* right = left == arrows[0] ? arrows[1] : arrows[0];
  // The list has seven entries, 0 to 6, so this is the last one and the next step forward has to
  // wrap.
  combo->SetValueInt(-1, 6);
  click_on(p, right);
  EXPECT_EQ(combo->GetValueInt(-1), 0) << "past the last entry to the first";
  click_on(p, left);
  EXPECT_EQ(combo->GetValueInt(-1), 6) << "before the first entry to the last";
  click_on(p, left);
  EXPECT_EQ(combo->GetValueInt(-1), 5);
  auto* label = find<CMyTextLabel>(p.view->GetParent());
  ASSERT_NE(label, nullptr);
}

TEST(ListEntryModule, AButtonStackLatchesAndShowsOnlyTheCurrentEntryDown) {
  ShownProject p = list_entry(u"4");
  Ctl_Combo* combo = combo_of(p);
  combo->SetValueInt(-1, 2);
  std::vector<CMyBmpCtrl*> buttons = bitmaps(p.view);
  ASSERT_EQ(buttons.size(), 7u);
  for (CMyBmpCtrl* b : buttons) {
    EXPECT_TRUE(b->toggleMode);
    // A button's tab index is the number of its entry, and 100 means down. With the value 2, only
    // the third button shows 100.
    EXPECT_EQ(b->GetValue(), b->GetTabIndex() == 2 ? 100.0f : 0.0f) << b->GetTabIndex();
  }
  // The button is taken by its place in the search result, so this also needs the buttons to be
  // found in the order of the entries.
  click_on(p, buttons[5]);
  EXPECT_EQ(combo->GetValueInt(-1), 5);
  for (CMyBmpCtrl* b : buttons) EXPECT_EQ(b->GetValue(), b == buttons[5] ? 100.0f : 0.0f);
}

TEST(ListEntryModule, TheRotarySwitchPutsALabelAndALeaderLineForEachEntry) {
  ShownProject p = list_entry(u"5");
  std::vector<CMyTextLabel*> labels;
  std::vector<MultiLine*> lines;
  {
    PanelScope scope;
    find_all(p.view, labels);
    find_all(p.view, lines);
  }
  std::vector<CString> names;
  for (CMyTextLabel* l : labels)
    if (l->GetFontCategory() == u"switch_label") names.push_back(l->GetText());
  EXPECT_EQ(names, (std::vector<CString>{u"Sine", u"Saw", u"Ramp", u"Triangle", u"Pulse",
                                         u"White Noise", u"Pink Noise"}));
  EXPECT_EQ(lines.size(), 7u);
  std::vector<CMyBmpCtrl*> knob = bitmaps(p.view);
  ASSERT_EQ(knob.size(), 1u);
  EXPECT_EQ(knob[0]->enumItemCount, 7);
  // The knob turns from the first label to the last. With seven labels these stand 30 above and
  // below the middle at a radius of 35, so the whole swing is twice asin(30 / 35).
  EXPECT_NEAR(knob[0]->rotationScale * 2 * M_PI, 2 * std::asin(30.0 / 35), 1e-4);
}

TEST(ListEntryModule, TheWidgetsMatchTheirGolden) {
  // Two rows of four; a row is as tall as its tallest widget, a stack of seven entries.
  ShownProject p({0, 0, 560, 330}, [&](tw_test::ContainerBuilder& c) {
    for (int a = 0; a <= 7; ++a) {
      CUG* osc = c.module(u"Oscillator", text::wformat("Osc%d", a));
      CUG* e = c.module(u"List Entry", text::wformat("L%d", a));
      c.set(e, u"Appearance", int_to_string(a));
      // The position follows from column a % 4 and row a / 4: number 5 stands at x = 10 + 135 =
      // 145 and y = 10 + 160 = 170.
      const int32_t x = 10 + (a % 4) * 135, y = 10 + (a / 4) * 160;
      e->SetPlacement(kPanelView, {x, y, x + 100, y + 30});
      c.connect(e, u"Choice", osc, u"Waveform");
    }
  });
  for (int a = 0; a <= 7; ++a)
    dynamic_cast<Ctl_Combo*>(p.module(text::wformat("L%d", a)))->SetValueInt(-1, a % 7);
  // No widget reaches into another module's area.
  std::vector<control_frame_grab*> frames;
  {
    PanelScope scope;
    find_all(p.view, frames);
  }
  ASSERT_EQ(frames.size(), 8u);
  const int32_t m = control_frame_grab::kMargin;
  for (control_frame_grab* a : frames) {
    for (control_frame_grab* b : frames) {
      if (a != b) {
        // Each frame is shrunk by its margin first, so neighbouring margins may overlap but the
        // areas inside them may not.
        EXPECT_FALSE(a->GetRect().inflate(-m, -m).intersects(b->GetRect().inflate(-m, -m)));
      }
    }
  }
  EXPECT_TRUE(p.bench.matchesGolden(p.bench.render(), "gui_modules/list_entry_appearances"));
}

TEST(ListEntryModule, ANewListOnChoiceRebuildsTheWidget) {
  ShownProject p = list_entry(u"4", false);
  EXPECT_EQ(bitmaps(p.view).size(), 1u) << "one button for \"<none>\"";
  p.project.tree->hostContainer()->Connect(p.module(u"Wave")->GetPlugByName(u"Choice"),
                                           p.module(u"Osc")->GetPlugByName(u"Waveform"));
  EXPECT_EQ(bitmaps(p.view).size(), 7u) << "a button for each waveform";
}
