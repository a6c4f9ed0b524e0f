// The drawn editors and the sequencer groups on a panel: Tab with Shift or Ctrl held steps back
// through the envelope's points; the envelope's point menu (right click on a point) inserts and
// deletes points and moves the sustain point, showing its mark; the drawn objects without
// entries of their own (editors, console, spectrum, SoundFont display, keyboard) still offer
// their ancestors' entries; the envelope's markers at the levels 1 and -1 whole and the sustain
// mark clear of the time axis wherever the point lies; the formula curve painted part by part as
// whole; and the pictures as a user sees them: the envelope editor
// with its default shape (sustain point and time and level scales), the wave shaper's point
// curve with its markers and the formula shaper's curve without, and the drum and note
// sequencers' current patterns (the drum pattern's kicks, snares and hi-hats; a note pattern
// with a rest, a quiet step and a tie).

#include <gtest/gtest.h>

#include <vector>

#include "gui/owner_drawn.h"
#include "gui_modules/ctl_env_edit.h"
#include "gui_modules/ctl_step_seq.h"
#include "gui_modules/ctl_wave_shape2.h"
#include "gui_modules/drum_seq.h"
#include "gui_modules/step_seq2.h"
#include "platform/ui/dc.h"
#include "platform/ui/keys.h"
#include "platform/ui/menu.h"
#include "platform/ui/region.h"
#include "tests/gui_modules/control_module_fixtures.h"

using namespace ctltest;

