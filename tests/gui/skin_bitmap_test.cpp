// Skin images: the gamma tables, the three compositing routines with their clipping, BMP files
// with masks and key colours, document images of every version gate, and the opaque picture.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/conversion.h"
#include "core/document_version.h"
#include "gui/skin_bitmap.h"
#include "platform/deferred_bytes.h"
#include "platform/files.h"
#include "platform/ui/bmp_file.h"
#include "platform/ui/dc.h"
#include "platform/ui/png_codec.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using tw_test::TempFolder;

std::unique_ptr<CSkinBitmap> colour_image(int32_t w, int32_t h, std::vector<uint32_t> pixels) {
  auto image = std::make_unique<CSkinBitmap>(u"test", IMAGE_COLOUR);
  image->SetColourPixels(w, h, std::move(pixels));
  return image;
}

// The buffer's colour at (x, y).
uint32_t at(ui::PixelBuffer& b, int32_t x, int32_t y) { return b.pixel(x, y); }

}  // namespace

TEST(GammaTables, FollowTheirDefinition) {
  int32_t linear[256], midpoints[256];
  init_gamma_tables(linear, midpoints);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(linear[i], gamma_to_linear[i]) << i;
    ASSERT_EQ(midpoints[i], gamma_midpoints[i]) << i;
  }
  const std::pair<int, int32_t> telling[] = {
      {0, 0},    {1, 0},    {2, 0},      {3, 1},      {4, 2},       {8, 8},      {16, 37},
      {32, 170}, {64, 783}, {128, 3597}, {192, 8776}, {254, 16243}, {255, 16384}};
  for (auto [i, value] : telling) EXPECT_EQ(gamma_to_linear[i], value) << i;
  EXPECT_EQ(sorted_table_index(16384), 255);
  EXPECT_EQ(sorted_table_index(0), 0);
}

TEST(SkinCompositing, OpaqueCopiesClearLeavesHalfBlends) {
  using Draw = void (*)(const CSkinBitmap&, ui::DeviceContext&);
  const struct {
    const char* name;
    Draw draw;
    uint32_t halfWhiteOverBlack;
  } routines[] = {
      {"DrawLinear",
       [](const CSkinBitmap& b, ui::DeviceContext& dc) { b.DrawLinear(dc, 0, 0, 3, 1, 0, 0); },
       0x7F7F7F},
      {"DrawGamma",
       [](const CSkinBitmap& b, ui::DeviceContext& dc) { b.DrawGamma(dc, 0, 0, 3, 1, 0, 0); },
       0xBABABA},
  };
  for (const auto& r : routines) {
    SCOPED_TRACE(r.name);
    ui::PixelBuffer buffer(3, 1);
    buffer.fill(0x000000);
    buffer.setPixel(1, 0, 0x123456);
    // Opaque colour, clear colour, white at T = 128.
    const auto image = colour_image(3, 1, {0x00A1B2C3u, 0xFFFFFFFFu, 0x80FFFFFFu});
    ui::DeviceContext dc(buffer);
    r.draw(*image, dc);
    EXPECT_EQ(at(buffer, 0, 0), 0xA1B2C3u);
    EXPECT_EQ(at(buffer, 1, 0), 0x123456u);
    EXPECT_EQ(at(buffer, 2, 0), r.halfWhiteOverBlack);
  }
  // The tint through a grey map: full coverage writes the colour, none leaves the buffer.
  ui::PixelBuffer buffer(3, 1);
  buffer.setPixel(1, 0, 0x123456);
  CSkinBitmap grey(u"g", IMAGE_GREY_MAP);
  grey.SetGreyPixels(3, 1, {255, 0, 128});
  ui::DeviceContext dc(buffer);
  grey.DrawTinted(dc, 0, 0, 3, 1, 0, 0, ui::rgb(0x10, 0x20, 0x30));
  EXPECT_EQ(at(buffer, 0, 0), 0x102030u);
  EXPECT_EQ(at(buffer, 1, 0), 0x123456u);
  // Half coverage of white-ish over black, in linear light: brighter than the linear half.
  EXPECT_GT(at(buffer, 2, 0) & 0xFF, 0x30u / 2);
}

