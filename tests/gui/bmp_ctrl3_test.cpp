// The GUI-pin bitmap controls ("Image2", "ImageJoystick", "ImageTinted") and the feature-bound
// one: positions from "Animation Position", the image swapped by "Filename" with the frame count
// published, the context menu from "Menu Items" and "Menu Selection", presses and "Mouse Down",
// an image that ignores the mouse, the joystick's place, the tint, and their registration.

#include <gtest/gtest.h>

#include <vector>

#include "core/module_registry.h"
#include "gui/bmp_ctrl2.h"
#include "gui/bmp_ctrl3.h"
#include "gui/bmp_ctrl3_joystick.h"
#include "gui/bmp_ctrl3_tinted.h"
#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "platform/ui/keys.h"
#include "tests/gui/bitmap_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

struct Bench {
  Bench() : bench({0, 0, 200, 200}) {
    group = bench.add(new SkinnedGroup(skin.skin()), {0, 0, 200, 200});
  }
  // A control of that image at (x, y) (sized by its image when it opens).
  template <class T = CMyBmpCtrl3>
  T* add(const char16_t* image, int32_t x, int32_t y, ui::Size size = {20, 20}) {
    auto* c = new T;
    // Set before the control joins the group, so that it opens with this image. A null name leaves
    // the pin's default in place, which the joystick test relies on.
    if (image) c->FilenamePin().setValueFromText(image);
    return bench.add(c, {x, y, x + size.cx, y + size.cy}, group);
  }

  // Declared first, so the skin exists before the constructor body hands it to the group, and is
  // destroyed after the bench and its controls.
  TestSkin skin;
  PanelTestBench bench;
  SkinnedGroup* group;
};

// Records every value an output pin's listeners hear.
template <class T>
struct Recorder {
  // Takes the pin off its present source and feeds it from one owned here, so a value the control
  // writes to its own input pin arrives at source and is recorded. The source must be initialized
  // before the pin attaches to it. The delegate keeps this object's address, so a Recorder must
  // stay where it was built.
  explicit Recorder(GuiPinIn<T>& pin) {
    source.initialize(&owner, 0, new GuiPinUpdateDelegate_A<Recorder>(this, &Recorder::heard));
    pin.detach();
    pin.attach(&source);
  }
  void heard() { values.push_back(source.getValue()); }
  HasGuiPins owner;
  GuiPinOut<T> source;
  std::vector<T> values;
};

}  // namespace

// Knobs round to the nearest frame and multiply by the frame height: 63 × 0.5 + 0.5 is 32, so row
// 320. Sliders interpolate over their handle range, the vertical one from its far end: 90 - 0.25 ×
// 80 is 70, while the horizontal one gives 10 + 0.25 × 80, or 30. The bar graph fits 300 × value -
// 1, so 0.5 gives 149.
TEST(Image2, PositionsFromTheAnimationPosition) {
  Bench b;
  struct Case {
    const char16_t* image;
    const char16_t* value;
    int32_t position;
  } cases[] = {
      {u"knob64", u"0.5", 32 * 10},
      {u"knob64", u"1", 63 * 10},
      {u"knob64", u"-3", 0},
      {u"bar5", u"0.5", 149},
      {u"bar5", u"1", 299},
      {u"bar5", u"0", 0},  // -1 rounded as every position here: plus 0.5, truncated
      {u"vslider", u"0.25", 70},
      {u"hslider", u"0.25", 30},
      {u"click2", u"0.7", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << text::to_utf8(c.image) << " at " << text::to_utf8(c.value));
    CMyBmpCtrl3* control = b.add(c.image, 0, 0);
    control->AnimationPositionPin().setValueFromText(c.value);
    EXPECT_EQ(control->GetPosition(), c.position);
  }
}

