// Device contexts and fonts: pixel-exact pens and clipping, the viewport origin, text with the
// private font configuration (faces, extents, word breaks, backgrounds), and pixel buffers with
// bottom-up rows and PNG files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "tests/support/panel_test_bench.h"
#include "tests/support/temp_folder.h"

using namespace ui;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

// The pixels of one colour, as a sorted list of points.
std::vector<Point> pixels_of(const PixelBuffer& b, uint32_t p) {
  std::vector<Point> out;
  for (int32_t y = 0; y < b.height(); ++y)
    for (int32_t x = 0; x < b.width(); ++x)
      if (b.pixel(x, y) == p) out.push_back({x, y});
  return out;
}

LogicalFont font(CString face, int32_t height, int32_t weight = FW_NORMAL) {
  LogicalFont lf;
  lf.face = std::move(face);
  lf.height = height;
  lf.weight = weight;
  return lf;
}

}  // namespace

TEST(DcTest, OnePixelLinesLeaveOutTheirEndPoint) {
  PixelBuffer b(10, 10);
  b.fill(kWhite);
  {
    DeviceContext dc(b);
    dc.selectPen(Pen{1, rgb(0, 0, 0)});
    dc.moveTo(1, 1);
    dc.lineTo(4, 1);
    dc.setViewportOrigin({5, 5});
    Point corner[3] = {{0, 0}, {0, 2}, {2, 2}};
    dc.polyline(corner, 3);
  }
  EXPECT_EQ(pixels_of(b, 0),
            (std::vector<Point>{{1, 1}, {2, 1}, {3, 1}, {5, 5}, {5, 6}, {5, 7}, {6, 7}}));
}

TEST(DcTest, ClippingLimitsEveryDrawingAndAnswersVisibility) {
  PixelBuffer b(20, 20);
  b.fill(kWhite);
  DeviceContext dc(b, Region(Rect{0, 0, 10, 20}));
  dc.intersectClip({5, 5, 20, 15});
  EXPECT_EQ(dc.clipBox(), (Rect{5, 5, 10, 15}));
  EXPECT_TRUE(dc.rectVisible({9, 14, 12, 16}));
  EXPECT_FALSE(dc.rectVisible({10, 0, 20, 20}));
  dc.setViewportOrigin({2, 0});
  EXPECT_EQ(dc.clipBox(), (Rect{3, 5, 8, 15}));
  dc.fillSolidRect({-100, -100, 100, 100}, rgb(255, 0, 0));
  dc.setViewportOrigin({0, 0});
  dc.resetClip();
  EXPECT_EQ(dc.clipBox(), (Rect{0, 0, 10, 20}));
  auto red = pixels_of(b, 0xFF0000);
  EXPECT_EQ(red.size(), 50u);
  EXPECT_EQ(red.front(), (Point{5, 5}));
  EXPECT_EQ(red.back(), (Point{9, 14}));
}

TEST(DcTest, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  PixelBuffer b(6, 6);
  b.fill(0);
  {
    DeviceContext dc(b);
    dc.selectPen(Pen{1, rgb(255, 0, 0)});
    dc.selectBrush(Brush{rgb(0, 255, 0)});
    dc.rectangle({1, 1, 5, 5});
  }
  EXPECT_EQ(pixels_of(b, 0xFF0000).size(), 12u);
  EXPECT_EQ(pixels_of(b, 0x00FF00), (std::vector<Point>{{2, 2}, {3, 2}, {2, 3}, {3, 3}}));
}

TEST(FontTest, ThePrivateConfigurationKnowsOnlyTheTestFaces) {
  use_test_fonts();
  std::vector<CString> families = FontSystem::instance().families();
  for (const char* f : {"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Liberation Mono",
                        "Liberation Sans", "Liberation Serif"})
    EXPECT_NE(std::find(families.begin(), families.end(), W(f)), families.end()) << f;
  EXPECT_EQ(families.size(), 6u);

  struct Case {
    const char* face;
    const char* family;
  } cases[] = {{"Arial", "Liberation Sans"},        {"Times New Roman", "Liberation Serif"},
               {"Courier New", "Liberation Mono"},  {"DejaVu Sans", "DejaVu Sans"},
               {"No Such Face", "Liberation Sans"}, {"", "Liberation Sans"}};
  for (const Case& c : cases)
    EXPECT_EQ(FontSystem::instance().create(font(W(c.face), -12))->family(), W(c.family)) << c.face;
}

