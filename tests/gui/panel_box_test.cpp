// The panel group box ("Panel Group2"): its frame built from the pieces of a "lines" image whose
// pieces are told apart by colour, the title's gap in the top line, presses that fall through
// its middle, its size limits, the line ends that leave no middle to tile, and a skin without
// "lines".

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/module_registry.h"
#include "gui/panel_box.h"
#include "gui/panel_lock.h"
#include "gui/skin.h"
#include "platform/ui/dc.h"
#include "platform/ui/region.h"
#include "tests/gui/bitmap_fixtures.h"
#include "tests/support/panel_test_bench.h"

using namespace guitest;

namespace {

// Piece colours of the test "lines" image.
constexpr uint32_t kCorner = 0x20C020;
constexpr uint32_t kLeftEnd = 0xC02020;
constexpr uint32_t kMiddle = 0x2020C0;
constexpr uint32_t kRightEnd = 0xC0C020;
constexpr uint32_t kSide = 0x20C0C0;

// Frame 21 × 21, lines 3 thick, line ends of `ends` pixels.
AnimBitmapRef lines_image(int32_t ends) {
  constexpr int32_t fw = 21, fh = 21, d = 3, w = fw + d, h = fh + d;
  std::vector<uint32_t> pixels(size_t(w * h), 0xFF000000u);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t& p = pixels[size_t(y * w + x)];
      if (x < fw && y < fh) p = kCorner;
      if (x < fw && y >= fh) p = x < ends ? kLeftEnd : x >= fw - ends ? kRightEnd : kMiddle;
      if (x >= fw && y < fh) p = kSide;
    }
  }
  AnimBitmapRef image(new CAnimBitmap(u"lines", IMAGE_COLOUR));
  image->SetColourPixels(w, h, std::move(pixels));
  image->frameSize = {fw, fh};
  image->segmentCount = ends;
  return image;
}

struct Bench {
  explicit Bench(int32_t ends = 5) : bench({0, 0, 200, 120}) {
    skin = list.AddSkin(
        std::make_unique<SkinInfo>(&list, u"boxes",
                                   "FONT_CATEGORY panel_group\nfont-family \"Liberation Sans\"\n"
                                   "font-size 12\nfont-color #FFFFFF\n"));
    skin->AddImage(lines_image(ends));
    group = bench.add(new SkinnedGroup(skin), {0, 0, 200, 120});
    box = bench.add(new CPanelBoxWnd, {0, 0, 100, 60}, group);
  }
  int32_t charHeight() const { return skin->GetFontInfo(u"panel_group")->GetAverageCharSize().cy; }
  // The colours of row y from x0 to x1 (exclusive).
  std::vector<uint32_t> row(const ui::PixelBuffer& p, int32_t y, int32_t x0, int32_t x1) const {
    std::vector<uint32_t> out;
    for (int32_t x = x0; x < x1; ++x) out.push_back(p.pixel(x, y));
    return out;
  }

  SkinList list;
  SkinInfo* skin;
  PanelTestBench bench;
  SkinnedGroup* group;
  CPanelBoxWnd* box;
};

}  // namespace