TEST(Image2, ChangingTheFilenameSwapsTheImageAndPublishesItsFrames) {
  Bench b;
  CMyBmpCtrl3* control = b.add(u"knob64", 30, 40);
  // The control was added at 20 by 20; opening has shrunk it to the 10 by 10 cell.
  EXPECT_EQ(control->GetRect(), (ui::Rect{30, 40, 40, 50}));
  // Attached after the control has opened, so the first count of 64 is not among the recorded
  // values; only the 2 from the swap to "bar5" is expected below.
  Recorder<int> frameCountIn(control->FrameCountIn());
  std::vector<int> published;
  HasGuiPins listenerOwner;
  GuiPinIn<int> listener;
  listener.initialize(&listenerOwner, 0, nullptr);
  listener.attach(&control->FrameCountOut());
  EXPECT_EQ(control->FrameCountOut().getValue(), 64);

  control->AnimationPositionPin().setValueFromText(u"1");
  control->FilenamePin().setValueFromText(u"bar5");
  EXPECT_EQ(control->GetImage()->GetName(), u"bar5");
  EXPECT_EQ(control->GetRect(), (ui::Rect{30, 40, 40, 340}));  // the new cell, same top-left
  // The position is worked out again for the new image from the value still on the pin: 1 was row
  // 630 of the knob and is 299 on the bar.
  EXPECT_EQ(control->GetPosition(), 299);
  EXPECT_EQ(listener.getValue(), 2);
  EXPECT_EQ(frameCountIn.values, std::vector<int>{2});
  // A name the skin lacks: the missing-image picture at 20 by 20, no frames.
  control->FilenamePin().setValueFromText(u"gone");
  EXPECT_FALSE(control->GetImage());
  EXPECT_EQ(control->GetRect(), (ui::Rect{30, 40, 50, 60}));
  EXPECT_EQ(listener.getValue(), 0);
  const ui::PixelBuffer picture = b.bench.render();
  // The samples lie on the last row and the last column of the 20 by 20 rectangle, whose right and
  // bottom edges are exclusive.
  EXPECT_EQ(picture.pixel(30, 59), 0x7D7D7Du);  // the grey frame
  EXPECT_EQ(picture.pixel(49, 45), 0x7D7D7Du);
  listener.detach();
}

TEST(Image2, MenuItemsOfferEntriesAndReportTheChoice) {
  Bench b;
  CMyBmpCtrl3* control = b.add(u"knob64", 10, 10);
  control->MenuItemsPin().setValueFromText(u"a,b,c");
  Recorder<int> selection(control->MenuSelectionPin());
  b.bench.rightClick(15, 15);
  ContextMenuBuilder* builder = get_context_menu_builder();
  std::vector<std::pair<int32_t, CString>> items;
  // Only entries aimed at this control are compared, so entries that other targets add to the same
  // menu do not matter.
  for (const auto& item : builder->items())
    if (item->target == control) items.push_back({item->id, item->text});
  const std::vector<std::pair<int32_t, CString>> expected = {
      {41301, u"a"}, {41302, u"b"}, {41303, u"c"}};
  EXPECT_EQ(items, expected);
  // The argument is a zero-based place in the menu, not an item id: 1 picks "b", whose id is
  // 41302.
  ASSERT_TRUE(b.bench.chooseMenuItem(1));
  // The choice is sent as 1 and the pin then goes back to 0, so choosing the same entry again is
  // once more a change that listeners can hear.
  EXPECT_EQ(selection.values, (std::vector<int>{1, 0}));
  // The first entry is reported too, though the pin held 0 already.
  selection.values.clear();
  b.bench.rightClick(15, 15);
  ASSERT_TRUE(b.bench.chooseMenuItem(0));
  EXPECT_EQ(selection.values, std::vector<int>{0});
}

