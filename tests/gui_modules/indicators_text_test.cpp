// The display modules ("LED Indicator", "Peak Meter", "Volt Meter"), the text entry and the
// legacy control classes as stored projects hold them: each loads as its document class; the
// meters show their value (the peak meter's plug in percent), the text entry offers a browse
// button only when it feeds a file name, and a text set again sends nothing.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/metadata.h"
#include "gui/bmp_ctrl3.h"
#include "gui/browse_button.h"
#include "gui/group.h"
#include "gui/my_edit.h"
#include "gui/text_label.h"
#include "gui_modules/cswitch.h"
#include "gui_modules/ctl_led.h"
#include "gui_modules/ctl_peak_meter.h"
#include "gui_modules/ctl_push_button.h"
#include "gui_modules/ctl_text.h"
#include "gui_modules/ctl_volt_meter.h"
#include "tests/gui_modules/control_module_fixtures.h"

using namespace ctltest;

namespace {

// Writes through the GUI variable of plug 6, which must be a ranged float. If the cast fails, the
// assertion leaves only this helper: the calling test is marked failed but carries on with the
// meter's old value.
void set_meter(CUG* m, float v) {
  auto* var = dynamic_cast<variable_base<float, MetaData_ranged<float>>*>(
      m->GetPlugById(6)->getGuiVariable());
  ASSERT_NE(var, nullptr);
  var->setValue(v);
}

// Counts changes after the watch begins: the first call, made by watching itself, takes the count
// from -1 to 0, so one real change reads as 1.
class Counter : public ParamWatcher {
 public:
  int changes = -1;  // watching shows the value once
  void onValueChanged() override { ++changes; }
};

// The names given here (Led, Peak, Volts) are the keys by which the tests look the modules up
// again, so a renamed module must be renamed there too.
ShownProject meters() {
  return ShownProject({0, 0, 300, 200}, [](tw_test::ContainerBuilder& c) {
    c.module(u"LED Indicator", u"Led")->SetPlacement(kPanelView, {10, 10, 60, 60});
    c.module(u"Peak Meter", u"Peak")->SetPlacement(kPanelView, {90, 10, 140, 60});
    c.module(u"Volt Meter", u"Volts")->SetPlacement(kPanelView, {190, 10, 270, 60});
  });
}

}  // namespace

TEST(IndicatorModules, StoredMetersLoadAndShowTheirValue) {
  ShownProject p = meters();
  auto* led = dynamic_cast<Ctl_LED*>(p.module(u"Led"));
  auto* peak = dynamic_cast<Ctl_PeakMeter*>(p.module(u"Peak"));
  auto* volts = dynamic_cast<Ctl_VoltMeter*>(p.module(u"Volts"));
  ASSERT_TRUE(led && peak && volts) << "each loads as its document class";
  EXPECT_EQ(led->GetProgramCount(), 1);

  set_meter(peak, 50.0f);
  // Only the peak meter scales what it reports: 50 on the plug reads back as 50 / 100 = 0.5, while
  // the LED below returns its 7 unchanged.
  EXPECT_DOUBLE_EQ(peak->GetValueDouble(-1), 0.5) << "the plug holds percent";
  set_meter(led, 7.0f);
  EXPECT_DOUBLE_EQ(led->GetValueDouble(-1), 7.0);
  set_meter(volts, 2.5f);
  EXPECT_EQ(volts->getValueText(), u"2.50");

  PanelScope scope;
  std::vector<CMyBmpCtrl3*> images;
  find_all(p.view, images);
  // Two images for three modules: the volt meter shows its value in a text label instead.
  ASSERT_EQ(images.size(), 2u);
  std::vector<CString> names;
  for (CMyBmpCtrl3* i : images) {
    names.push_back(i->FilenamePin().getValue());
    EXPECT_TRUE(i->TestFlag(VO_READ_ONLY));
  }
  // Sorted so that the check doesn't depend on the order in which the view's objects are found.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<CString>{u"bar_graph1", u"led"}));
  std::vector<CMyTextLabel*> labels;
  find_all(p.view, labels);
  // A label counts only if its text and its background colour 0 both match, so the right text on
  // another background isn't enough.
  auto shows = [&](CStringView text) {
    for (CMyTextLabel* l : labels)
      if (l->GetText() == text && l->GetBackgroundColour() == 0) return true;
    return false;
  };
  EXPECT_TRUE(shows(u"2.50")) << "the volt meter's label follows its value";
}

