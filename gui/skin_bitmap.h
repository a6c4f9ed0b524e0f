#pragma once
// CSkinBitmap: one skin image held as plain pixels, and the routines that composite it straight
// into a device context's pixel buffer. Images come from the document (raw pixels in old
// documents, PNG bytes in newer ones) or from BMP and PNG files (a BMP may bring a "_mask.bmp"
// file or a key colour for its transparency). Colour images hold one word per pixel: blue in
// bits 0-7, green 8-15, red 16-23 and the transparency T in bits 24-31 (0 opaque, 255 clear);
// grey maps hold one coverage byte per pixel (255 full). CAnimBitmap (gui/anim_bitmap.h) is the
// form every skin image takes.
//
// Threads: an image is filled once (by its reader or its loader) on the thread that makes it;
// afterwards it is only read, and drawing it from several threads at once is safe.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/text.h"
#include "platform/ui/geometry.h"
#include "platform/ui/pixels.h"

class DeferredBytes;
namespace ui {
class DeviceContext;
}  // namespace ui

enum ImageKind : int32_t { IMAGE_COLOUR = 0, IMAGE_GREY_MAP = 1 };

class CSkinBitmap : public CObject {
  TW_DECLARE_SERIAL(CSkinBitmap)

 public:
  CSkinBitmap() = default;
  CSkinBitmap(CString name, int32_t kind) : name_(std::move(name)), kind_(kind) {}
  ~CSkinBitmap() override;

  // Document images. Reading: height, width, name; above 95162 the kind; above 94960 a byte
  // count and PNG bytes (the size comes from the PNG data); older documents a pixel count, a
  // skipped word and the raw colour pixels (a count other than width × height gives no
  // pixels). Writing does the same for the archive's document version (PNG bytes from 94961).
  void Serialize(CArchive& ar) override;

  // Loads a file, replacing the pixels: true when the load failed (no file, not decodable,
  // not a BMP this system reads). ".png" (any case) is decoded as PNG; anything else is a BMP
  // with its "_mask.bmp" file when there is one (the mask's red byte is T), else the colour of
  // the pixel at the key position (when x >= 0) is made fully transparent everywhere.
  bool Load(const std::string& path, int32_t transparentX = -1, int32_t transparentY = -1);
  // The same from bytes already read (mask may be empty: none).
  bool LoadBmp(std::span<const uint8_t> image, std::span<const uint8_t> mask,
               int32_t transparentX = -1, int32_t transparentY = -1);
  bool LoadPng(std::span<const uint8_t> bytes);

  const CString& GetName() const { return name_; }
  void SetName(CString name) { name_ = std::move(name); }
  int32_t GetKind() const { return kind_; }
  int32_t Width() const {
    decode();
    return width_;
  }
  int32_t Height() const {
    decode();
    return height_;
  }
  bool HasPixels() const {
    decode();
    return !colour_.empty() || !grey_.empty();
  }
  // The word at (x, y) of a colour image / the byte of a grey map; 0 without pixels or outside.
  uint32_t GetPixel32(int32_t x, int32_t y) const;
  uint8_t GetPixel8(int32_t x, int32_t y) const;
  std::span<const uint32_t> ColourPixels() const {
    decode();
    return colour_;
  }
  std::span<const uint8_t> GreyPixels() const {
    decode();
    return grey_;
  }
  // Replaces the pixels (sizes 1 to 8192; the count must be width × height, else no pixels).
  void SetColourPixels(int32_t width, int32_t height, std::vector<uint32_t> pixels);
  void SetGreyPixels(int32_t width, int32_t height, std::vector<uint8_t> pixels);

  // Composite the w × h source rectangle at (sx, sy) onto the logical point (x, y) of dc,
  // within its clip region. DrawLinear blends each channel linearly with T, DrawGamma in
  // linear light through the gamma tables (colour images); DrawTinted paints the colour
  // (0x00BBGGRR) through a grey map's coverage, in linear light. Rows and columns outside the
  // image are not drawn; an image without pixels draws nothing.
  void DrawLinear(ui::DeviceContext& dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                  int32_t sy) const;
  void DrawGamma(ui::DeviceContext& dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                 int32_t sy) const;
  void DrawTinted(ui::DeviceContext& dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                  int32_t sy, uint32_t colour) const;
  // Cuts the rectangle to dc's clip box (logical): true when nothing is left.
  static bool ClipToDC(const ui::DeviceContext& dc, int32_t& x, int32_t& y, int32_t& w, int32_t& h,
                       int32_t& sx, int32_t& sy);
  // The same against a given clip box.
  static bool ClipToBox(const ui::Rect& clip, int32_t& x, int32_t& y, int32_t& w, int32_t& h,
                        int32_t& sx, int32_t& sy);

  // The image as an opaque picture for ordinary drawing (black where T is not 0), made on
  // first use; null for an image without colour pixels.
  const ui::PixelBuffer* CreateGdiBitmap();

 protected:
  void DropPixels();
  // A document's images keep their PNG bytes (or, from a file that offers it, where to read
  // them) when the document loads and are decoded when first used (a plug-in whose panel is
  // never shown decodes none). Any thread that uses an image may
  // be the first; the decode runs once, under the image's own lock.
  void decode() const {
    if (pendingPng_.load(std::memory_order_acquire)) decodePending();
  }

  CString name_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t kind_ = IMAGE_COLOUR;

 private:
  void decodePending() const;
  // Decodes into the (empty) pixels: true when the bytes are no PNG this system reads.
  bool decodePng(std::span<const uint8_t> bytes);

  enum class Blend { linear, gamma, tint };
  void Composite(ui::DeviceContext& dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx,
                 int32_t sy, Blend blend, uint32_t tint) const;

  std::vector<uint32_t> colour_;
  std::vector<uint8_t> grey_;
  std::unique_ptr<ui::PixelBuffer> gdi_;
  std::vector<uint8_t> png_;                       // the bytes to decode while pendingPng_ is set
  std::shared_ptr<const DeferredBytes> pngLater_;  // or where to read them
  mutable std::atomic<bool> pendingPng_{false};
  mutable std::mutex decodeMutex_;
};

// The skin gamma tables (core/conversion.h) computed from their definition in single
// precision: linear[i] = nearest integer to (i / 255)^2.2 × 16384, midpoints[0] = 0,
// midpoints[j] = (linear[j - 1] + linear[j]) / 2. The tables in use are compile-time constants
// with these values (shared by every instance without a write at start); tests compare them.
void init_gamma_tables(int32_t linear[256], int32_t midpoints[256]);
