// The mapper-bound bitmap control and its enumeration mapper: the frame, handle or lit length
// shown for a value (and for an enumeration on a rotary switch), what the mouse and keys do for
// each mouse response, what is drawn, and the mapper's direct, stepping and radio modes over a
// parameter, including one that goes away.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/conversion.h"
#include "core/generic_parameter.h"
#include "gui/bmp_ctrl.h"
#include "gui/control_mapper.h"
#include "gui/panel_lock.h"
#include "platform/ui/keys.h"
#include "tests/gui/bitmap_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

// An enumeration parameter: its value text and list, the normalised values it was given, and a
// hook that runs while its change notification is out.
class EnumParameter : public generic_parameter {
 public:
  explicit EnumParameter(CString list, CString value = u"0")
      : list_(std::move(list)), value_(std::move(value)) {}
  ~EnumParameter() override { notifyDestroying(); }

  void setNormalised(float x) override {
    normalised.push_back(x);
    generic_parameter::setNormalised(x);
  }
  CString getValueText() override { return value_; }
  void setValueText(const CString& text) override {
    value_ = text;
    ++writes;
    notifySet();
    if (duringChange) duringChange();
  }
  CString getEnumList() override { return list_; }
  int32_t getDatatype() override { return DT_ENUM; }
  CString getHint() override { return u"Mode"; }
  CString getUnitText() override { return {}; }
  bool followsPrograms() override { return true; }
  bool isModuleParameter() override { return false; }
  bool isWritable() override { return true; }
  CString getName() override { return u"Mode"; }
  void setName(const CString&) override {}
  CString getExtraText() override { return {}; }
  bool isFilename() override { return false; }

  std::vector<float> normalised;
  int32_t writes = 0;
  std::function<void()> duringChange;

 private:
  CString list_;
  CString value_;
};

struct Bench {
  Bench() : bench({0, 0, 200, 200}) {
    group = bench.add(new SkinnedGroup(skin.skin()), {0, 0, 200, 200});
  }
  // A control of that image at (x, y), opened.
  CMyBmpCtrl* control(const char16_t* image, int32_t x, int32_t y,
                      control_mapper_bmc* mapper = nullptr) {
    auto* c = new CMyBmpCtrl(image, mapper);
    PanelScope scope;
    const ui::Size size = [&] {
      group->AddOwnedChild(c);
      return c->GetPreferredSize();
    }();
    c->SetRect({x, y, x + size.cx, y + size.cy});
    c->Open();
    return c;
  }

  TestSkin skin;
  PanelTestBench bench;
  SkinnedGroup* group;
};

}  // namespace

TEST(BitmapControl, PositionsForValues) {
  Bench b;
  struct Case {
    const char16_t* image;
    float value;
    int32_t position;
  } cases[] = {
      {u"knob64", 50, 32 * 10}, {u"knob64", 100, 63 * 10}, {u"knob64", -5, 0},
      {u"knob64", 0.4f, 0},     {u"knob64", 0.6f, 1 * 10},  // 1 of 100 is frame (63 + 50) / 100
      {u"bar5", 0, -1},         {u"bar5", 100, 299},       {u"bar5", 50, 149},
      {u"vslider", 0, 90},      {u"vslider", 100, 10},     {u"vslider", 50, 50},
      {u"hslider", 0, 10},      {u"hslider", 100, 90},     {u"click2", 100, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << text::to_utf8(c.image) << " at " << c.value);
    CMyBmpCtrl* control = b.control(c.image, 0, 0);
    control->SetNormalizedValue(c.value * 0.01f);
    EXPECT_EQ(control->GetPosition(), c.position);
  }
}