TEST(Image2, PressesDragAndMouseDown) {
  Bench b;
  CMyBmpCtrl3* button = b.add(u"click2", 10, 10);
  // Hears the control's own writes to its "Mouse Down" input; the output pin is checked separately
  // below.
  Recorder<bool> down(button->MouseDownIn());
  std::vector<bool> out;
  b.bench.press(15, 15);
  EXPECT_TRUE(button->MouseDownOut().getValue());
  EXPECT_FLOAT_EQ(button->GetValue(), 1.0f);
  b.bench.release(15, 15);
  EXPECT_FALSE(button->MouseDownOut().getValue());
  EXPECT_FLOAT_EQ(button->GetValue(), 0.0f);
  EXPECT_EQ(down.values, (std::vector<bool>{true, false}));
  // With toggleMode a release keeps the value; the space bar toggles the focused control.
  button->toggleMode = true;
  // Lets time pass after the previous press, so that the next one is not taken for a double click.
  b.bench.advance(500);
  b.bench.click(15, 15);
  EXPECT_FLOAT_EQ(button->GetValue(), 1.0f);
  // The key goes to whichever control has the focus, which the click just gave to the button; the
  // value goes from 1 back to 0.
  b.bench.key(ui::VK_SPACE);
  EXPECT_FLOAT_EQ(button->GetValue(), 0.0f);

  CMyBmpCtrl3* knob = b.add(u"knob64", 40, 10);
  knob->AnimationPositionPin().setValueFromText(u"0.5");
  b.bench.advance(500);
  b.bench.press(45, 15);
  b.bench.move(45, 5);  // 10 pixels up: 0.05 more
  EXPECT_NEAR(knob->GetValue(), 0.55f, 1e-6);
  EXPECT_NEAR(knob->AnimationPositionPin().getValue(), 0.55f, 1e-6);
  b.bench.release(45, 5);
  // The knob keeps the focus after the release, and one arrow key step is 0.01: 0.55 becomes 0.54.
  b.bench.key(ui::VK_DOWN);
  EXPECT_NEAR(knob->GetValue(), 0.54f, 1e-6);
}

TEST(Image2, AnImageThatIgnoresTheMouseLetsPressesThrough) {
  Bench b;
  auto* below = b.bench.add(new Box, {10, 10, 60, 60}, b.group);
  CMyBmpCtrl3* still = b.add(u"still", 10, 10);
  {
    PanelScope scope;
    // Puts the still image above the box where the two overlap. Were it underneath, the box would
    // get the press anyway and the test would prove nothing.
    b.group->RaiseChild(still);
  }
  EXPECT_TRUE(still->TestFlag(VO_NO_HIT));
  b.bench.press(15, 15);
  b.bench.release(15, 15);
  EXPECT_EQ(below->presses.size(), 1u);
  EXPECT_FALSE(still->MouseDownOut().getValue());
  // A bar graph is the same; a knob that answers the mouse is not.
  EXPECT_TRUE(b.add(u"bar5", 100, 10)->TestFlag(VO_NO_HIT));
  EXPECT_FALSE(b.add(u"knob64", 130, 10)->TestFlag(VO_NO_HIT));
}

TEST(Image2, HitsOnlyWhereThePictureShows) {
  Bench b;
  // A knob whose frame 0 is clear on its left half.
  ImageSpec want{u"half", ANIM_KNOB, MR_VERTICAL, {10, 10}, 2, [](CAnimBitmap& image) {
                   // The tweak runs after the sheet is painted, so it copies those pixels, changes
                   // the copy and hands it back. A top byte of 0xFF makes a pixel clear, whereas
                   // frame_colour leaves that byte 0, which is opaque. Only rows 0 to 9 change, so
                   // frame 1 stays solid.
                   std::vector<uint32_t> pixels(image.ColourPixels().begin(),
                                                image.ColourPixels().end());
                   for (int32_t y = 0; y < 10; ++y)
                     for (int32_t x = 0; x < 5; ++x) pixels[size_t(y * 10 + x)] |= 0xFF000000u;
                   image.SetColourPixels(10, 20, std::move(pixels));
                 }};
  // The image has to be in the skin before a control asks for it by name.
  b.skin.skin()->AddImage(make_test_image(want));
  CMyBmpCtrl3* knob = b.add(u"half", 0, 0);
  // HitTest takes points relative to the control's own corner, and the answer depends on the frame
  // being shown: the same point (2, 5) misses on frame 0 and hits on frame 1.
  EXPECT_FALSE(knob->HitTest({2, 5}));
  EXPECT_TRUE(knob->HitTest({7, 5}));
  knob->AnimationPositionPin().setValueFromText(u"1");  // frame 1 is opaque
  EXPECT_TRUE(knob->HitTest({2, 5}));
  // Sliders hit anywhere in their frame; a control without an image anywhere in its rectangle.
  CMyBmpCtrl3* slider = b.add(u"vslider", 50, 0);
  EXPECT_TRUE(slider->HitTest({1, 1}));
  // Row 125 lies inside the 130-row picture, where the handle is stored, but below the 120-row
  // frame.
  EXPECT_FALSE(slider->HitTest({1, 125}));  // outside the frame
  EXPECT_TRUE(b.add(u"none here", 100, 0)->HitTest({19, 19}));
}