TEST(IndicatorModules, TheMetersMatchTheirGolden) {
  // All three values are set before the render, since the picture is compared in the state the
  // meters have at that moment.
  ShownProject p = meters();
  set_meter(p.module(u"Led"), 10.0f);
  set_meter(p.module(u"Peak"), 6.0f);  // the parameter runs 0 to 10
  set_meter(p.module(u"Volts"), 3.25f);
  EXPECT_TRUE(p.bench.matchesGolden(p.bench.render(), "gui_modules/meters"));
}

TEST(TextEntryModule, ABrowseButtonOnlyWhenItFeedsAFileName) {
  // A null target leaves the text output unconnected. The "OS Command" case shows that a
  // connection alone brings no button: the pin it feeds has to take a file name.
  struct Case {
    const char16_t* to;
    const char16_t* pin;
    bool browse;
  } cases[] = {
      {u"Wave Player", u"File Name", true},
      {u"OS Command", u"Command", false},
      {nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to ? text::to_utf8(c.to) : "nothing");
    ShownProject p({0, 0, 240, 80}, [&](tw_test::ContainerBuilder& b) {
      CUG* t = b.module(u"Text Entry", u"Text");
      t->SetPlacement(kPanelView, {10, 10, 150, 40});
      // The target gets no placement on the panel, so the edit box and button looked for below
      // come from the text entry.
      if (c.to) b.connect(t, u"Text Out", b.module(c.to), c.pin);
    });
    auto* text = dynamic_cast<Ctl_Text*>(p.module(u"Text"));
    ASSERT_NE(text, nullptr);
    // The module's own answer is checked first, then the view built from it, so a failure shows
    // which of the two is wrong.
    EXPECT_EQ(text->feedsFilename(), c.browse);
    PanelScope scope;
    auto* edit = find<CMyEdit>(p.view);
    auto* browse = find<CMyBrowseButton2>(p.view);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(browse != nullptr, c.browse);
    if (browse) {
      // Touching edges pass; only an overlap, or a button on the left, fails.
      EXPECT_GE(browse->GetRect().left, edit->GetRect().right) << "right of the edit box";
      EXPECT_EQ(browse->GetParent(), edit->GetParent());
    }
  }
}

TEST(TextEntryModule, TheTextReachesItsValueOnceAndTheSameTextSendsNothing) {
  ShownProject p({0, 0, 200, 60}, [](tw_test::ContainerBuilder& b) {
    b.module(u"Text Entry", u"Text")->SetPlacement(kPanelView, {10, 10, 150, 40});
  });
  auto* text = dynamic_cast<Ctl_Text*>(p.module(u"Text"));
  ASSERT_NE(text, nullptr);
  // The starting text differs from the one set below, so the first SetText is a real change.
  EXPECT_EQ(text->GetText(), u"xxx");
  // Declared after the project, so it is destroyed before the module it watches.
  Counter counter;
  counter.watch(text);
  text->SetText(u"hello.wav");
  EXPECT_EQ(text->getValueText(), u"hello.wav");
  EXPECT_EQ(counter.changes, 1);
  text->SetText(u"hello.wav");
  EXPECT_EQ(counter.changes, 1) << "the stored text again sends nothing";
  auto* edit = find<CMyEdit>(p.view);
  ASSERT_NE(edit, nullptr);
  // Nothing is typed here: the edit box has to pick up the text from the module.
  EXPECT_EQ(edit->GetWindowText(), u"hello.wav");
}

TEST(LegacyControls, StoredProjectsHoldingThemLoad) {
  ShownProject p({0, 0, 100, 60}, [](tw_test::ContainerBuilder& c) {
    // These classes are given by their create functions, and the casts below prove that the
    // modules loaded are of those classes.
    c.moduleOfClass(u"Button", &create_Ctl_PushButton, u"Push")
        ->SetPlacement(kPanelView, {1, 2, 3, 4});
    // Without a placement, the switch is only checked for loading as its class.
    c.moduleOfClass(u"Switch_obs", &create_CSwitch, u"Switch");
  });
  auto* push = dynamic_cast<Ctl_PushButton*>(p.module(u"Push"));
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(push->GetPanelRect(), (DocRect{1, 2, 3, 4}));
  EXPECT_EQ(push->GetValueCount(), 128);
  EXPECT_NE(dynamic_cast<CSwitch*>(p.module(u"Switch")), nullptr);
}