TEST(BitmapControl, RotationMappingShowsEnumerationItemsAroundTheStrip) {
  Bench b;
  EnumParameter p(u"A,B,C,D");
  auto* mapper = new control_mapper_bmc_enum(&p, control_mapper_bmc_enum::kDirect, {});
  CMyBmpCtrl* control = b.control(u"rotary4", 0, 0, mapper);
  control->enumItemCount = 4;
  control->rotationScale = 1.0f;
  control->rotationOffset = 0.0f;
  // The items at 0, 1/3, 2/3 and 1 show frames 0, 21 (about L / 3), 43 (about 2L / 3) and,
  // the strip's last step wrapping round, 0 again.
  const int32_t frames[] = {0, 21, 43, 0};
  for (int32_t item = 0; item < 4; ++item) {
    p.setValueText(int_to_string(item));
    EXPECT_EQ(control->GetPosition(), frames[item] * 10) << item;
  }
  // An offset turns the whole strip (a quarter turn here: item 0 at frame 16).
  control->rotationOffset = 0.25f;
  p.setValueText(u"0");
  control->Refresh();
  EXPECT_EQ(control->GetPosition(), 16 * 10);
}

TEST(BitmapControl, DrawsTheFrameHandleOrLitLength) {
  Bench b;
  CMyBmpCtrl* knob = b.control(u"knob64", 10, 10);
  knob->SetNormalizedValue(0.5f);
  CMyBmpCtrl* bar = b.control(u"bar5", 30, 10);
  bar->SetNormalizedValue(0.5f);  // 149 rows lit
  CMyBmpCtrl* slider = b.control(u"vslider", 50, 10);
  slider->SetNormalizedValue(0.25f);  // the handle at 70
  const ui::PixelBuffer picture = b.bench.render();
  EXPECT_EQ(picture.pixel(15, 15), frame_colour(32));
  // Bar graph: the top 151 rows from frame 1, the bottom 149 from frame 0.
  EXPECT_EQ(picture.pixel(35, 10 + 150), frame_colour(1));
  EXPECT_EQ(picture.pixel(35, 10 + 151), frame_colour(0));
  // Slider: the track, and its handle picture (the colour of frame 1) 10 rows from 70 down.
  EXPECT_EQ(picture.pixel(55, 10 + 69), frame_colour(0));
  EXPECT_EQ(picture.pixel(55, 10 + 70), frame_colour(1));
  EXPECT_EQ(picture.pixel(55, 10 + 79), frame_colour(1));
  EXPECT_EQ(picture.pixel(55, 10 + 80), frame_colour(0));
}

TEST(BitmapControl, ClickImagesPressAndReleaseOrToggle) {
  Bench b;
  CMyBmpCtrl* button = b.control(u"click2", 10, 10);
  b.bench.press(15, 15);
  EXPECT_FLOAT_EQ(button->GetValue(), 100.0f);
  EXPECT_EQ(button->GetPosition(), 10);
  b.bench.release(15, 15);
  EXPECT_FLOAT_EQ(button->GetValue(), 0.0f);

  CMyBmpCtrl* toggle = b.control(u"click2", 40, 10);
  toggle->toggleMode = true;
  const float expected[] = {100.0f, 0.0f, 100.0f};
  for (float value : expected) {
    b.bench.advance(500);  // not a double click
    b.bench.click(45, 15);
    EXPECT_FLOAT_EQ(toggle->GetValue(), value);
  }
  // The space bar does the same on the focused control.
  b.bench.key(ui::VK_SPACE);
  EXPECT_FLOAT_EQ(toggle->GetValue(), 0.0f);
}