TEST(SkinCompositing, ClipsToTheClipBoxAndShiftsTheSource) {
  // Wholly left of or above the clip box: nothing; over the left edge: from the edge, the
  // source shifted as much.
  const ui::Rect clip{10, 10, 50, 50};
  int32_t x = 0, y = 20, w = 10, h = 5, sx = 0, sy = 0;
  EXPECT_TRUE(CSkinBitmap::ClipToBox(clip, x, y, w, h, sx, sy));
  x = 20, y = 0, w = 5, h = 10, sx = 0, sy = 0;
  EXPECT_TRUE(CSkinBitmap::ClipToBox(clip, x, y, w, h, sx, sy));
  x = 6, y = 20, w = 10, h = 5, sx = 2, sy = 3;
  EXPECT_FALSE(CSkinBitmap::ClipToBox(clip, x, y, w, h, sx, sy));
  EXPECT_EQ(x, 10);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(sx, 6);
  EXPECT_EQ(sy, 3);
  x = 45, y = 45, w = 10, h = 10, sx = 0, sy = 0;
  EXPECT_FALSE(CSkinBitmap::ClipToBox(clip, x, y, w, h, sx, sy));
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 5);

  // Drawn: a 4 × 1 image of distinct pixels over a clip starting at column 2, with the
  // viewport origin moved; nothing outside the clip or the image is touched.
  ui::PixelBuffer buffer(8, 3);
  const auto image = colour_image(4, 1, {0x000001u, 0x000002u, 0x000003u, 0x000004u});
  ui::DeviceContext dc(buffer);
  dc.setViewportOrigin({1, 1});
  dc.intersectClip({1, 0, 3, 1});  // buffer columns 2 to 3 of row 1
  image->DrawLinear(dc, 0, 0, 9, 9, 0, 0);
  std::vector<uint32_t> row;
  for (int32_t i = 0; i < 8; ++i) row.push_back(at(buffer, i, 1));
  EXPECT_EQ(row, (std::vector<uint32_t>{0, 0, 2, 3, 0, 0, 0, 0}));
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(at(buffer, i, 0), 0u);
    EXPECT_EQ(at(buffer, i, 2), 0u);
  }
  // A source rectangle beyond the image draws only the image's part; none draws nothing.
  ui::PixelBuffer second(8, 1);
  ui::DeviceContext dc2(second);
  image->DrawGamma(dc2, 0, 0, 8, 1, 2, 0);
  EXPECT_EQ(at(second, 0, 0), 3u);
  EXPECT_EQ(at(second, 1, 0), 4u);
  EXPECT_EQ(at(second, 2, 0), 0u);
  CSkinBitmap empty(u"e", IMAGE_COLOUR);
  empty.DrawLinear(dc2, 0, 0, 8, 1, 0, 0);
  EXPECT_EQ(at(second, 0, 0), 3u);
}

TEST(SkinBmp, MaskAndKeyColourMakeTransparency) {
  TempFolder dir;
  const std::vector<uint32_t> colours = {0x102030, 0x405060, 0x708090, 0x102030};
  files::write_file_atomic(dir.file("img.bmp"), ui::bmp_encode(2, 2, colours));
  files::write_file_atomic(dir.file("keyed.bmp"), ui::bmp_encode(2, 2, colours));
  // Mask: white is clear, mid-grey half, black opaque.
  files::write_file_atomic(
      dir.file("img_mask.bmp"),
      ui::bmp_encode(2, 2, std::vector<uint32_t>{0xFFFFFF, 0x808080, 0x000000, 0x000000}));
  CSkinBitmap masked(u"img", IMAGE_COLOUR);
  ASSERT_FALSE(masked.Load(dir.file("img.bmp")));
  EXPECT_EQ(masked.GetPixel32(0, 0), 0xFF102030u);
  EXPECT_EQ(masked.GetPixel32(1, 0), 0x80405060u);
  EXPECT_EQ(masked.GetPixel32(0, 1), 0x00708090u);

  // No mask, a key position: that colour is clear everywhere, others opaque.
  CSkinBitmap keyed(u"keyed", IMAGE_COLOUR);
  ASSERT_FALSE(keyed.Load(dir.file("keyed.bmp"), 1, 1));
  EXPECT_EQ(keyed.GetPixel32(0, 0), 0xFF000000u);
  EXPECT_EQ(keyed.GetPixel32(1, 1), 0xFF000000u);
  EXPECT_EQ(keyed.GetPixel32(1, 0), 0x00405060u);
  // Without either: opaque. A grey map averages the channels and ignores the mask.
  CSkinBitmap plain(u"keyed", IMAGE_COLOUR);
  ASSERT_FALSE(plain.Load(dir.file("keyed.bmp")));
  EXPECT_EQ(plain.GetPixel32(0, 0), 0x00102030u);
  CSkinBitmap grey(u"img", IMAGE_GREY_MAP);
  ASSERT_FALSE(grey.Load(dir.file("img.bmp")));
  EXPECT_EQ(grey.GetPixel8(0, 0), (0x10 + 0x20 + 0x30) / 3);

  // Missing and undecodable files fail and leave no pixels.
  EXPECT_TRUE(plain.Load(dir.file("missing.bmp")));
  EXPECT_FALSE(plain.HasPixels());
  files::write_file_atomic(dir.file("bad.png"), std::vector<uint8_t>{1, 2, 3});
  EXPECT_TRUE(plain.Load(dir.file("bad.png")));
  EXPECT_FALSE(plain.HasPixels());
}

