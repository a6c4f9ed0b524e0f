// PNG and BMP images into the skin pixel layouts: the colour types and bit depths PNG files come
// in (written here with libpng directly), cut and damaged data, round trips, and the BMP depths
// and row orders.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ui/bmp_file.h"
#include "platform/ui/png_codec.h"

namespace {

struct RawPng {
  RawPng(int w, int h, int type, int depth)
      : width(w), height(h), colourType(type), bitDepth(depth) {}
  int width, height, colourType, bitDepth;
  std::vector<uint8_t> rows;  // packed rows as PNG stores them
  std::vector<png_color> palette;
  std::vector<uint8_t> trns;
  bool interlaced = false;
};

void append(png_structp png, png_bytep data, size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// A PNG file of exactly the given layout.
std::vector<uint8_t> write_raw(const RawPng& r) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng refused the test image";
    return {};
  }
  png_set_write_fn(png, &out, &append, nullptr);
  png_set_IHDR(png, info, r.width, r.height, r.bitDepth, r.colourType,
               r.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!r.palette.empty()) png_set_PLTE(png, info, r.palette.data(), int(r.palette.size()));
  if (!r.trns.empty()) png_set_tRNS(png, info, r.trns.data(), int(r.trns.size()), nullptr);
  png_write_info(png, info);
  const size_t rowBytes = r.rows.size() / size_t(r.height);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < r.height; ++y) png_write_row(png, r.rows.data() + rowBytes * size_t(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

ui::DecodedImage decode(const std::vector<uint8_t>& bytes, bool grey) {
  ui::DecodedImage image;
  std::string error;
  EXPECT_EQ(ui::png_decode_memory(bytes, grey, image, &error), ui::PngStatus::ok) << error;
  return image;
}

}  // namespace

TEST(PngDecode, ColourTypesAndDepthsReachTheSkinLayouts) {
  // 16-bit RGBA: the high bytes, T = 255 - alpha.
  RawPng rgba16{2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16};
  rgba16.rows = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x40, 0x01,  // r g b a, 16 bits each
                 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x80, 0xFF, 0xFF};
  // Palette with a transparency chunk: T follows the chunk (entry 1 has none: opaque).
  RawPng palette{3, 1, PNG_COLOR_TYPE_PALETTE, 8};
  palette.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
  palette.trns = {0, 200};
  palette.rows = {0, 1, 2};
  // 1-bit grey: 0 or 255, opaque.
  RawPng grey1{8, 1, PNG_COLOR_TYPE_GRAY, 1};
  grey1.rows = {0b10100000};
  // Grey with alpha: grey words with T = 255 - alpha.
  RawPng greyAlpha{2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8};
  greyAlpha.rows = {0x40, 0xFF, 0x90, 0x00};
  // Interlaced RGB.
  RawPng interlaced{3, 3, PNG_COLOR_TYPE_RGB, 8};
  for (int i = 0; i < 9; ++i) interlaced.rows.insert(interlaced.rows.end(), {uint8_t(i), 2, 3});
  interlaced.interlaced = true;

  struct Case {
    const char* what;
    RawPng png;
    std::vector<uint32_t> colour;
  } cases[] = {
      {"16-bit RGBA", rgba16, {0xBF12569Au, 0x00FF0080u}},
      {"palette with tRNS", palette, {0xFF0A141Eu, 0x3728323Cu, 0x0046505Au}},
      {"1-bit grey", grey1, {0xFFFFFF, 0, 0xFFFFFF, 0, 0, 0, 0, 0}},
      {"grey with alpha", greyAlpha, {0x00404040u, 0xFF909090u}},
      {"interlaced RGB",
       interlaced,
       {0x00000203u, 0x00010203u, 0x00020203u, 0x00030203u, 0x00040203u, 0x00050203u, 0x00060203u,
        0x00070203u, 0x00080203u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ui::DecodedImage image = decode(write_raw(c.png), false);
    EXPECT_EQ(image.width, c.png.width);
    EXPECT_EQ(image.height, c.png.height);
    EXPECT_EQ(image.colour, c.colour);
    EXPECT_TRUE(image.grey.empty());
  }
}

TEST(PngDecode, GreyOutputTakesBlueOfRgbAndGreenOfRgba) {
  RawPng rgb{1, 1, PNG_COLOR_TYPE_RGB, 8};
  rgb.rows = {10, 20, 30};  // red, green, blue
  RawPng rgba{1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8};
  rgba.rows = {10, 20, 30, 255};
  RawPng grey{2, 1, PNG_COLOR_TYPE_GRAY, 8};
  grey.rows = {7, 250};
  EXPECT_EQ(decode(write_raw(rgb), true).grey, std::vector<uint8_t>{30});
  EXPECT_EQ(decode(write_raw(rgba), true).grey, std::vector<uint8_t>{20});
  EXPECT_EQ(decode(write_raw(grey), true).grey, (std::vector<uint8_t>{7, 250}));
}

TEST(PngDecode, RoundTripKeepsTheColourWords) {
  std::vector<uint32_t> words;
  for (uint32_t i = 0; i < 64; ++i) words.push_back((i * 0x01030507u) ^ (i << 26));
  words[0] = 0xFF000000u;  // fully clear
  words[1] = 0x00FFFFFFu;  // opaque white
  std::vector<uint8_t> png;
  ASSERT_TRUE(ui::png_encode(8, 8, words, png));
  const ui::DecodedImage image = decode(png, false);
  EXPECT_EQ(image.colour, words);

  std::vector<uint8_t> grey(30);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 8);
  ASSERT_TRUE(ui::png_encode_grey(5, 6, grey, png));
  EXPECT_EQ(decode(png, true).grey, grey);
}

TEST(PngDecode, DamagedDataGivesNoPixelsAndLeavesTheOutput) {
  std::vector<uint32_t> words(16 * 16, 0x00336699u);
  std::vector<uint8_t> png;
  ASSERT_TRUE(ui::png_encode(16, 16, words, png));
  ui::DecodedImage kept;
  kept.width = 3;
  kept.colour = {1, 2, 3};
  std::string error;
  // Cut at every length: never a read past the bytes (the sanitizers watch), never pixels.
  for (size_t n = 0; n < png.size(); ++n) {
    const std::vector<uint8_t> cut(png.begin(), png.begin() + ptrdiff_t(n));
    ASSERT_EQ(ui::png_decode_memory(cut, false, kept, &error), ui::PngStatus::bad_data) << n;
    ASSERT_EQ(kept.width, 3);
    ASSERT_EQ(kept.colour.size(), 3u);
  }
  EXPECT_FALSE(error.empty());
  std::vector<uint8_t> corrupt = png;
  corrupt[corrupt.size() / 2] ^= 0x55;
  EXPECT_EQ(ui::png_decode_memory(corrupt, false, kept), ui::PngStatus::bad_data);
  EXPECT_EQ(ui::png_decode_memory({}, false, kept), ui::PngStatus::bad_data);
}

TEST(PngDecode, RefusesImagesLargerThanTheLimit) {
  RawPng wide{ui::kMaxImageSide + 1, 1, PNG_COLOR_TYPE_GRAY, 8};
  wide.rows.assign(size_t(wide.width), 0);
  ui::DecodedImage image;
  EXPECT_EQ(ui::png_decode_memory(write_raw(wide), false, image), ui::PngStatus::bad_data);
  RawPng edge{ui::kMaxImageSide, 1, PNG_COLOR_TYPE_GRAY, 8};
  edge.rows.assign(size_t(edge.width), 9);
  EXPECT_EQ(ui::png_decode_memory(write_raw(edge), false, image), ui::PngStatus::ok);
  EXPECT_EQ(image.width, ui::kMaxImageSide);
  // A large image over a few bytes of data is refused before its rows are allocated (fuzzing
  // found a 47-byte interlaced file making three decodes zero 88 MB each); one that compresses
  // well still reads.
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
    RawPng big{1024, 1024, PNG_COLOR_TYPE_RGB, 8};
    big.rows.assign(size_t(big.width) * 3 * size_t(big.height), 0x44);
    big.interlaced = interlaced;
    std::vector<uint8_t> file = write_raw(big);
    ASSERT_EQ(ui::png_decode_memory(file, false, image), ui::PngStatus::ok);
    EXPECT_EQ(image.colour.size(), size_t(big.width) * size_t(big.height));
    file.resize(60);
    std::string error;
    EXPECT_EQ(ui::png_decode_memory(file, false, image, &error), ui::PngStatus::bad_data);
    EXPECT_EQ(error, "the PNG data is too short for its image size");
  }
  std::vector<uint8_t> out;
  EXPECT_FALSE(ui::png_encode(0, 1, {}, out));
  EXPECT_FALSE(ui::png_encode(2, 2, std::vector<uint32_t>(3), out));
}

