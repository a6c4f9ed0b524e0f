// The default skin drawn headless the way the bitmap controls and the group frame draw its images,
// and compared with its golden picture: knob frames 0, 32 and 63, both sliders at two values,
// the LED off and on, the bar graph lit to two heights, a group frame out of the "lines" pieces,
// the small button up and down, and the rotary switch at three angles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "gui/paint_object.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "platform/ui/dc.h"
#include "tests/support/panel_test_bench.h"
#include "tools/twskin/skin_art.h"

namespace {

// The controls' drawing, for a value v from 0 to 1, with the cell's top-left at (x, y).
void draw_knob(const CAnimBitmap& image, double v, int32_t x, int32_t y, ui::DeviceContext& dc) {
  const int32_t frame = int32_t(std::floor(image.lastFrame * v + 0.5));
  image.DrawGamma(dc, x + image.padding.left, y + image.padding.top, image.frameSize.cx,
                  image.frameSize.cy, 0, frame * image.frameSize.cy);
}

void draw_slider(const CAnimBitmap& image, double v, int32_t x, int32_t y, ui::DeviceContext& dc) {
  const auto [a, b] = image.GetHandleRange();
  const bool vertical = image.mouseResponse == MR_VERTICAL;
  const int32_t p = int32_t((vertical ? b - (b - a) * v : a + (b - a) * v) + 0.5);
  x += image.padding.left;
  y += image.padding.top;
  image.DrawLinear(dc, x, y, image.frameSize.cx, image.frameSize.cy, 0, 0);
  const ui::Rect h = image.handleRect;
  if (vertical) {
    image.DrawLinear(dc, x + h.left, y + std::max(p, 0), h.width(), h.height() + std::min(p, 0),
                     h.left, h.top + std::max(-p, 0));
  } else {
    image.DrawLinear(dc, x + std::max(p, 0), y + h.top, h.width() + std::min(p, 0), h.height(),
                     h.left + std::max(-p, 0), h.top);
  }
}

void draw_bar_graph(const CAnimBitmap& image, double v, int32_t x, int32_t y,
                    ui::DeviceContext& dc) {
  const auto [a, b] = image.GetHandleRange();
  const int32_t k = int32_t(std::floor((image.segmentCount + 1) * v + 0.5));
  const int32_t p = k * b + a - 1;
  const int32_t w = image.frameSize.cx, h = image.frameSize.cy;
  x += image.padding.left;
  y += image.padding.top;
  // The lit length from the bottom of frame 0, the rest from the top of frame 1.
  if (p > 0) image.DrawGamma(dc, x, y + h - p, w, p, 0, h - p);
  image.DrawGamma(dc, x, y, w, h - p, 0, h);
}

// A group frame round r without a title, out of the "lines" pieces: the corners, the top and
// bottom lines tiled from the horizontal line's middle, the sides from the vertical line's.
void draw_group_frame(const CAnimBitmap& lines, ui::Rect r, ui::DeviceContext& dc) {
  const int32_t fw = lines.frameSize.cx, fh = lines.frameSize.cy;
  const int32_t d = lines.Width() - fw, ends = lines.segmentCount;
  const int32_t w2 = fw / 2, h2 = fh / 2;
  const int32_t x0 = r.left + d / 2, x1 = r.right - d / 2, y0 = r.top + d / 2,
                y1 = r.bottom - d / 2;
  lines.DrawGamma(dc, x0, y0, w2, h2, 0, 0);
  lines.DrawGamma(dc, x1 - w2, y0, w2, h2, w2 + 1, 0);
  lines.DrawGamma(dc, x0, y1 - h2, w2, h2, 0, h2 + 1);
  lines.DrawGamma(dc, x1 - w2, y1 - h2, w2, h2, w2 + 1, h2 + 1);
  const int32_t piece = fw - 2 * ends;
  for (int32_t x = x0 + w2; x < x1 - w2; x += piece) {
    const int32_t cut = std::min(piece, x1 - w2 - x);
    lines.DrawGamma(dc, x, y0, cut, d, ends, fh);
    lines.DrawGamma(dc, x, y1 - d, cut, d, ends, fh);
  }
  const int32_t run = fh - 2 * ends;
  for (int32_t y = y0 + h2; y < y1 - h2; y += run) {
    const int32_t cut = std::min(run, y1 - h2 - y);
    lines.DrawGamma(dc, x1 - d, y, d, cut, fw, ends);
    lines.DrawGamma(dc, x0, y, d, cut, fw, ends);
  }
}

class SkinStrip : public CPaintObject {
 public:
  explicit SkinStrip(SkinInfo& skin) : skin_(skin) {}