TEST(PanelBox, FrameFromTheLinePieces) {
  Bench b;
  // Local rectangle 100 × 60, lines 3 thick: x0 = 1, x1 = 99, y1 = 59, corners 10 × 10.
  const int32_t ch = b.charHeight();
  const int32_t y0 = ch / 4 + 1 + ch / 4;
  b.box->TextPin().setValueFromText(u"");
  ui::PixelBuffer p = b.bench.render();
  // Without a title the top line runs unbroken from corner to corner; the bottom line too.
  EXPECT_EQ(b.row(p, y0, 1, 11), std::vector<uint32_t>(10, kCorner));
  EXPECT_EQ(b.row(p, y0, 11, 89), std::vector<uint32_t>(78, kMiddle));
  EXPECT_EQ(b.row(p, y0 + 2, 11, 89), std::vector<uint32_t>(78, kMiddle));
  EXPECT_EQ(b.row(p, 56, 11, 89), std::vector<uint32_t>(78, kMiddle));
  EXPECT_EQ(b.row(p, y0, 89, 99), std::vector<uint32_t>(10, kCorner));
  // The sides between the corners, at x0 and x1 - 3.
  for (int32_t y = y0 + 10; y < 49; ++y) {
    EXPECT_EQ(p.pixel(1, y), kSide) << y;
    EXPECT_EQ(p.pixel(96, y), kSide) << y;
  }
  EXPECT_EQ(p.pixel(50, 30), p.pixel(150, 100));  // the middle is not painted

  // "Group" starts 2L right of the top-left corner, the line ends face the gap and the line
  // resumes 2L after the text.
  b.box->TextPin().setValueFromText(u"Group");
  p = b.bench.render();
  const int32_t cx = b.skin->GetFont(u"panel_group")->textExtent(u"Group").cx;
  const int32_t xt = 1 + 10 + 2 * 5;
  EXPECT_EQ(b.row(p, y0, 11, 16), std::vector<uint32_t>(5, kRightEnd));
  for (int32_t x = 16; x < xt + cx + 5; ++x) {
    const uint32_t c = p.pixel(x, y0 + 2);
    EXPECT_TRUE(c != kLeftEnd && c != kMiddle && c != kRightEnd) << x;
  }
  EXPECT_EQ(b.row(p, y0, xt + cx + 5, xt + cx + 10), std::vector<uint32_t>(5, kLeftEnd));
  EXPECT_EQ(b.row(p, y0, xt + cx + 10, 89),
            std::vector<uint32_t>(size_t(89 - xt - cx - 10), kMiddle));
  // The title is written at the very top of the box, in the gap.
  int32_t brightest = 0;
  for (int32_t y = 0; y < ch; ++y)
    for (int32_t x = xt; x < xt + cx; ++x) {
      const uint32_t c = p.pixel(x, y);
      brightest = std::max(brightest, int32_t(std::min({c & 0xFF, (c >> 8) & 0xFF, c >> 16})));
    }
  EXPECT_GT(brightest, 0xE0);  // white text
}

TEST(PanelBox, ATitleWiderThanTheTopLineLeavesNoRoom) {
  Bench b;
  b.box->TextPin().setValueFromText(u"A title far too wide for this box");
  const ui::PixelBuffer p = b.bench.render();
  const int32_t y0 = b.charHeight() / 4 + 1 + b.charHeight() / 4;
  // The left end piece stops at the top-right corner; no middle piece follows (the corner's
  // lowest row lies below the text).
  EXPECT_EQ(b.row(p, y0, 84, 89), std::vector<uint32_t>(5, kLeftEnd));
  EXPECT_EQ(b.row(p, y0 + 9, 89, 99), std::vector<uint32_t>(10, kCorner));
}

TEST(PanelBox, LineEndsAsLongAsHalfTheFrameTileNothing) {
  // The middles are 21 - 2 × 11 = -1 wide: the corners and ends alone, and the drawing ends.
  Bench b(11);
  b.box->TextPin().setValueFromText(u"");
  const ui::PixelBuffer p = b.bench.render();
  const int32_t y0 = b.charHeight() / 4 + 1 + b.charHeight() / 4;
  EXPECT_EQ(p.pixel(1, y0), kCorner);
  EXPECT_EQ(p.pixel(50, y0), p.pixel(150, 100));
  EXPECT_EQ(p.pixel(1, 30), p.pixel(150, 100));
}