namespace {

// Writes the image at `version`, then an end mark; reads it back at the same version.
std::unique_ptr<CSkinBitmap> round_trip(CSkinBitmap& image, int32_t version, size_t* bytes) {
  ScopedDocumentVersion scoped(version);
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    image.Serialize(ar);
    ar << int32_t{0x5EED};
  }
  std::vector<uint8_t> data = file.Detach();
  *bytes = data.size();
  MemoryFile in(std::move(data));
  CArchive ar(in, CArchive::load);
  auto read = std::make_unique<CSkinBitmap>();
  read->Serialize(ar);
  EXPECT_EQ(ar.Read<int32_t>(), 0x5EED);
  return read;
}

}  // namespace

TEST(SkinDocumentImages, VersionGatesRawPixelsPngAndKind) {
  std::vector<uint32_t> pixels(12 * 10, 0x00336699u);
  pixels[5] = 0x80FF0000u;
  CSkinBitmap colour(u"knob", IMAGE_COLOUR);
  colour.SetColourPixels(12, 10, pixels);
  size_t rawBytes = 0, pngBytes = 0, kindBytes = 0;
  // Before 94961: raw pixels (count, a skipped word, the words).
  auto raw = round_trip(colour, 94960, &rawBytes);
  // From 94961: PNG bytes; the kind word only above 95162.
  auto png = round_trip(colour, 95162, &pngBytes);
  auto kind = round_trip(colour, 95163, &kindBytes);
  for (const auto* image : {raw.get(), png.get(), kind.get()}) {
    EXPECT_EQ(image->GetName(), u"knob");
    EXPECT_EQ(image->Width(), 12);
    EXPECT_EQ(image->Height(), 10);
    EXPECT_EQ(std::vector<uint32_t>(image->ColourPixels().begin(), image->ColourPixels().end()),
              pixels);
  }
  EXPECT_EQ(rawBytes, 4u + 4 + 12 + 4 + 4 + 4 * pixels.size() + 4);
  EXPECT_LT(pngBytes, rawBytes);
  EXPECT_EQ(kindBytes, pngBytes + 4);

  // A grey map keeps its kind through the kind word.
  CSkinBitmap grey(u"mask", IMAGE_GREY_MAP);
  grey.SetGreyPixels(2, 2, {0, 64, 128, 255});
  size_t n = 0;
  auto greyBack = round_trip(grey, 115800, &n);
  EXPECT_EQ(greyBack->GetKind(), IMAGE_GREY_MAP);
  EXPECT_EQ(greyBack->GetPixel8(1, 1), 255);
}

