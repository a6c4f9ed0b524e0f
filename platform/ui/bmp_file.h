#pragma once
// BMP files: the uncompressed device-independent bitmaps of 1, 4, 8, 24 and 32 bits per pixel
// with a 40-byte or longer information header, rows stored bottom-up or top-down. Everything
// else (compressed data, 16 bits per pixel, the old 12-byte header, images wider or higher than
// kMaxImageSide) does not load. Every offset and size is checked against the data: hostile
// input gives an error, never a read past it. Any thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ui {

struct BmpImage {
  int32_t width = 0;
  int32_t height = 0;
  // Rows from the top, each pixel 0x00RRGGBB.
  std::vector<uint32_t> pixels;
};

// False with a reason when the data is not a BMP file this reader takes.
bool bmp_decode(std::span<const uint8_t> data, BmpImage& out, std::string* error = nullptr);
bool bmp_decode_file(const std::string& path, BmpImage& out, std::string* error = nullptr);

// A 24-bit bottom-up BMP file of 0x00RRGGBB pixels (rows from the top), for tools and tests.
std::vector<uint8_t> bmp_encode(int32_t width, int32_t height, std::span<const uint32_t> pixels);

}  // namespace ui