TEST(Image2, JoystickPlacesItsImageByPositionXAndY) {
  Bench b;
  auto* stick = b.add<CMyBmpCtrl3Joystick>(nullptr, 20, 20, {40, 30});
  EXPECT_EQ(stick->FilenamePin().getValue(), u"joystick_knob");
  ASSERT_TRUE(stick->GetImage());
  const ui::Size cell = stick->GetImage()->GetCellSize();
  {
    PanelScope scope;
    // The extent is held between one cell and two cells each way, whatever size is asked for.
    EXPECT_EQ(stick->RecalcExtent(500, 500), (ui::Size{2 * cell.cx, 2 * cell.cy}));
    EXPECT_EQ(stick->RecalcExtent(1, 1), cell);
    // At two cells each way the image has exactly one cell of travel, which is what the offsets
    // below count in.
    stick->SetRect({20, 20, 20 + 2 * cell.cx, 20 + 2 * cell.cy});
  }
  // (0, 0) bottom-left, (1, 1) top-right.
  EXPECT_EQ(stick->GetHandleOffset(), (ui::Point{0, cell.cy}));
  stick->PositionXPin().setValueFromText(u"1");
  stick->PositionYPin().setValueFromText(u"1");
  EXPECT_EQ(stick->GetHandleOffset(), (ui::Point{cell.cx, 0}));
  // Dragging right and down moves x up and y down, 0.005 per pixel.
  stick->PositionXPin().setValueFromText(u"0.5");
  stick->PositionYPin().setValueFromText(u"0.5");
  // With both positions at 0.5 the image is offset by half a cell, so its centre is the centre of
  // the rectangle and the press lands on it.
  const ui::Point centre{20 + cell.cx, 20 + cell.cy};
  b.bench.press(centre.x, centre.y);
  b.bench.move(centre.x + 10, centre.y + 20);
  b.bench.release(centre.x + 10, centre.y + 20);
  EXPECT_NEAR(stick->GetX(), 0.55f, 1e-6);
  EXPECT_NEAR(stick->GetY(), 0.4f, 1e-6);
  EXPECT_NEAR(stick->PositionXPin().getValue(), 0.55f, 1e-6);
}

// The tint has red in its low byte, while picture pixels keep red in bits 16 to 23 as frame_colour
// does. That is why the rendered pixel is compared through ui::pixel_of and GetTint is compared
// directly.
TEST(Image2, TintFromHueSaturationAndBrightness) {
  struct Case {
    float h, s, v;
    uint32_t colour;
  } cases[] = {
      {0, 1, 1, 0x0000FF},  // red
      {1.0f / 3, 1, 1, 0x00FF00}, {2.0f / 3, 1, 1, 0xFF0000},
      {1, 1, 1, 0x0000FF},     // hue 1 is red again
      {0, 0, 0.5f, 0xBABABA},  // grey: 0.5^(1/2.2) × 255 = 186.0
      {0, 0, 1, 0xFFFFFF},        {0.5f, 1, 0, 0x000000},
      {-2, 7, 3, 0x0000FF},  // each held to 0..1
  };
  for (const Case& c : cases)
    EXPECT_EQ(tint_colour(c.h, c.s, c.v), c.colour) << c.h << " " << c.s << " " << c.v;

  Bench b;
  // Every byte of this map is 255, so the tint shows undiluted wherever the 16 by 16 frame is
  // drawn, including at (15, 15).
  auto* tinted = b.add<CMyBmpCtrl3Tinted>(u"knob_grey", 10, 10);
  ASSERT_TRUE(tinted->GetImage());
  EXPECT_EQ(tinted->GetImage()->GetKind(), IMAGE_GREY_MAP);
  EXPECT_EQ(tinted->GetTint(), 0x0000FFu);  // hue 0, saturation 1, brightness 1 by default
  tinted->HueIn().setValueFromText(u"0");
  tinted->SaturationIn().setValueFromText(u"0");
  tinted->BrightnessIn().setValueFromText(u"0.5");
  EXPECT_EQ(tinted->GetTint(), 0xBABABAu);
  tinted->SaturationIn().setValueFromText(u"1");
  tinted->BrightnessIn().setValueFromText(u"1");
  EXPECT_EQ(tinted->GetTint(), 0x0000FFu);
  EXPECT_EQ(b.bench.render().pixel(15, 15), ui::pixel_of(0x0000FF));
}

