// "Slider" as its document object builds and answers it: the value snapped for the button
// appearances, normalised within lo and hi (an empty range at 0), its text; the widget of each
// appearance (latching or springing buttons, the readout), and every appearance's picture.

#include <gtest/gtest.h>

#include "core/metadata.h"
#include "gui/bmp_ctrl3.h"
#include "gui/frame_grab.h"
#include "gui/group.h"
#include "gui/my_edit.h"
#include "gui/value_controls.h"
#include "gui_modules/ctl_slider.h"
#include "patch/patch_parameter.h"
#include "tests/gui_modules/control_module_fixtures.h"

using namespace ctltest;

namespace {

// The root group of the module's widget: the stack below its title in its frame.
CGroupStack* widget_root(CVisualOb* view, CUG* module) {
  // The frame is matched by its document object, so this works with several modules in one view.
  // Within it the flag 0x80000 tells the root group from other stacks. Null means there is no such
  // frame or group.
  std::vector<control_frame_grab*> frames;
  find_all(view, frames);
  for (control_frame_grab* f : frames)
    if (f->GetDocObject() == module)
      for (CVisualOb* c : f->GetChild()->Children())
        if (auto* g = dynamic_cast<CGroupStack*>(c); g && g->TestFlag(0x80000)) return g;
  return nullptr;
}

// This writes only the two limits and leaves the value alone, so a test sets the range first and
// the value after it. A failed ASSERT leaves only this function, not the test that called it, and
// needs the function to return void.
void set_range(Ctl_Slider* s, float lo, float hi) {
  auto* v = dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(
      s->GetPlugById(Ctl_Slider::kValuePlug)->getGuiVariable());
  ASSERT_NE(v, nullptr);
  v->getMetaData().minimum = lo;
  v->getMetaData().maximum = hi;
}

}  // namespace

TEST(SliderModule, ButtonsSnapAndTheValueNormalisesWithinItsRange) {
  ShownProject p({0, 0, 100, 100}, [](tw_test::ContainerBuilder& c) {
    CUG* s = c.module(u"Slider", u"S");
    c.parameter(s, 0, u"S", {0.0f});
  });
  auto* slider = dynamic_cast<Ctl_Slider*>(p.module(u"S"));
  ASSERT_NE(slider, nullptr) << "the document class of \"Slider\"";
  // For the button appearances the reported value is already snapped: 5.0 is halfway between 0 and
  // 10 and goes to 10, while 4.9 goes to 0. The others report the value even outside the range,
  // and only the normalised one is limited: 12 reports 12 but gives 1. With lo equal to hi there
  // is nothing to divide by, so the result is 0.
  struct Case {
    const char16_t* appearance;
    float lo, hi, v;
    double reported;
    float normalised;
  } cases[] = {
      {u"4", 0, 10, 5.0f, 10.0, 1.0f},   // halfway: a button reports hi
      {u"4", 0, 10, 4.9f, 0.0, 0.0f},    // nearer lo
      {u"9", 0, 10, 7.0f, 10.0, 1.0f},   // a latching small button
      {u"7", 0, 10, 4.5f, 4.5, 0.45f},   // a small knob reports the value itself
      {u"1", 0, 10, -3.0f, -3.0, 0.0f},  // below lo
      {u"1", 0, 10, 12.0f, 12.0, 1.0f},  // above hi
      {u"1", 2, 2, 2.0f, 2.0, 0.0f},     // an empty range sits at its start
      {u"4", 5, 5, 7.0f, 5.0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << text::to_utf8(c.appearance) << " " << c.v);
    // One slider goes through all the cases, so appearance and range are set again each time
    // before the value is given.
    slider->GetPlugByName(u"Appearance")->setDefault(c.appearance);
    set_range(slider, c.lo, c.hi);
    slider->SetValueDouble(-1, c.v);
    EXPECT_NEAR(slider->GetValueDouble(-1), c.reported, 1e-6);
    EXPECT_NEAR(slider->getNormalised(), c.normalised, 1e-6);
  }
  // The last case left an empty range, in which 0.5 would mean nothing.
  set_range(slider, 0, 10);
  EXPECT_EQ(slider->textOfNormalised(0.5f), u"5.000");
  // A quarter of the range 0 to 10 is 2.5. Only the first three characters are compared, so the
  // number of decimals stays open here.
  slider->setNormalised(0.25f);
  EXPECT_EQ(slider->GetPlugById(Ctl_Slider::kValuePlug)->getValueText().substr(0, 3), u"2.5");
}