// A box painted a part at a time (as the panel paints tile by tile) draws exactly the frame it
// draws whole: its tiled lines start in their places whichever part is painted.
TEST(PanelBox, PaintedPartByPartTheFrameIsTheWholeFrame) {
  Bench b(9);  // middles 3 pixels wide: many tiles along each line
  for (const char16_t* title : {u"", u"Group"}) {
    SCOPED_TRACE(text::to_utf8(title));
    b.box->TextPin().setValueFromText(title);
    {
      PanelScope scope;
      b.box->SetRect({0, 0, 190, 110});
    }
    auto picture = [&](int32_t strip, bool across) {
      ui::PixelBuffer p(190, 110);
      p.fill(0xFF000000u);
      for (int32_t at = 0; at < (across ? 190 : 110); at += strip) {
        const ui::Rect part =
            across ? ui::Rect{at, 0, at + strip, 110} : ui::Rect{0, at, 190, at + strip};
        ui::DeviceContext dc(p, ui::Region(part));
        PanelScope scope;
        b.box->OnDraw(dc);
      }
      return p;
    };
    const ui::PixelBuffer whole = picture(190, true);
    for (int32_t strip : {1, 5, 17, 64}) {
      for (bool across : {true, false}) {
        const ui::PixelBuffer parts = picture(strip, across);
        int32_t differ = 0;
        for (int32_t y = 0; y < 110; ++y)
          for (int32_t x = 0; x < 190; ++x) differ += parts.pixel(x, y) != whole.pixel(x, y);
        EXPECT_EQ(differ, 0) << strip << (across ? " across" : " down");
      }
    }
  }
}

TEST(PanelBox, OnlyTheFrameBandIsHit) {
  Bench b;
  auto* inside = b.bench.add(new Box, {40, 30, 60, 45}, b.group);
  PanelScope scope;
  uint8_t found = 0;
  // On the band (the left line, the top line's row) the box is hit; in the middle what lies
  // beneath is (here the group, and the box placed inside).
  EXPECT_EQ(b.group->ObjectAtPoint({2, 30}, &found), b.box);
  EXPECT_EQ(b.group->ObjectAtPoint({50, 2}, &found), b.box);
  EXPECT_EQ(b.group->ObjectAtPoint({98, 58}, &found), b.box);
  EXPECT_EQ(b.group->ObjectAtPoint({25, 40}, &found), b.group);
  EXPECT_EQ(b.group->ObjectAtPoint({45, 35}, &found), inside);
  EXPECT_EQ(b.box->GetLayer(), 1);
  // The other controls stay in front of the box whatever the order they come in.
  EXPECT_EQ(b.group->Children().back(), b.box);
}

TEST(PanelBox, SizeLimitsAndTheSkinImage) {
  Bench b;
  {
    PanelScope scope;
    EXPECT_EQ(b.box->RecalcExtent(300, 200), (ui::Size{100, 60}));
    EXPECT_EQ(b.box->RecalcExtent(5, 30), (ui::Size{16, 30}));
  }
  EXPECT_EQ(b.box->GetFlags() & 0xFFFu & ~uint32_t(VO_OPEN),
            uint32_t(VO_SIZABLE_X | VO_FILL_X | VO_SIZABLE_Y | VO_OWNED | VO_REPAINT_ON_SELECT |
                     VO_FILL_Y));
  // A title change repaints the box.
  b.group->repaints.clear();
  b.box->TextPin().setValueFromText(u"Filter");
  EXPECT_FALSE(b.group->repaints.empty());
  // Without "lines" the box does not open.
  SkinList empty;
  SkinInfo* bare = empty.AddSkin(std::make_unique<SkinInfo>(&empty, u"bare", ""));
  auto* group = b.bench.add(new SkinnedGroup(bare), {100, 0, 200, 100});
  auto* box = b.bench.add(new CPanelBoxWnd, {0, 0, 50, 50}, group);
  EXPECT_FALSE(box->TestFlag(VO_OPEN));

  Module_Info* type = ModuleRegistry::instance().find(u"Panel Group2");
  ASSERT_NE(type, nullptr);
  ASSERT_NE(type->GetGuiPlugAt(0), nullptr);
  EXPECT_EQ(type->GetGuiPlugAt(0)->getName(), u"Text");
  EXPECT_EQ(type->GetGuiPlugAt(0)->getDefault(), u"Group");
  EXPECT_EQ(type->GetGuiPlugAt(1), nullptr);
  std::unique_ptr<CVisualOb> made(type->CreateGuiObject());
  EXPECT_NE(dynamic_cast<CPanelBoxWnd*>(made.get()), nullptr);
}