TEST(Image2, FeatureBoundVariantFollowsItsFeatures) {
  Bench b;
  auto* control = new CMyBmpCtrl2;
  variable<float, MetaData_none> position;
  variable<CString, MetaData_filename> name;
  // The name is in place before the control attaches and opens, so the first image it loads is
  // already "knob64" and the frame count reads 64.
  name.setValueQuiet(u"knob64");
  control->AnimationPosition().attach(&position);
  control->Filename().attach(&name);
  b.bench.add(control, {10, 10, 30, 30}, b.group);
  EXPECT_EQ(control->FrameCount().getValue(), 64);
  position.setValue(0.5f);
  EXPECT_EQ(control->GetPosition(), 320);
  // Dragging writes the feature, which tells the control back.
  b.bench.press(15, 15);
  b.bench.move(15, 5);
  b.bench.release(15, 5);
  // The drag of 10 pixels up adds 10 × 0.005 to the 0.5 set above, and the result is read from the
  // feature rather than from the control.
  EXPECT_NEAR(position.getValue(), 0.55f, 1e-6);
  EXPECT_FALSE(control->MouseDown().getValue());
  name.setValue(u"bar5");
  EXPECT_EQ(control->FrameCount().getValue(), 2);
  EXPECT_EQ(control->GetRect(), (ui::Rect{10, 10, 20, 310}));
  FeatureInfo info;
  ASSERT_TRUE(control->getFeatureInfo(1, info));
  EXPECT_EQ(info.name, u"Filename");
  EXPECT_EQ(info.metadata, u"bmp");
  EXPECT_FALSE(control->getFeatureInfo(4, info));
}

TEST(Image2, RegisteredPinsAndFactories) {
  ModuleRegistry& registry = ModuleRegistry::instance();
  struct Case {
    const char16_t* id;
    int32_t pins;
    const char16_t* filename;
  } cases[] = {{u"Image2", 9, u"knob_sm"},
               {u"ImageJoystick", 11, u"joystick_knob"},
               {u"ImageTinted", 15, u"knob_sm"}};
  // Pins 0 to 8 are common to all three types, which is why the file name is looked up at 1 and
  // "Mouse Down" at 5 each time; the joystick and the tinted type add their own pins from 9 on.
  for (const Case& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.id));
    Module_Info* type = registry.find(c.id);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetFlags() & 0x180u, 0x180u);
    int32_t n = 0;
    while (type->GetGuiPlugAt(n)) ++n;
    EXPECT_EQ(n, c.pins);
    EXPECT_EQ(type->GetGuiPlugAt(1)->getDefault(), c.filename);
    EXPECT_EQ(type->GetGuiPlugAt(5)->getName(), u"Mouse Down");
    // The direction is checked as well because the name is not unique: pin 6 is the input called
    // "Mouse Down".
    EXPECT_EQ(type->GetGuiPlugAt(5)->getDirection(), DR_OUT);
    // The factory's object belongs to the caller, here the unique_ptr, since it never joins a
    // panel. The cast shows that the joystick and tinted controls are CMyBmpCtrl3 objects too.
    std::unique_ptr<CVisualOb> object(type->CreateGuiObject());
    EXPECT_NE(dynamic_cast<CMyBmpCtrl3*>(object.get()), nullptr);
  }
  Module_Info* tinted = registry.find(u"ImageTinted");
  EXPECT_EQ(tinted->GetGuiPlugAt(13)->getName(), u"Saturation");
  EXPECT_EQ(tinted->GetGuiPlugAt(13)->getDefault(), u"1");
  EXPECT_EQ(tinted->GetGuiPlugAt(9)->getDirection(), DR_OUT);
  Module_Info* joystick = registry.find(u"ImageJoystick");
  EXPECT_EQ(joystick->GetGuiPlugAt(10)->getName(), u"Position Y");
}