TEST(SliderModule, EachAppearanceBuildsItsWidget) {
  struct Case {
    const char16_t* appearance;
    const char16_t* readout;
    const char16_t* image;  // null: no skinned control
    bool latching;
    // The count is the control plus the readout, where there is one: appearance -1 without a
    // readout leaves the group empty, and with it there is one child.
    size_t children;  // in the root group
  } cases[] = {
      {u"-1", u"0", nullptr, false, 0},       {u"-1", u"1", nullptr, false, 1},
      {u"0", u"1", nullptr, false, 2},        {u"1", u"1", u"vslider_med", false, 2},
      {u"2", u"0", u"hslider_med", false, 1}, {u"3", u"1", u"knob_med", false, 2},
      {u"4", u"1", u"button", false, 2},      {u"5", u"1", u"button", true, 2},
      {u"6", u"1", nullptr, false, 2},        {u"7", u"1", u"knob_sm", false, 2},
      {u"8", u"1", u"button_sm", false, 2},   {u"9", u"1", u"button_sm", true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.appearance));
    ShownProject p({0, 0, 160, 160}, [&](tw_test::ContainerBuilder& b) {
      CUG* s = b.module(u"Slider", u"S");
      b.set(s, u"Appearance", c.appearance);
      b.set(s, u"Show Readout", c.readout);
      s->SetPlacement(kPanelView, {10, 10, 60, 60});
      // The parameter's value 2 lies at 0.2 of the range 0 to 10, which is the position the
      // skinned control is expected to show below.
      b.parameter(s, 0, u"S", {2.0f});
    });
    PanelScope scope;
    CGroupStack* root = widget_root(p.view, p.module(u"S"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Children().size(), c.children);
    auto* knob = find<CMyBmpCtrl3>(root);
    // Knobs, skinned sliders and skinned buttons share this one class and differ by their image,
    // so it must be absent exactly where the table has no image.
    EXPECT_EQ(knob != nullptr, c.image != nullptr);
    if (knob) {
      EXPECT_EQ(knob->FilenamePin().getValue(), c.image);
      EXPECT_EQ(knob->toggleMode, c.latching);
      EXPECT_NEAR(knob->AnimationPositionPin().getValue(), 0.2f, 1e-6)
          << "bound to the patch parameter's normalised value";
      EXPECT_EQ(knob->GetTabIndex(), 1);
    }
    EXPECT_EQ(find<CMySliderCtrl>(root) != nullptr, c.appearance == CStringView(u"0"));
    EXPECT_EQ(find<CMyButton>(root) != nullptr, c.appearance == CStringView(u"6"));
    auto* readout = find<CMyEdit>(root);
    EXPECT_EQ(readout != nullptr, c.readout == CStringView(u"1"));
    if (readout) {
      // The first character is enough to choose: "-1" begins with a minus sign, which is not among
      // the digits. Appearance 6 is in the list because it is a button too, though not a skinned
      // one.
      const bool button = CStringView(u"45689").find(c.appearance[0]) != CStringView::npos;
      // The value 2 is nearer to lo, so a button shows 0. It also shows one decimal less than the
      // other appearances.
      EXPECT_EQ(readout->GetWindowText(), button ? u"0.0" : u"2.00")
          << "a button shows its value snapped to lo or hi";
    }
  }
}