namespace {

// `png` with a chunk of the given type and data put in after its header chunk (which ends at 33).
std::vector<uint8_t> with_chunk(const std::vector<uint8_t>& png, const char* type,
                                const std::vector<uint8_t>& data) {
  std::vector<uint8_t> chunk;
  auto put32 = [&](uint32_t x) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(uint8_t(x >> shift));
  };
  put32(uint32_t(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  put32(uint32_t(crc32(0, chunk.data() + 4, uInt(chunk.size() - 4))));
  std::vector<uint8_t> out = png;
  out.insert(out.begin() + 33, chunk.begin(), chunk.end());
  return out;
}

}  // namespace

// Chunks outside the picture are skipped unread, whatever length they declare, and libpng's own
// memory stays small: files found by fuzzing declared text chunks of 1 and 2 GB.
TEST(PngDecode, ChunksOutsideThePictureCostNoMemory) {
  std::vector<uint32_t> words(4 * 4, 0x00123456u);
  std::vector<uint8_t> png;
  ASSERT_TRUE(ui::png_encode(4, 4, words, png));
  const size_t kSmall = size_t(1) << 20;

  std::vector<uint8_t> text(8u << 20, 'a');  // larger than anything libpng may hold
  text[7] = 0;                               // "Comment", then the text
  std::memcpy(text.data(), "Comment", 7);
  std::vector<uint8_t> compressedText = {'T', 'i', 't', 'l', 'e', 0, 0};
  compressedText.resize(4096, 0x5A);  // not valid deflate data: never inflated
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"8 MB tEXt", with_chunk(png, "tEXt", text)},
      {"zTXt", with_chunk(png, "zTXt", compressedText)},
      {"private ancillary chunk", with_chunk(png, "prVt", std::vector<uint8_t>(3u << 20, 1))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decode(c.file, false).colour, words);
    EXPECT_GT(ui::png_decoder_peak_bytes(), 0u);
    EXPECT_LT(ui::png_decoder_peak_bytes(), kSmall);
  }

  for (const char* name : {"finding_text_chunk_2gb", "finding_text_chunk_1gb_slow"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file =
        files::read_file(std::string(TW_SOURCE_DIR) + "/tests/fuzz/corpus/png/" + name);
    ui::DecodedImage image;
    std::string error;
    const ui::PngStatus status = ui::png_decode_memory(file, false, image, &error);
    if (status != ui::PngStatus::ok) {
      EXPECT_FALSE(error.empty());
    }
    EXPECT_GT(ui::png_decoder_peak_bytes(), 0u);
    EXPECT_LT(ui::png_decoder_peak_bytes(), kSmall);
  }
}