namespace {

TEST(EditorPanels, TabStepsBackWithShiftOrCtrlHeld) {
  ShownProject p({0, 0, 240, 140}, [](tw_test::ContainerBuilder& c) {
    c.module(u"Multistage Env", u"Env")->SetPlacement(kPanelView, {10, 10, 210, 110});
  });
  auto* env = dynamic_cast<Ctl_Env_Edit*>(p.module(u"Env"));
  auto* drawn = find<CMyOwnerDrawn>(p.view);
  ASSERT_TRUE(env && drawn);
  // The sustain point (0.4 s, 0.8) of the default shape, 3 s across the object's width (the
  // levels 1 and -1 three pixels inside its top and bottom).
  const ui::Rect r = drawn->GetLocalRect();
  ui::Point at{static_cast<int32_t>(0.4f * r.width() / 3.0f),
               static_cast<int32_t>(r.height() / 2 - 0.8f * (r.height() / 2 - 3))};
  drawn->MapPointTo(&p.bench.root(), at);
  p.bench.window().setFocus();
  p.bench.click(at.x, at.y);
  ASSERT_EQ(env->SelectedIndex(), 1);
  p.bench.key(ui::VK_TAB);
  EXPECT_EQ(env->SelectedIndex(), 2);
  for (int32_t modifier : {ui::VK_SHIFT, ui::VK_CONTROL}) {
    p.bench.screen().keyDown(modifier);
    p.bench.key(ui::VK_TAB);
    p.bench.screen().keyUp(modifier);
  }
  EXPECT_EQ(env->SelectedIndex(), 0) << "Shift+Tab, then Ctrl+Tab, each one point back";
  p.bench.key(ui::VK_TAB);
  EXPECT_EQ(env->SelectedIndex(), 1) << "released, Tab steps forward again";
}

// The texts of the open menu's items and their check marks (empty when none is open).
struct MenuLine {
  CString text;
  bool checked;
  bool operator==(const MenuLine& o) const { return text == o.text && checked == o.checked; }
};
std::vector<MenuLine> open_menu(PanelTestBench& bench) {
  std::vector<MenuLine> out;
  const std::vector<ui::Window*> menus = bench.display().openMenus();
  if (menus.empty()) return out;
  for (const ui::Menu::Item& item : bench.display().menuOf(menus.back())->items())
    out.push_back({item.text, item.checked});
  return out;
}

int32_t position_of(const std::vector<MenuLine>& menu, CStringView text) {
  for (size_t i = 0; i < menu.size(); ++i)
    if (menu[i].text == text) return static_cast<int32_t>(i);
  return -1;
}

TEST(EditorPanels, ThePointMenuInsertsDeletesAndMarksTheSustainPoint) {
  ShownProject p({0, 0, 240, 140}, [](tw_test::ContainerBuilder& c) {
    c.module(u"Multistage Env", u"Env")->SetPlacement(kPanelView, {10, 10, 210, 110});
  });
  auto* env = dynamic_cast<Ctl_Env_Edit*>(p.module(u"Env"));
  auto* drawn = find<CMyOwnerDrawn>(p.view);
  ASSERT_TRUE(env && drawn);
  // A point of the editor (its own coordinates) on the root window.
  auto on_root = [&](ui::Point to) {
    PanelScope scope;
    drawn->MapPointTo(&p.bench.root(), to);
    return to;
  };
  // Where a point of the shape lies: 3 s across the object's width, the levels 1 and -1 three
  // pixels inside its top and bottom.
  auto at = [&](int32_t index) {
    const ui::Rect r = drawn->GetLocalRect();
    const env_point& point = env->Points().at(index);
    return on_root({static_cast<int32_t>(point.time * r.width() / 3.0f),
                    static_cast<int32_t>(r.height() / 2 - point.level * (r.height() / 2 - 3))});
  };
  auto right_click = [&](ui::Point point) {
    p.bench.display().closeMenus();
    p.bench.rightClick(point.x, point.y);
    return open_menu(p.bench);
  };
  using Menu = std::vector<MenuLine>;

  const Menu onSustain = right_click(at(1));
  EXPECT_EQ(onSustain,
            (Menu{{u"Del Segment", false}, {u"Ins Segment", false}, {u"Sustain Seg", true}}));
  EXPECT_EQ(env->SelectedIndex(), 1);
  ASSERT_TRUE(p.bench.chooseMenuItem(position_of(onSustain, u"Ins Segment")));
  // A point halfway along the segment that ends at the sustain point; the sustain point stays.
  ASSERT_EQ(env->Points().size(), 4u);
  EXPECT_FLOAT_EQ(env->Points()[1].time, 0.25f);
  EXPECT_FLOAT_EQ(env->Points()[1].level, 0.9f);
  EXPECT_EQ(env->SustainIndex(), 2);
  EXPECT_EQ(env->Text(),
            u"(0.100000,1.000000)(0.250000,0.900000)S(0.400000,0.800000)(1.000000,0.000000)");

  // The last point cannot be deleted; "Sustain Seg" on it moves the sustain point there, and
  // its menu then shows the mark while the old sustain point's does not.
  const Menu onLast = right_click(at(3));
  EXPECT_EQ(onLast, (Menu{{u"Ins Segment", false}, {u"Sustain Seg", false}}));
  ASSERT_TRUE(p.bench.chooseMenuItem(position_of(onLast, u"Sustain Seg")));
  EXPECT_EQ(env->SustainIndex(), 3);
  EXPECT_EQ(right_click(at(3)), (Menu{{u"Ins Segment", false}, {u"Sustain Seg", true}}));
  const Menu onOld = right_click(at(2));
  EXPECT_EQ(onOld,
            (Menu{{u"Del Segment", false}, {u"Ins Segment", false}, {u"Sustain Seg", false}}));
  ASSERT_TRUE(p.bench.chooseMenuItem(position_of(onOld, u"Del Segment")));
  EXPECT_EQ(env->Points().size(), 3u);
  EXPECT_EQ(env->SustainIndex(), 2);

  // Beside every point the editor offers nothing (nor does the panel here): no menu opens.
  const ui::Rect r = drawn->GetLocalRect();
  EXPECT_EQ(right_click(on_root({r.width() - 30, r.height() - 4})), Menu{});
  EXPECT_TRUE(p.bench.display().openMenus().empty());
}

// A document with an about text: the panel offers "About...", whose choice is counted.
struct AboutDocument : tw_test::TestDocument {
  CString GetAboutText() const override { return u"A patch"; }
  void ShowAbout() override { ++shown; }
  int32_t shown = 0;
};

TEST(EditorPanels, DrawnObjectsWithoutEntriesOfTheirOwnOfferTheirAncestorsMenus) {
  ShownProjectIn<AboutDocument> p({0, 0, 700, 300}, [](tw_test::ContainerBuilder& c) {
    c.module(u"Multistage Env", u"Env")->SetPlacement(kPanelView, {10, 10, 160, 110});
    c.module(u"WaveShaper", u"Shaper")->SetPlacement(kPanelView, {180, 10, 330, 110});
    c.module(u"WaveShaper2", u"Formula")->SetPlacement(kPanelView, {350, 10, 500, 110});
    c.module(u"Monitor", u"Console")->SetPlacement(kPanelView, {520, 10, 690, 110});
    c.module(u"Freq Analyser", u"Spectrum")->SetPlacement(kPanelView, {10, 140, 200, 260});
    c.module(u"Soundfont Player", u"Player")->SetPlacement(kPanelView, {220, 140, 320, 200});
    c.module(u"KeyBoard", u"Keys")->SetPlacement(kPanelView, {340, 140, 690, 200});
  });
  std::vector<CVisualOb*> drawn;
  {
    PanelScope scope;
    std::vector<CMyOwnerDrawn*> windowed;
    std::vector<CMyOwnerDrawn2*> windowless;
    find_all(p.view, windowed);
    find_all(p.view, windowless);
    drawn.assign(windowed.begin(), windowed.end());
    drawn.insert(drawn.end(), windowless.begin(), windowless.end());
  }
  ASSERT_EQ(drawn.size(), 7u);
  for (CVisualOb* o : drawn) {
    ui::Point centre;
    {
      PanelScope scope;
      const ui::Rect r = o->GetLocalRect();
      centre = {r.width() / 2, r.height() / 2 + 2};
      o->MapPointTo(&p.bench.root(), centre);
    }
    const int32_t before = p.doc.shown;
    p.bench.rightClick(centre.x, centre.y);
    const std::vector<MenuLine> menu = open_menu(p.bench);
    ASSERT_EQ(menu.size(), 1u) << "at " << centre.x << "," << centre.y;
    ASSERT_TRUE(p.bench.chooseMenuItem(position_of(menu, u"About...")));
    EXPECT_EQ(p.doc.shown, before + 1) << "at " << centre.x << "," << centre.y;
  }
}

// The markers of points at the levels 1 and -1 are drawn whole, and the sustain point's "S"
// stands clear above its marker: on the last point, which lies on the time axis, a gap of
// black keeps it off the axis and its ticks.
TEST(EditorPanels, ExtremeLevelsShowWholeMarkersAndTheSustainMarkStandsClear) {
  ShownProject p({0, 0, 240, 140}, [](tw_test::ContainerBuilder& c) {
    c.module(u"Multistage Env", u"Env")->SetPlacement(kPanelView, {10, 10, 210, 110});
  });
  auto* env = dynamic_cast<Ctl_Env_Edit*>(p.module(u"Env"));
  auto* drawn = find<CMyOwnerDrawn>(p.view);
  ASSERT_TRUE(env && drawn);
  env->SetText(u"(0.3,1.0)(0.6,-1.0)S(1.2,0.0)");
  ui::Rect r;
  ui::Point origin;
  {
    PanelScope scope;
    r = drawn->GetLocalRect();
    drawn->MapPointTo(&p.bench.root(), origin);
  }
  ASSERT_EQ(r.width(), 200);
  ASSERT_EQ(r.height(), 100);
  const ui::PixelBuffer picture = p.bench.render();
  const uint32_t green = 0x00FF00;
  auto at = [&](int32_t x, int32_t y) {
    return picture.pixel(origin.x + x, origin.y + y) & 0xFFFFFF;
  };
  // 3 s across 200 pixels; level 1 at row 3, -1 at row 97, 0 at row 50.
  const int32_t top = 20, bottom = 40, last = 80;
  for (int32_t dx = -3; dx < 3; ++dx) {
    EXPECT_EQ(at(top + dx, 0), green) << "the top edge of the marker at level 1, " << dx;
    EXPECT_EQ(at(bottom + dx, 99), green) << "the bottom edge of the marker at level -1, " << dx;
  }
  int32_t s = 0;
  for (int32_t y = 37; y < 44; ++y)
    for (int32_t dx = -3; dx <= 3; ++dx) s += at(last + dx, y) == green;
  EXPECT_GT(s, 15) << "the \"S\" above the last point";
  for (int32_t y = 44; y < 47; ++y)
    for (int32_t dx = -3; dx <= 3; ++dx)
      EXPECT_EQ(at(last + dx, y), 0u) << "the gap under the \"S\" at " << dx << "," << y;
}

// Wherever the sustain point lies (on the time axis, just above or below it, at the edges),
// its "S" (what the picture gains when the point becomes the sustain point) stands whole and
// clear of the axis and its ticks.
TEST(EditorPanels, TheSustainMarkNeverLiesOnTheTimeAxis) {
  ShownProject p({0, 0, 240, 140}, [](tw_test::ContainerBuilder& c) {
    c.module(u"Multistage Env", u"Env")->SetPlacement(kPanelView, {10, 10, 210, 110});
  });
  auto* env = dynamic_cast<Ctl_Env_Edit*>(p.module(u"Env"));
  auto* drawn = find<CMyOwnerDrawn>(p.view);
  ASSERT_TRUE(env && drawn);
  ui::Rect r;
  ui::Point origin;
  {
    PanelScope scope;
    r = drawn->GetLocalRect();
    drawn->MapPointTo(&p.bench.root(), origin);
  }
  ASSERT_EQ(r.height(), 100);
  const int32_t axis = r.height() / 2;
  for (const char* level :
       {"1.0", "0.3", "0.05", "0.0", "-0.03", "-0.06", "-0.1", "-0.2", "-0.3", "-0.4", "-1.0"}) {
    SCOPED_TRACE(level);
    const CString shape = u"(0.3,0.5)(0.6," + text::from_utf8(level) + u")";
    env->SetText(shape + u"(1.2,0.5)");
    const ui::PixelBuffer plain = p.bench.render();
    env->SetText(shape + u"S(1.2,0.5)");
    const ui::PixelBuffer marked = p.bench.render();
    int32_t mark = 0;
    for (int32_t y = 0; y < r.height(); ++y) {
      for (int32_t x = 0; x < r.width(); ++x) {
        const ui::Point at = origin + ui::Point{x, y};
        if (plain.pixel(at.x, at.y) == marked.pixel(at.x, at.y)) continue;
        ++mark;
        EXPECT_TRUE(y < axis - 4 || y > axis + 4) << "the \"S\" on the axis at " << x << "," << y;
      }
    }
    EXPECT_GT(mark, 15) << "the \"S\" is drawn";
  }
}

// The formula editor works its curve out only for the part being painted (a paint costs what it
// shows, however wide the editor): painted a part at a time, steep and flat, it draws exactly the
// picture it draws whole.
TEST(EditorPanels, PaintedPartByPartTheFormulaCurveIsTheWholeCurve) {
  ShownProject p({0, 0, 340, 180}, [](tw_test::ContainerBuilder& c) {
    c.module(u"WaveShaper2", u"Formula")->SetPlacement(kPanelView, {10, 10, 310, 150});
  });
  auto* shaper = dynamic_cast<Ctl_WaveShape2*>(p.module(u"Formula"));
  auto* drawn = find<CMyOwnerDrawn>(p.view);
  ASSERT_TRUE(shaper && drawn);
  ui::Rect r;
  {
    PanelScope scope;
    r = drawn->GetLocalRect();
  }
  ASSERT_GT(r.width(), 250);
  for (const char16_t* formula : {u"5 * sin(x/PI)", u"10/x", u"x*x*x", u"2*x - 9"}) {
    SCOPED_TRACE(text::to_utf8(formula));
    shaper->SetShapeText(formula);
    auto picture = [&](int32_t strip) {
      ui::PixelBuffer out(r.width(), r.height());
      out.fill(0xFF000000u);
      for (int32_t x = 0; x < r.width(); x += strip) {
        ui::DeviceContext dc(out, ui::Region(ui::Rect{x, 0, x + strip, r.height()}));
        PanelScope scope;
        shaper->paint(drawn, dc);
      }
      return out;
    };
    const ui::PixelBuffer whole = picture(r.width());
    for (int32_t strip : {1, 3, 16, 128}) {
      const ui::PixelBuffer parts = picture(strip);
      int32_t differ = 0;
      for (int32_t y = 0; y < r.height(); ++y)
        for (int32_t x = 0; x < r.width(); ++x) differ += parts.pixel(x, y) != whole.pixel(x, y);
      EXPECT_EQ(differ, 0) << "strips of " << strip;
    }
  }
}

TEST(EditorPanels, EditorsAndSequencerGroupsMatchTheirGolden) {
  ShownProject p({0, 0, 440, 280}, [](tw_test::ContainerBuilder& c) {
    c.module(u"Multistage Env", u"Env")->SetPlacement(kPanelView, {10, 10, 210, 110});
    c.module(u"WaveShaper", u"Shaper")->SetPlacement(kPanelView, {220, 10, 320, 110});
    c.module(u"WaveShaper2", u"Formula")->SetPlacement(kPanelView, {330, 10, 430, 110});
    c.module(u"Drum Sequencer", u"Drums")->SetPlacement(kPanelView, {10, 130, 400, 170});
    c.module(u"Step Sequencer", u"Notes")->SetPlacement(kPanelView, {10, 200, 400, 240});
  });
  auto* notes = dynamic_cast<CStepSeq2*>(p.module(u"Notes"));
  ASSERT_NE(notes, nullptr);
  notes->setStep(1, 3, {-1, 100, 1, 0, false});  // a rest
  notes->setStep(1, 5, {50, 40, 1, 0, false});   // a quiet step
  notes->setStep(1, 8, {48, 100, 1, 0, true});   // tied into the next
  std::vector<ctl_step_seq*> groups;
  find_all(p.view, groups);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_NE(groups[0]->isDrum(), groups[1]->isDrum());
  EXPECT_TRUE(p.bench.matchesGolden(p.bench.render(), "gui_modules/editors_and_sequencers"));
}

}  // namespace