// Knobs placed in boxes 60 wide every 84 pixels stand centred in their boxes, whatever their
// titles' widths; a title wider than its box keeps the box's left edge.
TEST(SliderModule, TheWidgetStandsCentredInTheBoxItWasPlacedIn) {
  const char16_t* titles[] = {u"Cut", u"Resonance", u"A rather long title"};
  ShownProject p({0, 0, 300, 120}, [&](tw_test::ContainerBuilder& b) {
    for (int32_t i = 0; i < 3; ++i) {
      CUG* s = b.module(u"Slider", titles[i]);
      b.set(s, u"Appearance", u"3");
      // The boxes begin at x = 16, 100 and 184, and each is 60 wide, so the first two knobs belong
      // at 46 and 130.
      const int32_t x = 16 + 84 * i;
      s->SetPlacement(kPanelView, {x, 20, x + 60, 100});
      b.parameter(s, 0, titles[i], {2.0f});
    }
  });
  PanelScope scope;
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(text::to_utf8(titles[i]));
    CGroupStack* root = widget_root(p.view, p.module(titles[i]));
    ASSERT_NE(root, nullptr);
    auto* knob = find<CMyBmpCtrl3>(root);
    auto* readout = find<CMyEdit>(root);
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(readout, nullptr);
    // The middle is taken in the widget's own coordinates and mapped to the root, since the
    // parents of knob and readout may lie elsewhere. The comparisons allow one pixel because
    // halving a whole width rounds down.
    auto centre_x = [&](CVisualOb* o) {
      ui::Point c{o->GetRect().width() / 2, 0};
      o->MapPointTo(&p.bench.root(), c);
      return c.x;
    };
    const int32_t left = 16 + 84 * i;
    if (i < 2) {
      EXPECT_NEAR(centre_x(knob), left + 30, 1);
      EXPECT_NEAR(centre_x(readout), left + 30, 1);
    } else {
      // For the long title the group's parent is measured, as it also holds the title. It starts
      // at the box's left edge, 184, and grows past the 60 pixels to the right.
      ui::Point origin{0, 0};
      root->GetParent()->MapPointTo(&p.bench.root(), origin);
      EXPECT_EQ(origin.x, left);
      EXPECT_GT(root->GetParent()->GetRect().width(), 60);
    }
  }
}

TEST(SliderModule, TurningTheKnobWritesThePatchParameter) {
  ShownProject p({0, 0, 160, 120}, [](tw_test::ContainerBuilder& c) {
    CUG* s = c.module(u"Slider", u"S");
    c.set(s, u"Appearance", u"3");
    s->SetPlacement(kPanelView, {20, 20, 80, 80});
    c.parameter(s, 0, u"S", {5.0f});
  });
  auto* slider = dynamic_cast<Ctl_Slider*>(p.module(u"S"));
  CMyBmpCtrl3* knob = nullptr;
  ui::Point centre;
  {
    PanelScope scope;
    knob = find<CMyBmpCtrl3>(p.view);
    ASSERT_NE(knob, nullptr);
    // Only the knob and its middle are taken out of the scope; the mouse events follow after it
    // has closed.
    centre = {knob->GetRect().width() / 2, knob->GetRect().height() / 2};
    knob->MapPointTo(&p.bench.root(), centre);
  }
  p.bench.press(centre.x, centre.y);
  // Up is towards smaller y. Dragging up by 20 pixels adds 0.1 to the starting 5 / 10 = 0.5, which
  // gives the 0.6 and the value 6 expected below.
  p.bench.move(centre.x, centre.y - 20);
  p.bench.release(centre.x, centre.y - 20);
  EXPECT_NEAR(knob->AnimationPositionPin().getValue(), 0.6f, 1e-5);
  EXPECT_NEAR(slider->GetValueDouble(-1), 6.0, 1e-4) << "the value plug follows the parameter";
  auto* readout = find<CMyEdit>(p.view);
  ASSERT_NE(readout, nullptr);
  // The readout was not touched, so its text shows that it follows the same parameter as the knob.
  EXPECT_EQ(readout->GetWindowText(), u"6.00");
}

TEST(SliderModule, EveryAppearanceMatchesItsGolden) {
  ShownProject p({0, 0, 600, 300}, [](tw_test::ContainerBuilder& c) {
    for (int a = 0; a <= 9; ++a) {
      const CString title = text::wformat("A%d", a);
      CUG* s = c.module(u"Slider", title);
      c.set(s, u"Appearance", int_to_string(a));
      // Five to a row: number 7 stands at x = 10 + 2 * 118 = 246 and y = 10 + 150 = 160.
      const int32_t x = 10 + (a % 5) * 118, y = 10 + (a / 5) * 150;
      s->SetPlacement(kPanelView, {x, y, x + 60, y + 60});
      // Odd numbers get 7.5 and even ones 2.5, so the picture holds both states of the snapping
      // buttons: 4 and 8 go to lo, 5 and 9 to hi.
      c.parameter(s, 0, title, {a % 2 ? 7.5f : 2.5f});
    }
  });
  EXPECT_TRUE(p.bench.matchesGolden(p.bench.render(), "gui_modules/slider_appearances"));
}