namespace {

// A BMP file header and a 40-byte information header, then palette and rows as given.
std::vector<uint8_t> bmp(int32_t width, int32_t height, uint16_t bits,
                         const std::vector<uint32_t>& palette, const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> v;
  auto put16 = [&](uint32_t x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
  };
  auto put32 = [&](uint32_t x) {
    put16(x & 0xFFFF);
    put16(x >> 16);
  };
  const uint32_t offset = 54 + uint32_t(palette.size()) * 4;
  v.push_back('B');
  v.push_back('M');
  put32(offset + uint32_t(rows.size()));
  put32(0);
  put32(offset);
  put32(40);
  put32(uint32_t(width));
  put32(uint32_t(height));
  put16(1);
  put16(bits);
  put32(0);
  put32(uint32_t(rows.size()));
  put32(0);
  put32(0);
  put32(uint32_t(palette.size()));
  put32(0);
  for (uint32_t c : palette) put32(c);
  v.insert(v.end(), rows.begin(), rows.end());
  return v;
}

}  // namespace

TEST(BmpDecode, DepthsAndRowOrders) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::vector<uint32_t> pixels;  // 2 × 2, rows from the top
  } cases[] = {
      // Bottom-up rows: the first stored row is the bottom one.
      {"1 bit",
       bmp(2, 2, 1, {0x000000, 0xFFFFFF}, {0x40, 0, 0, 0, 0x80, 0, 0, 0}),
       {0xFFFFFF, 0, 0, 0xFFFFFF}},
      {"4 bits",
       bmp(2, 2, 4, {0x112233, 0x445566}, {0x01, 0, 0, 0, 0x10, 0, 0, 0}),
       {0x445566, 0x112233, 0x112233, 0x445566}},
      {"8 bits",
       bmp(2, 2, 8, {0xAABBCC, 0x010203}, {1, 0, 0, 0, 0, 1, 0, 0}),
       {0xAABBCC, 0x010203, 0x010203, 0xAABBCC}},
      {"24 bits",
       bmp(2, 2, 24, {}, {3, 2, 1, 6, 5, 4, 0, 0, 9, 8, 7, 12, 11, 10, 0, 0}),
       {0x070809, 0x0A0B0C, 0x010203, 0x040506}},
      {"32 bits top-down",
       bmp(2, -2, 32, {}, {3, 2, 1, 0, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 0}),
       {0x010203, 0x040506, 0x070809, 0x0A0B0C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::BmpImage image;
    std::string error;
    ASSERT_TRUE(ui::bmp_decode(c.file, image, &error)) << error;
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(image.pixels, c.pixels);
  }
  // Our encoder reads back.
  const std::vector<uint32_t> pixels = {0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0, 0x010101};
  ui::BmpImage image;
  ASSERT_TRUE(ui::bmp_decode(ui::bmp_encode(3, 2, pixels), image));
  EXPECT_EQ(image.pixels, pixels);
}

TEST(BmpDecode, RefusesWhatItDoesNotRead) {
  const std::vector<uint8_t> good = bmp(2, 2, 24, {}, std::vector<uint8_t>(16, 0));
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> v = good;
    v[at] = value;
    return v;
  };
  ui::BmpImage image;
  std::string error;
  for (const auto& file : {
           with(0, 'X'),    // not BMP
           with(28, 16),    // 16 bits per pixel
           with(30, 1),     // run-length compressed
           with(14, 12),    // the old 12-byte header
           with(19, 0x40),  // 16386 pixels wide
           with(18, 0),     // 0 wide
       }) {
    EXPECT_FALSE(ui::bmp_decode(file, image, &error));
    EXPECT_FALSE(error.empty());
  }
  for (size_t n = 0; n < good.size(); ++n)
    ASSERT_FALSE(ui::bmp_decode(std::span(good.data(), n), image)) << n;
  EXPECT_TRUE(ui::bmp_decode(good, image));
}