  void OnDraw(ui::DeviceContext& dc) override {
    dc.fillSolidRect(GetLocalRect(), ui::rgb(96, 100, 108));
    int32_t x = 8;
    AnimBitmapRef knob = skin_.FindImageFile(u"knob_med", IMAGE_COLOUR);
    for (double v : {0.0, 0.5, 1.0}) {  // frames 0, 32 and 63
      draw_knob(*knob, v, x, 8, dc);
      x += knob->GetCellSize().cx + 6;
    }
    AnimBitmapRef vs = skin_.FindImageFile(u"vslider_med", IMAGE_COLOUR);
    for (double v : {0.25, 0.9}) {
      draw_slider(*vs, v, x, 8, dc);
      x += vs->GetCellSize().cx + 6;
    }
    AnimBitmapRef hs = skin_.FindImageFile(u"hslider_med", IMAGE_COLOUR);
    draw_slider(*hs, 0.1, x, 8, dc);
    draw_slider(*hs, 0.6, x, 38, dc);
    x += hs->GetCellSize().cx + 6;
    AnimBitmapRef led = skin_.FindImageFile(u"led", IMAGE_COLOUR);
    draw_knob(*led, 0, x, 8, dc);
    draw_knob(*led, 1, x, 28, dc);
    x += led->GetCellSize().cx + 6;
    AnimBitmapRef bar = skin_.FindImageFile(u"bar_graph1", IMAGE_COLOUR);
    for (double v : {0.3, 0.8}) {  // 3 and 8 of 10 segments lit
      draw_bar_graph(*bar, v, x, 8, dc);
      x += bar->GetCellSize().cx + 6;
    }
    AnimBitmapRef lines = skin_.FindImageFile(u"lines", IMAGE_COLOUR);
    draw_group_frame(*lines, {x, 8, x + 70, 60}, dc);
    AnimBitmapRef button = skin_.FindImageFile(u"button_sm", IMAGE_COLOUR);
    draw_knob(*button, 0, x + 10, 80, dc);
    draw_knob(*button, 1, x + 32, 80, dc);
    x += 76;
    // The rotary switch pointing right, down and up-left (frames 0, 16 and 40 of 64).
    AnimBitmapRef rotary = skin_.FindImageFile(u"switch_rotary", IMAGE_COLOUR);
    for (int32_t i = 0; i < 3; ++i) {
      const int32_t frame = i == 0 ? 0 : i == 1 ? 16 : 40;
      draw_knob(*rotary, double(frame) / rotary->lastFrame, x, 8 + i * 36, dc);
    }
  }

 private:
  SkinInfo& skin_;
};

}  // namespace

TEST(SkinGoldenTest, DefaultSkinStrip) {
  SkinList list;
  SkinInfo* skin = list.AddSkin(skin_from_files(&list, u"default", skinart::draw_default_skin()));
  ASSERT_NE(skin, nullptr);
  for (const char16_t* name : {u"knob_sm", u"knob_med", u"vslider_med", u"hslider_med", u"button",
                               u"button_sm", u"led", u"bar_graph1", u"lines", u"background",
                               u"switch_rotary", u"arrow_left", u"arrow_right", u"joystick_knob"})
    EXPECT_TRUE(skin->FindImageFile(name, IMAGE_COLOUR)) << text::to_utf8(name);
  EXPECT_EQ(skin->FindImageFile(u"knob_sm", IMAGE_COLOUR)->lastFrame, 63);
  EXPECT_EQ(skin->FindImageFile(u"knob_med", IMAGE_COLOUR)->lastFrame, 63);
  for (const char16_t* category :
       {u"normal", u"heading 1", u"heading 2", u"heading 3", u"user 1", u"user 2", u"user 3",
        u"control_edit", u"control_label", u"module_title", u"panel_group", u"tty", u"switch_label",
        u"selector_text", u"properties_heading"})
    EXPECT_EQ(skin->GetFontInfo(category)->name, category) << text::to_utf8(category);

  PanelTestBench bench({0, 0, 520, 120});
  bench.add(new SkinStrip(*skin), {0, 0, 520, 120});
  EXPECT_TRUE(bench.matchesGolden(bench.render(), "gui/default_skin_strip"));
}