TEST(BitmapControl, DraggingAndKeys) {
  Bench b;
  CMyBmpCtrl* knob = b.control(u"knob64", 10, 10);
  knob->SetNormalizedValue(0.5f);
  b.bench.press(15, 15);
  b.bench.move(15, 5);  // 10 pixels up: 5 percent more
  EXPECT_FLOAT_EQ(knob->GetValue(), 55.0f);
  b.bench.screen().keyDown(ui::VK_CONTROL);
  b.bench.move(15, -5);  // with Ctrl 10 pixels make 1 percent
  EXPECT_FLOAT_EQ(knob->GetValue(), 56.0f);
  b.bench.screen().keyUp(ui::VK_CONTROL);
  b.bench.move(15, 200);  // held to 0
  EXPECT_FLOAT_EQ(knob->GetValue(), 0.0f);
  b.bench.release(15, 200);
  b.bench.move(15, 100);  // released: nothing
  EXPECT_FLOAT_EQ(knob->GetValue(), 0.0f);

  // The arrow keys step the focused knob by one.
  const std::pair<int32_t, float> keys[] = {
      {ui::VK_UP, 1}, {ui::VK_RIGHT, 2}, {ui::VK_DOWN, 1}, {ui::VK_LEFT, 0}, {ui::VK_LEFT, 0}};
  for (const auto& [key, value] : keys) {
    b.bench.key(key);
    EXPECT_FLOAT_EQ(knob->GetValue(), value) << key;
  }

  // A step image ignores them, and steps one frame per press (100 / 3 per frame, wrapping).
  CMyBmpCtrl* step = b.control(u"step4", 40, 10);
  const float steps[] = {33, 66, 100, 0};
  for (float value : steps) {
    b.bench.advance(500);
    b.bench.click(45, 15);
    EXPECT_FLOAT_EQ(step->GetValue(), value);
  }
  b.bench.key(ui::VK_UP);
  EXPECT_FLOAT_EQ(step->GetValue(), 0.0f);
}

TEST(BitmapControl, BarGraphsAndStillImagesNeverTakeTheMouse) {
  Bench b;
  CMyBmpCtrl* bar = b.control(u"bar5", 10, 10);
  CMyBmpCtrl* still = b.control(u"still", 40, 10);
  EXPECT_FALSE(bar->WantsMouse());
  EXPECT_FALSE(still->WantsMouse());
  bar->SetNormalizedValue(0.5f);
  b.bench.press(15, 100);
  b.bench.move(15, 50);
  b.bench.release(15, 50);
  EXPECT_FLOAT_EQ(bar->GetValue(), 50.0f);
  EXPECT_EQ(CVisualOb::GetMouseCaptor(), nullptr);
  // Without its image a control stays closed: nothing drawn, no input.
  CMyBmpCtrl* missing = b.control(u"no such image", 100, 10);
  EXPECT_FALSE(missing->TestFlag(VO_OPEN));
  EXPECT_EQ(missing->GetPreferredSize(), (ui::Size{20, 20}));
}

TEST(BitmapControl, ReadOnlyControlsPassPressesOn) {
  Bench b;
  CMyBmpCtrl* knob = b.control(u"click2", 10, 10);
  knob->SetFlag(VO_READ_ONLY, true);
  b.bench.click(15, 15);
  EXPECT_FLOAT_EQ(knob->GetValue(), 0.0f);
  EXPECT_EQ(b.group->clicked.size(), 1u);
  // Nor do keys change it, though it has the focus.
  EXPECT_EQ(CVisualOb::GetFocusObject(), knob);
  b.bench.key(ui::VK_SPACE);
  EXPECT_FLOAT_EQ(knob->GetValue(), 0.0f);
}

// ---- the enumeration mapper ----

TEST(ControlMapper, SteppingButtonsWrapRoundTheList) {
  Bench b;
  struct Case {
    int32_t mode;
    const char16_t* from;
    const char16_t* to;
  } cases[] = {
      {control_mapper_bmc_enum::kStepForward, u"2", u"0"},  // Auto goes to Off
      {control_mapper_bmc_enum::kStepForward, u"0", u"1"},
      {0, u"0", u"2"},  // back: Off goes to Auto
      {-1, u"2", u"1"},
      {control_mapper_bmc_enum::kStepForward, u"7", u"0"},  // not in the list: the first
      {0, u"7", u"2"},                                      // ... or the last
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " from " << text::to_utf8(c.from));
    EnumParameter p(u"Off=0,On=1,Auto=2", c.from);
    CMyBmpCtrl* button = b.control(u"click2", 10, 10, new control_mapper_bmc_enum(&p, c.mode, {}));
    b.bench.advance(500);
    b.bench.press(15, 15);
    EXPECT_EQ(p.getValueText(), c.to);
    EXPECT_EQ(button->GetPosition(), 10);  // the button shows its own press
    b.bench.release(15, 15);
    EXPECT_EQ(button->GetPosition(), 0);
    EXPECT_EQ(p.writes, 1);  // the release selects nothing
    PanelScope scope;
    b.group->DeleteChild(button);
  }
  // An empty list selects nothing.
  EnumParameter empty(u"", u"3");
  b.control(u"click2", 10, 10, new control_mapper_bmc_enum(&empty, 1, {}));
  b.bench.advance(500);
  b.bench.click(15, 15);
  EXPECT_EQ(empty.writes, 0);
}

