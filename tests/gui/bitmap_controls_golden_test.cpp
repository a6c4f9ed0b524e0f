// A panel of every skinned control kind at fixed values, drawn headless with the default skin
// and compared with its golden picture: knobs, sliders, a bar graph, a button and an LED of the
// mapper-bound control; the feature-bound knob; "Image2" knobs, a rotary switch, a slider and a
// bar graph; an image the skin lacks; tinted knobs; a joystick; a titled group box round a row
// of them; and the load meter.

#include <gtest/gtest.h>

#include "gui/bmp_ctrl.h"
#include "gui/bmp_ctrl2.h"
#include "gui/bmp_ctrl3.h"
#include "gui/bmp_ctrl3_joystick.h"
#include "gui/bmp_ctrl3_tinted.h"
#include "gui/cpu_load_wnd.h"
#include "gui/panel_box.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"
#include "tests/gui/bitmap_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

// The panel's dark ground.
class DarkPanel : public SkinnedGroup {
 public:
  using SkinnedGroup::SkinnedGroup;
  void OnDraw(ui::DeviceContext& dc) override {
    dc.fillSolidRect(GetLocalRect(), ui::rgb(52, 56, 62));
  }
};

}  // namespace

TEST(BitmapControlsGolden, EveryKindAtFixedValues) {
  TestSkin skin;
  PanelTestBench bench({0, 0, 420, 250});
  auto* panel = bench.add(new DarkPanel(skin.skin()), {0, 0, 420, 250});
  auto place = [&](CVisualOb* c, int32_t x, int32_t y, int32_t w = 20, int32_t h = 20) {
    return bench.add(c, {x, y, x + w, y + h}, panel);
  };
  // The mapper-bound control (no mapper: it shows its own value).
  auto mapperless = [&](const char16_t* image, float percent, int32_t x, int32_t y) {
    auto* c = new CMyBmpCtrl(image, nullptr);
    place(c, x, y, 1, 1);
    PanelScope scope;
    c->SetRect({x, y, x + c->GetPreferredSize().cx, y + c->GetPreferredSize().cy});
    c->SetValuePercent(percent);
    return c;
  };
  mapperless(u"knob_med", 30, 10, 10);
  mapperless(u"vslider_med", 75, 60, 10);
  mapperless(u"hslider_med", 40, 90, 10);
  mapperless(u"bar_graph1", 70, 210, 10);
  mapperless(u"button_sm", 100, 90, 40);
  mapperless(u"led", 100, 120, 40);

  // The feature-bound knob at 0.6.
  auto* featureKnob = new CMyBmpCtrl2;
  variable<float, MetaData_none> position;
  variable<CString, MetaData_filename> name;
  position.setValueQuiet(0.6f);
  name.setValueQuiet(u"knob_sm");
  featureKnob->AnimationPosition().attach(&position);
  featureKnob->Filename().attach(&name);
  place(featureKnob, 150, 40);

  // "Image2": knobs, a rotary switch, a slider, a bar graph and a missing image.
  auto image2 = [&](const char16_t* image, const char16_t* value, int32_t x, int32_t y) {
    auto* c = new CMyBmpCtrl3;
    c->FilenamePin().setValueFromText(image);
    c->AnimationPositionPin().setValueFromText(value);
    return place(c, x, y);
  };
  // A group box round the row of "Image2" controls.
  auto* box = new CPanelBoxWnd;
  box->TextPin().setValueFromText(u"Image2");
  place(box, 10, 120, 100, 60);
  image2(u"knob_sm", u"0.25", 20, 145);
  image2(u"knob_med", u"1", 50, 140);
  image2(u"switch_rotary", u"0.25", 120, 140);
  image2(u"vslider_med", u"0.5", 270, 10);
  image2(u"bar_graph1", u"0.4", 240, 10);
  image2(u"no_such_image", u"0", 160, 145);

  // Tinted knobs: blue, orange and a half-bright grey.
  auto tinted = [&](const char16_t* h, const char16_t* s, const char16_t* v, int32_t x) {
    auto* c = new CMyBmpCtrl3Tinted;
    c->HueIn().setValueFromText(h);
    c->SaturationIn().setValueFromText(s);
    c->BrightnessIn().setValueFromText(v);
    c->AnimationPositionPin().setValueFromText(u"0.7");
    return place(c, x, 200);
  };
  tinted(u"0.6", u"0.8", u"1", 20);
  tinted(u"0.08", u"1", u"1", 50);
  tinted(u"0", u"0", u"0.5", 80);

  // A joystick right of the middle and low, in a frame twice its knob.
  auto* stick = new CMyBmpCtrl3Joystick;
  stick->PositionXPin().setValueFromText(u"0.75");
  stick->PositionYPin().setValueFromText(u"0.25");
  place(stick, 290, 120);
  {
    PanelScope scope;
    stick->SetRect({290, 120, 330, 160});
  }
  // The load meter as a child window of the panel's window.
  CMyCpuLoadWnd meter(bench.display(), &bench.window(), {300, 200, 410, 220});
  meter.SetLoad(50.7f);

  EXPECT_TRUE(bench.matchesGolden(bench.render(), "gui/bitmap_controls"));
}
