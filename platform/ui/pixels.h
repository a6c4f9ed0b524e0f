#pragma once
// A 32-bit pixel buffer: blue in the low byte, then green and red; the top byte is free (the
// skins keep a transparency byte there). Rows can be addressed top-down or bottom-up, the way
// device-independent bitmaps are. Backs window pictures, the panel's back buffer and PNG files.
// One thread at a time.

#include <cstdint>
#include <string>

#include "platform/ui/geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

// A pixel word of a colour (0x00RRGGBB from 0x00BBGGRR).
constexpr uint32_t pixel_of(Colour c) {
  return (uint32_t(red_of(c)) << 16) | (uint32_t(green_of(c)) << 8) | blue_of(c);
}

class PixelBuffer {
 public:
  // A buffer of that size, all black. Sizes below 1 become 1.
  PixelBuffer(int32_t width, int32_t height);
  PixelBuffer(const PixelBuffer& o);
  PixelBuffer& operator=(const PixelBuffer& o);
  ~PixelBuffer();

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Pixels from one row to the next.
  int32_t stride() const { return stride_; }
  uint32_t* rowTopDown(int32_t y);
  const uint32_t* rowTopDown(int32_t y) const;
  // Row n counted from the bottom (n = 0 is the last row).
  uint32_t* rowBottomUp(int32_t n) { return rowTopDown(height_ - 1 - n); }
  // The pixel's colour bytes (top byte cleared).
  uint32_t pixel(int32_t x, int32_t y) const { return rowTopDown(y)[x] & 0xFFFFFF; }
  void setPixel(int32_t x, int32_t y, uint32_t p) { rowTopDown(y)[x] = p; }
  void fill(uint32_t p);
  // Copies a rectangle of another buffer here (clipped to both).
  void copyFrom(const PixelBuffer& src, const Rect& srcRect, Point dest);

  // PNG files (8-bit RGB). Reading gives an empty optional-like result: false with a reason.
  bool writePng(const std::string& path, std::string* error = nullptr) const;
  static bool readPng(const std::string& path, PixelBuffer& out, std::string* error = nullptr);

  // Marks pixels written directly as changed, before the drawing library reads them again.
  void markDirty();
  cairo_surface_t* surface() const { return surface_; }

 private:
  void flush() const;
  cairo_surface_t* surface_;
  int32_t width_, height_, stride_;
};

}  // namespace ui
