/*
 * Keeps an image as one cairo surface whose words the program also reads and writes directly, so
 * the two sides have to take turns. Row access flushes first, so that pending cairo drawing is in
 * memory; after direct writes the surface must be marked dirty before cairo draws from it. Filling
 * and copying do both themselves, while a caller writing through a row pointer calls markDirty on
 * its own. PNG files pass through cairo as well.
 */
#include "platform/ui/pixels.h"

#include "platform/ui/cairo_functions.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

// The largest side cairo makes an image surface of; a larger one would come back without
// pixels (a tool tip over an overlong hint asks for one).
constexpr int32_t kMaxSide = 32767;

}  // namespace

PixelBuffer::PixelBuffer(int32_t width, int32_t height)
    : width_(std::clamp(width, 1, kMaxSide)), height_(std::clamp(height, 1, kMaxSide)) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
  // Cairo gives the stride in bytes; it is kept in 32-bit words, since the row functions add it to
  // a uint32_t pointer.
  stride_ = cairo_image_surface_get_stride(surface_) / 4;
  std::memset(cairo_image_surface_get_data(surface_), 0, size_t(stride_) * 4 * height_);
  cairo_surface_mark_dirty(surface_);
}

PixelBuffer::PixelBuffer(const PixelBuffer& o) : PixelBuffer(o.width_, o.height_) {
  copyFrom(o, {0, 0, o.width_, o.height_}, {0, 0});
}

// Copies first, then swaps, so the old surface goes with the temporary. Row pointers and surface()
// results taken before an assignment are dead after it.
PixelBuffer& PixelBuffer::operator=(const PixelBuffer& o) {
  if (this == &o) return *this;
  PixelBuffer copy(o);
  std::swap(surface_, copy.surface_);
  std::swap(width_, copy.width_);
  std::swap(height_, copy.height_);
  std::swap(stride_, copy.stride_);
  return *this;
}

PixelBuffer::~PixelBuffer() { cairo_surface_destroy(surface_); }

void PixelBuffer::flush() const { cairo_surface_flush(surface_); }

uint32_t* PixelBuffer::rowTopDown(int32_t y) {
  flush();
  return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_)) + size_t(y) * stride_;
}

const uint32_t* PixelBuffer::rowTopDown(int32_t y) const {
  flush();
  return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_)) +
         size_t(y) * stride_;
}

void PixelBuffer::fill(uint32_t p) {
  for (int32_t y = 0; y < height_; ++y) std::fill_n(rowTopDown(y), width_, p);
  markDirty();
}

void PixelBuffer::copyFrom(const PixelBuffer& src, const Rect& srcRect, Point dest) {
  Rect s = srcRect.intersect({0, 0, src.width_, src.height_});
  if (s.empty()) return;
  Rect d = s.offset(dest.x - srcRect.left, dest.y - srcRect.top).intersect({0, 0, width_, height_});
  if (d.empty()) return;
  // Maps the clipped corner back into the source. With srcRect.left 5 and dest.x -3 the shift is
  // -8: column 5 would land on -3, the clip moves d.left to 0, and sx becomes 8, skipping the
  // three columns cut off.
  int32_t sx = d.left - (dest.x - srcRect.left), sy = d.top - (dest.y - srcRect.top);
  for (int32_t y = 0; y < d.height(); ++y)
    std::memcpy(rowTopDown(d.top + y) + d.left, src.rowTopDown(sy + y) + sx, size_t(d.width()) * 4);
  markDirty();
}

void PixelBuffer::markDirty() { cairo_surface_mark_dirty(surface_); }

bool PixelBuffer::writePng(const std::string& path, std::string* error) const {
  flush();
  cairo_status_t st = cairo_surface_write_to_png(surface_, path.c_str());
  if (st != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(st);
    return false;
  }
  return true;
}

bool PixelBuffer::readPng(const std::string& path, PixelBuffer& out, std::string* error) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  cairo_status_t st = cairo_surface_status(s);
  if (st != CAIRO_STATUS_SUCCESS) {
    if (error) *error = cairo_status_to_string(st);
    // Cairo returns a surface object even on failure, so it is released here too.
    cairo_surface_destroy(s);
    return false;
  }
  int32_t w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  PixelBuffer buffer(w, h);
  // Painted rather than copied by rows, because the loaded surface may have another pixel format;
  // cairo converts it.
  cairo_t* cr = cairo_create(buffer.surface_);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  // Assigned last, so a failed read leaves out unchanged.
  out = buffer;
  return true;
}

}  // namespace ui