TEST(SkinDocumentImages, BadImagesHaveNoPixelsAndTheReadStaysInStep) {
  std::vector<uint8_t> png;
  ASSERT_TRUE(ui::png_encode(4, 4, std::vector<uint32_t>(16, 0x00112233u), png));
  const std::vector<uint8_t> cut(png.begin(), png.begin() + ptrdiff_t(png.size() / 2));
  struct Case {
    const char* what;
    int32_t version;
    std::function<void(CArchive&)> body;
  } cases[] = {
      {"PNG bytes cut short", 115800,
       [&](CArchive& ar) {
         ar << int32_t{4} << int32_t{4} << CStringView(u"x") << int32_t{0};
         ar << int32_t(cut.size());
         ar.Write(cut.data(), cut.size());
       }},
      {"raw count other than width × height", 94000,
       [&](CArchive& ar) {
         ar << int32_t{2} << int32_t{2} << CStringView(u"x") << int32_t{3} << int32_t{0};
         for (int i = 0; i < 3; ++i) ar << uint32_t(i);
       }},
      {"raw image too wide", 94000,
       [&](CArchive& ar) {
         ar << int32_t{1} << int32_t{9000} << CStringView(u"x") << int32_t{9000} << int32_t{0};
         for (int i = 0; i < 9000; ++i) ar << uint32_t(i);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedDocumentVersion scoped(c.version);
    MemoryFile file;
    {
      CArchive ar(file, CArchive::store);
      c.body(ar);
      ar << int32_t{0x5EED};
    }
    MemoryFile in(file.Detach());
    CArchive ar(in, CArchive::load);
    CSkinBitmap image;
    image.Serialize(ar);
    EXPECT_FALSE(image.HasPixels());
    EXPECT_EQ(ar.Read<int32_t>(), 0x5EED);
  }
  // A byte count beyond the data ends the read.
  ScopedDocumentVersion scoped(115800);
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    ar << int32_t{4} << int32_t{4} << CStringView(u"x") << int32_t{0} << int32_t{1000};
  }
  MemoryFile in(file.Detach());
  CArchive ar(in, CArchive::load);
  CSkinBitmap image;
  EXPECT_THROW(image.Serialize(ar), CArchiveException);
}

namespace {

// A memory file that offers to leave runs for later, as the plug-in's embedded project does: a
// run is read from a copy of the file's bytes when asked, or fails when `readable` is false.
class DeferringMemFile final : public MemoryFile, public DeferringFile {
 public:
  explicit DeferringMemFile(std::vector<uint8_t> bytes)
      : MemoryFile(bytes), bytes_(std::make_shared<std::vector<uint8_t>>(std::move(bytes))) {}

  std::shared_ptr<const DeferredBytes> Defer(size_t count) override {
    auto run = std::make_shared<Run>(this, size_t(GetPosition()), count);
    Seek(int64_t(count), current);
    return run;
  }

  bool readable = true;
  int reads = 0;

 private:
  struct Run final : DeferredBytes {
    Run(DeferringMemFile* f, size_t at, size_t count) : file(f), at(at), count(count) {}
    bool Read(std::vector<uint8_t>& out) const override {
      ++file->reads;
      if (!file->readable) return false;
      out.assign(file->bytes_->begin() + ptrdiff_t(at),
                 file->bytes_->begin() + ptrdiff_t(at + count));
      return true;
    }
    DeferringMemFile* file;
    size_t at, count;
  };
  std::shared_ptr<std::vector<uint8_t>> bytes_;
};

}  // namespace

// From a file that offers it, an image's PNG bytes stay in the file until the image is first
// used; the read stays in step, the image decodes as if read at once, and bytes that can no
// longer be read give no pixels (never a crash). A stored image is read back first.
TEST(SkinDocumentImages, BytesLeftInADeferringFileAreReadWhenFirstUsed) {
  std::vector<uint32_t> pixels(40 * 30, 0x00336699u);
  pixels[7] = 0x80FF0000u;
  CSkinBitmap colour(u"knob", IMAGE_COLOUR);
  colour.SetColourPixels(40, 30, pixels);
  ScopedDocumentVersion scoped(115800);
  MemoryFile file;
  {
    CArchive ar(file, CArchive::store);
    colour.Serialize(ar);
    ar << int32_t{0x5EED};
  }
  const std::vector<uint8_t> stored = file.Detach();
  for (const bool readable : {true, false}) {
    SCOPED_TRACE(readable ? "readable" : "unreadable");
    DeferringMemFile in(stored);
    in.readable = readable;
    CSkinBitmap image;
    {
      CArchive ar(in, CArchive::load);
      image.Serialize(ar);
      EXPECT_EQ(ar.Read<int32_t>(), 0x5EED);
    }
    EXPECT_EQ(in.reads, 0);
    EXPECT_EQ(image.GetName(), u"knob");
    EXPECT_EQ(image.HasPixels(), readable);
    EXPECT_EQ(in.reads, 1);
    if (readable) {
      EXPECT_EQ(image.Width(), 40);
      EXPECT_EQ(std::vector<uint32_t>(image.ColourPixels().begin(), image.ColourPixels().end()),
                pixels);
    }
    EXPECT_EQ(in.reads, 1);  // read once
  }
  // Stored again before any use: the bytes are read, decoded and written as before.
  DeferringMemFile in(stored);
  CSkinBitmap image;
  {
    CArchive ar(in, CArchive::load);
    image.Serialize(ar);
  }
  MemoryFile again;
  {
    CArchive ar(again, CArchive::store);
    image.Serialize(ar);
    ar << int32_t{0x5EED};
  }
  EXPECT_EQ(in.reads, 1);
  EXPECT_EQ(again.Detach(), stored);
}

TEST(SkinBitmap, OpaquePictureIsBlackWhereTransparent) {
  auto image = colour_image(3, 1, {0x00ABCDEFu, 0x01ABCDEFu, 0xFFABCDEFu});
  const ui::PixelBuffer* picture = image->CreateGdiBitmap();
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->pixel(0, 0), 0xABCDEFu);
  EXPECT_EQ(picture->pixel(1, 0), 0u);
  EXPECT_EQ(picture->pixel(2, 0), 0u);
  EXPECT_EQ(image->CreateGdiBitmap(), picture);
  CSkinBitmap none(u"n", IMAGE_COLOUR);
  EXPECT_EQ(none.CreateGdiBitmap(), nullptr);
}
