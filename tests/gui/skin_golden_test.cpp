// The default skin drawn headless and compared with its golden picture: knob frames 0, 32 and
// 63, both sliders at two values, the LED off and on, the bar graph lit to two heights, and the
// "lines" corners round a frame.

#include <gtest/gtest.h>

#include "gui/paint_object.h"
#include "gui/skin.h"
#include "gui/skin_bundle.h"
#include "platform/ui/dc.h"
#include "tests/support/panel_test_bench.h"
#include "tools/twskin/skin_art.h"

namespace {

class SkinStrip : public CPaintObject {
 public:
  explicit SkinStrip(SkinInfo& skin) : skin_(skin) {}

  void OnDraw(ui::DeviceContext& dc) override {
    dc.fillSolidRect(GetLocalRect(), ui::rgb(96, 100, 108));
    int32_t x = 8;
    // Knob frames.
    AnimBitmapRef knob = skin_.FindImageFile(u"knob_med", IMAGE_COLOUR);
    for (int32_t frame : {0, 32, 63}) {
      frameAt(*knob, frame, x, 8, dc);
      x += knob->frameSize.cx + 6;
    }
    // Vertical slider at 0.25 and 0.9; horizontal at 0.1 and 0.6.
    AnimBitmapRef v = skin_.FindImageFile(u"vslider_med", IMAGE_COLOUR);
    for (double value : {0.25, 0.9}) {
      frameAt(*v, 0, x, 8, dc);
      const ui::Rect h = v->handleRect;
      const auto [start, end] = v->GetHandleRange();
      const int32_t centre = end - int32_t((end - start) * value);
      v->DrawGamma(dc, x, 8 + centre - h.height() / 2, h.width(), h.height(), h.left, h.top);
      x += v->frameSize.cx + 6;
    }
    AnimBitmapRef hs = skin_.FindImageFile(u"hslider_med", IMAGE_COLOUR);
    for (int32_t i = 0; i < 2; ++i) {
      const double value = i == 0 ? 0.1 : 0.6;
      const int32_t y = 8 + i * 30;
      frameAt(*hs, 0, x, y, dc);
      const ui::Rect h = hs->handleRect;
      const auto [start, end] = hs->GetHandleRange();
      const int32_t centre = start + int32_t((end - start) * value);
      hs->DrawGamma(dc, x + centre - h.width() / 2, y, h.width(), h.height(), h.left, h.top);
    }
    x += hs->frameSize.cx + 6;
    // LED off and on.
    AnimBitmapRef led = skin_.FindImageFile(u"led", IMAGE_COLOUR);
    frameAt(*led, 0, x, 8, dc);
    frameAt(*led, 1, x, 28, dc);
    x += led->frameSize.cx + 6;
    // Bar graph: unlit, then the lit frame's lowest segments (3 and 8 of 10).
    AnimBitmapRef bar = skin_.FindImageFile(u"bar_graph1", IMAGE_COLOUR);
    const auto [offset, segment] = bar->GetHandleRange();
    for (int32_t lit : {3, 8}) {
      frameAt(*bar, 0, x, 8, dc);
      const int32_t height = offset + lit * segment;
      const int32_t fh = bar->frameSize.cy;
      bar->DrawGamma(dc, x, 8 + fh - height, bar->frameSize.cx, height, 0, fh + fh - height);
      x += bar->frameSize.cx + 6;
    }
    // The four corners of "lines" round a 60 × 40 frame.
    AnimBitmapRef lines = skin_.FindImageFile(u"lines", IMAGE_COLOUR);
    const int32_t q = lines->Width() / 2;
    const ui::Rect r{x, 8, x + 60, 48};
    lines->DrawGamma(dc, r.left, r.top, q, q, 0, 0);
    lines->DrawGamma(dc, r.right - q, r.top, q, q, q, 0);
    lines->DrawGamma(dc, r.left, r.bottom - q, q, q, 0, q);
    lines->DrawGamma(dc, r.right - q, r.bottom - q, q, q, q, q);
  }

 private:
  static void frameAt(const CAnimBitmap& image, int32_t frame, int32_t x, int32_t y,
                      ui::DeviceContext& dc) {
    image.DrawGamma(dc, x, y, image.frameSize.cx, image.frameSize.cy, 0,
                    frame * image.frameSize.cy);
  }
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

  PanelTestBench bench({0, 0, 460, 120});
  bench.add(new SkinStrip(*skin), {0, 0, 460, 120});
  EXPECT_TRUE(bench.matchesGolden(bench.render(), "gui/default_skin_strip"));
}