TEST(SkinGoldenTest, DefaultSkinGeometryKeepsDrawingInsideTheCells) {
  SkinList list;
  SkinInfo* skin = list.AddSkin(skin_from_files(&list, u"default", skinart::draw_default_skin()));
  ASSERT_NE(skin, nullptr);
  auto image = [&](const char16_t* name) {
    AnimBitmapRef ref = skin->FindImageFile(name, IMAGE_COLOUR);
    EXPECT_TRUE(ref) << text::to_utf8(name);
    return ref;
  };
  // Frame strips: the controls draw no picture for the "button" type, so buttons and the LED
  // are two-frame animations; the rotary switch covers a whole turn.
  const struct {
    const char16_t* name;
    int32_t lastFrame;
    int32_t mouse;
  } strips[] = {{u"knob_sm", 63, MR_VERTICAL},   {u"knob_med", 63, MR_VERTICAL},
                {u"button", 1, MR_CLICK},        {u"button_sm", 1, MR_CLICK},
                {u"led", 1, MR_CLICK},           {u"arrow_left", 1, MR_CLICK},
                {u"arrow_right", 1, MR_CLICK},   {u"switch_rotary", 63, MR_ROTARY},
                {u"joystick_knob", 0, MR_ROTARY}};
  for (const auto& s : strips) {
    AnimBitmapRef ref = image(s.name);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->controlType, ANIM_KNOB) << text::to_utf8(s.name);
    EXPECT_EQ(ref->lastFrame, s.lastFrame) << text::to_utf8(s.name);
    EXPECT_EQ(ref->mouseResponse, s.mouse) << text::to_utf8(s.name);
  }
  // Sliders: the handle's top (vertical) or left edge at both ends keeps the handle in the frame.
  for (const char16_t* name : {u"vslider_med", u"hslider_med"}) {
    AnimBitmapRef ref = image(name);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->controlType, ANIM_SLIDER);
    const bool vertical = ref->mouseResponse == MR_VERTICAL;
    const auto [a, b] = ref->GetHandleRange();
    const int32_t room = vertical ? ref->frameSize.cy - ref->handleRect.height()
                                  : ref->frameSize.cx - ref->handleRect.width();
    EXPECT_EQ(a, 0) << text::to_utf8(name);
    EXPECT_EQ(b, room) << text::to_utf8(name);
  }
  // The bar graph: nothing lit at 0 (the whole unlit frame), the whole lit frame at 1.
  AnimBitmapRef bar = image(u"bar_graph1");
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->controlType, ANIM_BARGRAPH);
  const auto [offset, segment] = bar->GetHandleRange();
  EXPECT_EQ(0 * segment + offset - 1, 0);
  EXPECT_EQ((bar->segmentCount + 1) * segment + offset - 1, bar->frameSize.cy);
  // The panel background tiles over the whole panel.
  AnimBitmapRef background = image(u"background");
  ASSERT_TRUE(background);
  EXPECT_EQ(background->mouseResponse, MR_VERTICAL);
  // The group frame's pieces: corners of half the frame with a pixel between them, line ends
  // shorter than half the frame, and the lines beside and below the corner block.
  AnimBitmapRef lines = image(u"lines");
  ASSERT_TRUE(lines);
  const int32_t d = lines->Width() - lines->frameSize.cx;
  EXPECT_GE(d, 1);
  EXPECT_EQ(lines->Height() - lines->frameSize.cy, d);
  EXPECT_EQ(lines->frameSize.cx % 2, 1);
  EXPECT_EQ(lines->frameSize.cy % 2, 1);
  EXPECT_LT(2 * lines->segmentCount, lines->frameSize.cx);
  EXPECT_LT(2 * lines->segmentCount, lines->frameSize.cy);
}
