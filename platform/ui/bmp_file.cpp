/*
 * Decodes uncompressed BMP data into 0xRRGGBB pixels with the top row first, and encodes such
 * pixels as a 24-bit BMP. The decoder checks the headers, palette and pixel data against the
 * buffer size before it touches a pixel, so its inner loops need no bounds checks. Failures return
 * false with an optional text and leave the caller's image unchanged.
 */
#include "platform/ui/bmp_file.h"

#include "platform/files.h"
#include "platform/ui/png_codec.h"

namespace ui {

namespace {

uint32_t u16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
// Assembled byte by byte, so neither alignment nor host byte order matters; widening first keeps
// the shift by 24 out of signed int.
uint32_t u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

void put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

}  // namespace

bool bmp_decode(std::span<const uint8_t> data, BmpImage& out, std::string* error) {
  constexpr size_t kFileHeader = 14;
  // With 54 bytes present, every fixed field read below, up to offset 49, is in range.
  if (data.size() < kFileHeader + 40) return fail(error, "too short for a BMP file");
  const uint8_t* d = data.data();
  if (d[0] != 'B' || d[1] != 'M') return fail(error, "not a BMP file");
  const uint32_t pixelOffset = u32(d + 10);
  const uint32_t headerSize = u32(d + 14);
  // Longer headers pass too; their additional fields are skipped because the palette is located
  // through headerSize.
  if (headerSize < 40 || headerSize > data.size() - kFileHeader)
    return fail(error, "unsupported BMP header");
  const int32_t width = int32_t(u32(d + 18));
  const int32_t rawHeight = int32_t(u32(d + 22));
  const uint32_t planes = u16(d + 26);
  const uint32_t bits = u16(d + 28);
  const uint32_t compression = u32(d + 30);
  uint32_t coloursUsed = u32(d + 46);
  if (planes != 1) return fail(error, "BMP with more than one plane");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return fail(error, "unsupported BMP bit depth");
  // Uncompressed; 32-bit images may name the standard channel masks instead.
  bool standardMasks = compression == 0;
  if (compression == 3 && bits == 32) {
    // The masks stand at byte 54 whether they follow a 40-byte header or are part of a longer one.
    const size_t masksAt = kFileHeader + 40;
    if (data.size() < masksAt + 12) return fail(error, "BMP channel masks cut short");
    standardMasks = u32(d + masksAt) == 0xFF0000 && u32(d + masksAt + 4) == 0xFF00 &&
                    u32(d + masksAt + 8) == 0xFF;
  }
  if (!standardMasks) return fail(error, "compressed or masked BMP data is not supported");
  // Must come before the negation below, which would overflow for this value.
  if (rawHeight == INT32_MIN) return fail(error, "BMP height out of range");
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
    return fail(error, "BMP size out of range");

  // The palette follows the information header.
  std::vector<uint32_t> palette;
  if (bits <= 8) {
    const uint32_t most = 1u << bits;
    // Zero means a full palette, such as 16 entries at 4 bits.
    if (coloursUsed == 0 || coloursUsed > most) coloursUsed = most;
    const size_t at = kFileHeader + headerSize;
    if (size_t(coloursUsed) * 4 > data.size() - at) return fail(error, "BMP palette cut short");
    // Sized for every index the bit depth can express, so pixel lookups cannot run past the end.
    palette.resize(most, 0);  // indices beyond the palette are black
    for (uint32_t i = 0; i < coloursUsed; ++i) {
      const uint8_t* p = d + at + size_t(i) * 4;
      palette[i] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
  }
  // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits are 72 bits, which round up
  // to 12 bytes.
  const size_t stride = ((size_t(width) * bits + 31) / 32) * 4;
  // The offset is tested first so that the subtraction cannot wrap around.
  if (pixelOffset > data.size() || stride * size_t(height) > data.size() - pixelOffset)
    return fail(error, "BMP pixel data cut short");

  BmpImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(size_t(width) * size_t(height));
  for (int32_t y = 0; y < height; ++y) {
    // A positive height means rows are stored bottom-up: with height 3, output row 0 comes from
    // stored row 2.
    const uint8_t* row = d + pixelOffset + stride * size_t(topDown ? y : height - 1 - y);
    uint32_t* dest = image.pixels.data() + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
      switch (bits) {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        case 1: dest[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; break;
        // Even x takes the high half of the byte, odd x the low half.
        case 4: dest[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF]; break;
        case 8: dest[x] = palette[row[x]]; break;
        case 24: {
          const uint8_t* p = row + size_t(x) * 3;
          dest[x] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
          break;
        }
        default: {
          const uint8_t* p = row + size_t(x) * 4;
          // Stored as blue, green, red; the fourth byte is dropped, so the top byte of the result
          // is zero.
          dest[x] = (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
          break;
        }
      }
    }
  }
  out = std::move(image);
  return true;
}

bool bmp_decode_file(const std::string& path, BmpImage& out, std::string* error) {
  std::vector<uint8_t> bytes;
  try {
    bytes = files::read_file(path);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return bmp_decode(bytes, out, error);
}

// Expects width * height pixels, top row first, and does not check this; the top byte of each
// pixel is not written.
std::vector<uint8_t> bmp_encode(int32_t width, int32_t height, std::span<const uint32_t> pixels) {
  const size_t stride = ((size_t(width) * 24 + 31) / 32) * 4;
  const size_t size = 54 + stride * size_t(height);
  std::vector<uint8_t> v;
  v.reserve(size);
  v.push_back('B');
  v.push_back('M');
  put32(v, uint32_t(size));
  put32(v, 0);
  put32(v, 54);
  put32(v, 40);
  put32(v, uint32_t(width));
  // Written as positive, which declares bottom-up rows and is why the loop below starts at the
  // last one.
  put32(v, uint32_t(height));
  put16(v, 1);
  put16(v, 24);
  // Compression, image size, two resolutions and two colour counts; zero is valid for each in an
  // uncompressed image.
  for (int i = 0; i < 6; ++i) put32(v, 0);
  for (int32_t y = height - 1; y >= 0; --y) {
    // Marks the row's start so that padding is measured per row: 3 pixels make 9 bytes and get 3
    // zeros.
    const size_t start = v.size();
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
      v.push_back(uint8_t(p));
      v.push_back(uint8_t(p >> 8));
      v.push_back(uint8_t(p >> 16));
    }
    while (v.size() - start < stride) v.push_back(0);
  }
  return v;
}

}  // namespace ui