TEST(ControlMapper, RotarySwitchFollowsTheParameterAndHoldsItsDragPosition) {
  Bench b;
  EnumParameter p(u"A,B,C,D", u"2");
  auto* mapper = new control_mapper_bmc_enum(&p, control_mapper_bmc_enum::kDirect, {});
  CMyBmpCtrl* knob = b.control(u"rotary4", 10, 10, mapper);
  EXPECT_NEAR(knob->GetValue(), 200.0f / 3.0f, 1e-3);
  EXPECT_NEAR(mapper->getValue(), 2.0f / 3.0f, 1e-6);
  // Dragged to 0.5: the parameter is set through its normalised value, and while its change
  // comes back the switch shows exactly 0.5, not the entry the parameter chose.
  float shownDuring = -1;
  p.duringChange = [&] { shownDuring = knob->GetValue(); };
  knob->SetValuePercent(50.0f);
  ASSERT_EQ(p.normalised.size(), 1u);
  EXPECT_FLOAT_EQ(p.normalised[0], 0.5f);
  EXPECT_EQ(p.getValueText(), u"1");
  EXPECT_FLOAT_EQ(shownDuring, 50.0f);
  EXPECT_FLOAT_EQ(knob->GetValue(), 50.0f);
  // Later changes of the parameter show its entry again.
  p.duringChange = nullptr;
  p.setValueText(u"3");
  EXPECT_FLOAT_EQ(knob->GetValue(), 100.0f);
  EXPECT_EQ(knob->GetHint(), u"Mode");
}

TEST(ControlMapper, RadioButtonsSelectTheirFixedEntry) {
  Bench b;
  EnumParameter p(u"Saw=0,Square=1,Sine=2", u"0");
  std::vector<CMyBmpCtrl*> buttons;
  for (int32_t i = 0; i < 3; ++i)
    buttons.push_back(b.control(u"click2", 10 + 20 * i, 10,
                                new control_mapper_bmc_enum(&p, 1, int_to_string(i))));
  EXPECT_EQ(buttons[0]->GetPosition(), 10);
  b.bench.click(35, 15);
  EXPECT_EQ(p.getValueText(), u"1");
  EXPECT_EQ(p.writes, 1);  // the release selects nothing
  // The second shows its "on" frame, the others their "off" frame.
  const int32_t shown[] = {0, 10, 0};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(buttons[i]->GetPosition(), shown[i]) << i;
}

TEST(ControlMapper, AParameterThatGoesLeavesTheMapperAnsweringZero) {
  Bench b;
  auto p = std::make_unique<EnumParameter>(u"Off=0,On=1", u"1");
  auto* direct = new control_mapper_bmc_enum(p.get(), control_mapper_bmc_enum::kDirect, {});
  auto* step = new control_mapper_bmc_enum(p.get(), 1, {});
  CMyBmpCtrl* knob = b.control(u"knob64", 10, 10, direct);
  CMyBmpCtrl* button = b.control(u"click2", 40, 10, step);
  EXPECT_EQ(knob->GetPosition(), 630);
  p.reset();
  EXPECT_EQ(direct->watched(), nullptr);
  EXPECT_FLOAT_EQ(direct->getValue(), 0.0f);
  EXPECT_EQ(direct->getHint(), u"");
  // Presses and drags reach no parameter (the sanitizers watch for the freed one).
  b.bench.press(15, 15);
  b.bench.move(15, 0);
  b.bench.release(15, 0);
  b.bench.advance(500);
  b.bench.click(45, 15);
  EXPECT_EQ(button->GetPosition(), 0);
  EXPECT_EQ(knob->GetPosition(), 630);
}