TEST(FontTest, HeightsWeightsAndExtents) {
  use_test_fonts();
  FontSystem& fs = FontSystem::instance();
  FontRef em = fs.create(font(u"Arial", -20));
  FontRef cell = fs.create(font(u"Arial", 20));
  EXPECT_EQ(cell->height(), 20);
  EXPECT_GT(em->height(), 20);  // a 20-pixel em has a taller cell
  EXPECT_EQ(fs.create(font(u"Arial", -20)), em);

  FontRef normal = fs.create(font(u"Arial", -12));
  FontRef bold = fs.create(font(u"Arial", -12, FW_BOLD));
  Size n = normal->textExtent(u"Panel text");
  EXPECT_GT(bold->textExtent(u"Panel text").cx, n.cx);
  EXPECT_EQ(n.cy, normal->height());
  EXPECT_EQ(normal->textExtent(u"").cx, 0);
  // The monospace face advances the same for every character.
  FontRef mono = fs.create(font(u"Courier New", -12));
  EXPECT_EQ(mono->textExtent(u"iiii").cx, mono->textExtent(u"WWWW").cx);
}

TEST(DcTest, DrawTextBreaksWordsAndMeasures) {
  use_test_fonts();
  PixelBuffer b(200, 100);
  DeviceContext dc(b);
  dc.selectFont(FontSystem::instance().create(font(u"Arial", -12)));
  int32_t h = dc.font()->height();
  CString text = u"one two three four";
  int32_t whole = dc.textExtent(text).cx;

  Rect single{0, 0, 10, 0};
  EXPECT_EQ(dc.drawText(text, single, DT_SINGLELINE | DT_CALCRECT), h);
  EXPECT_EQ(single.width(), whole);

  Rect wrapped{0, 0, whole / 2 + 5, 0};
  int32_t height = dc.drawText(text, wrapped, DT_WORDBREAK | DT_CALCRECT);
  EXPECT_EQ(height, 2 * h);
  EXPECT_LE(wrapped.width(), whole / 2 + 5);

  Rect lines{0, 0, 200, 0};
  EXPECT_EQ(dc.drawText(u"a\nb\r\nc", lines, DT_CALCRECT), 3 * h);
  Rect prefix{0, 0, 200, 0};
  dc.drawText(u"&Save", prefix, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(prefix.width(), dc.textExtent(u"Save").cx);
}

TEST(DcTest, OpaqueTextFillsItsCellAndTransparentTextDoesNot) {
  use_test_fonts();
  for (int32_t mode : {OPAQUE, TRANSPARENT}) {
    PixelBuffer b(100, 30);
    b.fill(kWhite);
    {
      DeviceContext dc(b);
      dc.selectFont(FontSystem::instance().create(font(u"Arial", -12)));
      dc.setBkMode(mode);
      dc.setBkColour(rgb(0, 0, 255));
      dc.setTextColour(rgb(0, 0, 0));
      dc.textOut(10, 5, u"Hi");
    }
    size_t blue = pixels_of(b, 0x0000FF).size();
    if (mode == OPAQUE)
      EXPECT_GT(blue, 50u);
    else
      EXPECT_EQ(blue, 0u);
    EXPECT_FALSE(pixels_of(b, 0).empty());  // the glyphs' solid pixels
  }
}

TEST(DcTest, CentredAndRightAlignedTextStartWhereExpected) {
  use_test_fonts();
  PixelBuffer b(100, 20);
  DeviceContext dc(b);
  dc.selectFont(FontSystem::instance().create(font(u"Arial", -12)));
  int32_t w = dc.textExtent(u"Text").cx;
  for (uint32_t align : {TA_LEFT, TA_CENTER, TA_RIGHT}) {
    b.fill(kWhite);
    dc.setTextAlign(align | TA_TOP);
    dc.setBkMode(OPAQUE);
    dc.setBkColour(rgb(255, 0, 0));
    dc.textOut(50, 2, u"Text");
    auto red = pixels_of(b, 0xFF0000);
    ASSERT_FALSE(red.empty());
    int32_t left =
        std::min_element(red.begin(), red.end(), [](Point a, Point c) { return a.x < c.x; })->x;
    int32_t expected = align == TA_LEFT ? 50 : align == TA_CENTER ? 50 - w / 2 : 50 - w;
    EXPECT_EQ(left, expected) << align;
  }
}

// A line wider than its rectangle ends with an ellipsis: its start shows, it fits, it is cut
// where a character begins, and it is aligned as a line that fits.
TEST(DcTest, ALineThatDoesNotFitEndsWithAnEllipsis) {
  use_test_fonts();
  const FontRef f = FontSystem::instance().create(font(u"Arial", -13, FW_BOLD));
  const CString ellipsis = u"\u2026";
  EXPECT_EQ(fit_with_ellipsis(*f, u"Saw Pad", 150), u"Saw Pad");
  const CString name = u"IMMMMMMMMMMMMMMMMMMM Bass Monster";
  const CString fitted = fit_with_ellipsis(*f, name, 150);
  ASSERT_GT(fitted.size(), 2u);
  EXPECT_EQ(fitted.back(), ellipsis[0]);
  const CString start = fitted.substr(0, fitted.size() - 1);
  EXPECT_EQ(name.substr(0, start.size()), start) << "the start shows";
  EXPECT_LE(f->textExtent(fitted).cx, 150);
  EXPECT_GT(f->textExtent(name.substr(0, start.size() + 1) + ellipsis).cx, 150)
      << "the longest start that fits";
  // No blank before the ellipsis; nothing fits: the ellipsis alone.
  const CString spaced = u"Bass   Monster";
  EXPECT_EQ(fit_with_ellipsis(*f, spaced, f->textExtent(u"Bass   " + ellipsis).cx),
            u"Bass" + ellipsis);
  EXPECT_EQ(fit_with_ellipsis(*f, name, 0), ellipsis);

  // At every width the cut falls where a character begins: not inside a surrogate pair, not
  // before a combining mark, not around a joiner.
  const CString mixed = u"Cafe\u0301 \U0001F3B9 x\u200Dy \u00E9\u20DD end";
  const auto continues = [](char16_t c) {
    return (c >= 0xDC00 && c < 0xE000) || c == 0x0301 || c == 0x20DD || c == 0x200D;
  };
  for (int32_t width = 0; width <= f->textExtent(mixed).cx; ++width) {
    const CString cut = fit_with_ellipsis(*f, mixed, width);
    if (cut == mixed) continue;
    const size_t n = cut.size() - 1;
    ASSERT_EQ(cut.substr(n), ellipsis) << width;
    ASSERT_EQ(mixed.substr(0, n), cut.substr(0, n)) << width;
    size_t next = n;
    while (next < mixed.size() && mixed[next] == u' ') ++next;  // blanks left out
    EXPECT_FALSE(continues(mixed[next])) << "cut before unit " << next << " at " << width;
    EXPECT_TRUE(n == 0 || mixed[n - 1] != 0x200D) << width;
    if (n > 0) {
      EXPECT_LE(f->textExtent(cut).cx, width) << width;
    }
  }

  // drawText draws the fitted line, centred like any line, inside the rectangle.
  PixelBuffer drawn(200, 24), expected(200, 24);
  for (PixelBuffer* b : {&drawn, &expected}) {
    b->fill(kWhite);
    DeviceContext dc(*b);
    dc.selectFont(f);
    dc.setBkMode(TRANSPARENT);
    dc.setTextColour(rgb(0, 0, 0));
    Rect r{20, 2, 170, 22};
    if (b == &drawn) {
      dc.drawText(name, r, DT_CENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    } else {
      dc.textOut(20 + (150 - f->textExtent(fitted).cx) / 2, 2, fitted);
    }
  }
  for (int32_t y = 0; y < drawn.height(); ++y)
    for (int32_t x = 0; x < drawn.width(); ++x)
      ASSERT_EQ(drawn.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

// A path wider than its rectangle shows its end after an ellipsis: the end fits, begins at a
// '/' when the part that fits holds one (whole names show), else where a character begins.
TEST(DcTest, APathThatDoesNotFitShowsItsEndAfterAnEllipsis) {
  use_test_fonts();
  const FontRef f = FontSystem::instance().create(font(u"Arial", -11, FW_NORMAL));
  const CString ellipsis = u"\u2026";
  const CString path = u"/home/somebody/.local/share/tonweaver/presets/strings-and-pads";
  const int32_t whole = f->textExtent(path).cx;
  EXPECT_EQ(fit_path_with_ellipsis(*f, path, whole), path);
  struct Case {
    int32_t width;
    const char16_t* shown;
  } cases[] = {
      // Room for the last two names and a part of the third: the two names only.
      {f->textExtent(ellipsis + u"eaver/presets/strings-and-pads").cx,
       u"/presets/strings-and-pads"},
      {f->textExtent(ellipsis + u"/presets/strings-and-pads").cx, u"/presets/strings-and-pads"},
      // Not even the last name: its end, cut between characters.
      {f->textExtent(ellipsis + u"and-pads").cx, u"and-pads"},
      {0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::to_utf8(c.shown));
    const CString shown = fit_path_with_ellipsis(*f, path, c.width);
    EXPECT_EQ(shown, ellipsis + c.shown);
    if (c.width > 0) {
      EXPECT_LE(f->textExtent(shown).cx, c.width);
    }
  }
  // At every width: an ellipsis and an end of the path that fits, cut where a character begins.
  const CString mixed = u"/Cafe\u0301/\U0001F3B9x\u200Dy\u00E9\u20DDend";
  const auto continues = [](char16_t c) {
    return (c >= 0xDC00 && c < 0xE000) || c == 0x0301 || c == 0x20DD || c == 0x200D;
  };
  for (int32_t width = 1; width < f->textExtent(mixed).cx; ++width) {
    const CString cut = fit_path_with_ellipsis(*f, mixed, width);
    ASSERT_EQ(cut.substr(0, 1), ellipsis) << width;
    const CString end = cut.substr(1);
    ASSERT_EQ(mixed.substr(mixed.size() - end.size()), end) << width;
    if (end.empty()) continue;
    EXPECT_LE(f->textExtent(cut).cx, width) << width;
    const size_t at = mixed.size() - end.size();
    EXPECT_FALSE(continues(mixed[at])) << "cut before unit " << at << " at " << width;
    EXPECT_NE(mixed[at - 1], char16_t(0x200D)) << width;
  }

  // drawText draws the fitted path, aligned like any line.
  PixelBuffer drawn(200, 20), expected(200, 20);
  const CString fitted = fit_path_with_ellipsis(*f, path, 150);
  for (PixelBuffer* b : {&drawn, &expected}) {
    b->fill(kWhite);
    DeviceContext dc(*b);
    dc.selectFont(f);
    dc.setBkMode(TRANSPARENT);
    dc.setTextColour(rgb(0, 0, 0));
    Rect r{20, 2, 170, 18};
    if (b == &drawn) {
      dc.drawText(path, r, DT_LEFT | DT_SINGLELINE | DT_PATH_ELLIPSIS);
    } else {
      dc.textOut(20, 2, fitted);
    }
  }
  for (int32_t y = 0; y < drawn.height(); ++y)
    for (int32_t x = 0; x < drawn.width(); ++x)
      ASSERT_EQ(drawn.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
}

TEST(PixelBufferTest, RowsBottomUpAndPngFiles) {
  PixelBuffer b(4, 3);
  b.rowBottomUp(0)[1] = 0x123456;  // the last row
  b.markDirty();
  EXPECT_EQ(b.pixel(1, 2), 0x123456u);
  EXPECT_GE(b.stride(), 4);

  const tw_test::TempFolder folder("tw_dc");
  const std::string path = folder.file("pixel_buffer_test.png");
  ASSERT_TRUE(b.writePng(path));
  PixelBuffer back(1, 1);
  ASSERT_TRUE(PixelBuffer::readPng(path, back));
  EXPECT_EQ(back.width(), 4);
  EXPECT_EQ(back.pixel(1, 2), 0x123456u);

  std::string error;
  EXPECT_FALSE(PixelBuffer::readPng(path + ".missing", back, &error));
  EXPECT_FALSE(error.empty());
}

TEST(PixelBufferTest, BlitCopiesWithinTheClip) {
  PixelBuffer src(4, 4);
  src.fill(0x00FF00);
  PixelBuffer dst(10, 10);
  dst.fill(kWhite);
  {
    DeviceContext dc(dst, Region(Rect{0, 0, 6, 10}));
    dc.blit(src, {0, 0, 4, 4}, {4, 4});
  }
  EXPECT_EQ(pixels_of(dst, 0x00FF00).size(), 8u);  // columns 4 and 5 of rows 4 to 7
}
