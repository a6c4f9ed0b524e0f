/*
 * Holds the pixels of one skin image, moves them in and out of documents, PNG data and BMP data,
 * and blends them into a device context's pixel buffer. Each load, set or document read starts
 * with DropPixels, so old pixels, the cached picture and waiting PNG bytes never mix with new
 * ones. Reading a newer document only stores the PNG source and raises pendingPng_; the first
 * getter or draw call then goes through decode(), which fills the pixels under a lock. The three
 * draw calls share Composite, which clips in logical and then in buffer coordinates before it
 * touches a pixel.
 */
#include "gui/skin_bitmap.h"

#include <algorithm>
#include <cmath>

#include "core/conversion.h"
#include "core/document_version.h"
#include "platform/deferred_bytes.h"
#include "platform/files.h"
#include "platform/ui/bmp_file.h"
#include "platform/ui/dc.h"
#include "platform/ui/pixels.h"
#include "platform/ui/png_codec.h"

TW_IMPLEMENT_SERIAL(CSkinBitmap, CObject, 1)

namespace {

// Callers test this before they multiply the sides: a negative side cast to size_t would become a
// huge number.
bool valid_size(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && width <= ui::kMaxImageSide && height <= ui::kMaxImageSide;
}

// Changes only ASCII letters, so the bytes of UTF-8 characters pass through and the locale has no
// influence.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The path's extension (after the last '.' of its last part), lower case; empty when none.
std::string extension_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "skins.v2/button" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return lower_ascii(path.substr(dot + 1));
}

std::string without_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

inline uint32_t channel(uint32_t word, int shift) { return (word >> shift) & 0xFF; }

// Moves each channel of s towards d by t / 256, rounding down: s 200, d 100, t 128 gives 200 +
// (-12800 >> 8) = 150. The top byte of the result stays 0.
uint32_t blend_linear(uint32_t s, uint32_t d, int32_t t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t sc = int32_t(channel(s, shift)), dc = int32_t(channel(d, shift));
    out |= uint32_t(sc + (((dc - sc) * t) >> 8)) << shift;
  }
  return out;
}

// Each channel of s and d mixed in linear light: a / 16384 of d's, the rest s's.
uint32_t blend_gamma(uint32_t s, uint32_t d, int32_t a) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int32_t ls = gamma_to_linear[channel(s, shift)];
    const int32_t ld = gamma_to_linear[channel(d, shift)];
    // The table values run from 0 to 16384, so the product is at most 16384 × 16384 = 268,435,456
    // and fits in 32 bits. The lookup turns the linear sum back into a channel value.
    out |= uint32_t(sorted_table_index(ls + (ld - ls) * a / 16384)) << shift;
  }
  return out;
}

}  // namespace

CSkinBitmap::~CSkinBitmap() = default;

// Also frees the memory, which clear() alone would keep. The picture in gdi_ is made from colour_,
// so it has to go too or CreateGdiBitmap would return the old image. Name, kind and size stay.
void CSkinBitmap::DropPixels() {
  pendingPng_.store(false, std::memory_order_relaxed);
  png_.clear();
  png_.shrink_to_fit();
  pngLater_.reset();
  colour_.clear();
  colour_.shrink_to_fit();
  grey_.clear();
  grey_.shrink_to_fit();
  gdi_.reset();
}

void CSkinBitmap::SetColourPixels(int32_t width, int32_t height, std::vector<uint32_t> pixels) {
  DropPixels();
  width_ = width;
  height_ = height;
  // On a mismatch the given size stays recorded but the image has no pixels, so HasPixels is false
  // and drawing does nothing.
  if (valid_size(width, height) && pixels.size() == size_t(width) * size_t(height))
    colour_ = std::move(pixels);
}

void CSkinBitmap::SetGreyPixels(int32_t width, int32_t height, std::vector<uint8_t> pixels) {
  DropPixels();
  width_ = width;
  height_ = height;
  if (valid_size(width, height) && pixels.size() == size_t(width) * size_t(height))
    grey_ = std::move(pixels);
}

uint32_t CSkinBitmap::GetPixel32(int32_t x, int32_t y) const {
  // Decoding comes before the range test because it can replace width_ and height_ as well as the
  // pixels.
  decode();
  if (colour_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return colour_[size_t(y) * size_t(width_) + size_t(x)];
}

uint8_t CSkinBitmap::GetPixel8(int32_t x, int32_t y) const {
  decode();
  if (grey_.empty() || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return grey_[size_t(y) * size_t(width_) + size_t(x)];
}

// ---- document form ----

void CSkinBitmap::Serialize(CArchive& ar) {
  const int32_t v = get_document_version();
  if (ar.IsStoring()) {
    // Needed before the first write: until then the pixels may still be waiting PNG bytes, and the
    // size comes from the PNG data.
    decode();
    ar << height_ << width_ << CStringView(name_);
    if (v > 95162) ar << kind_;
    if (v > 94960) {
      // An image without pixels leaves this empty and is written as a byte count of 0.
      std::vector<uint8_t> png;
      if (!colour_.empty()) ui::png_encode(width_, height_, colour_, png);
      if (!grey_.empty()) ui::png_encode_grey(width_, height_, grey_, png);
      ar << int32_t(png.size());
      ar.Write(png.data(), png.size());
    } else {
      ar << int32_t(colour_.size()) << int32_t{0};
      for (uint32_t word : colour_) ar << word;
    }
    return;
  }
  DropPixels();
  ar >> height_ >> width_;
  name_ = ar.ReadString();
  if (v > 95162) {
    int32_t kind = 0;
    ar >> kind;
    // Any unknown value becomes a colour image, so kind_ holds one of the two known kinds after
    // such a read.
    kind_ = kind == IMAGE_GREY_MAP ? IMAGE_GREY_MAP : IMAGE_COLOUR;
  }
  if (v > 94960) {
    int32_t count = 0;
    ar >> count;
    // Tested before the unsigned casts below, which would turn -1 into 18446744073709551615.
    if (count < 0)
      throw CArchiveException(CArchiveException::genericException, {},
                              "negative PNG byte count of a skin image");
    // Left in the file until first used when the file offers it (a panel never shown reads none).
    ar.CheckAvailable(uint64_t(count));
    if (auto* deferring = dynamic_cast<DeferringFile*>(&ar.GetFile()))
      pngLater_ = deferring->Defer(size_t(count));
    // Reads the bytes now when the file cannot defer or Defer gave nothing, so just one of png_
    // and pngLater_ is the source.
    if (!pngLater_) png_ = ar.ReadBytes(size_t(count));
    // Set last, with release order: a thread that sees the flag in decode() also sees the PNG
    // source stored above.
    pendingPng_.store(true, std::memory_order_release);
    return;
  }
  int32_t count = 0;
  ar >> count;
  // The extra word is present even when the count is 0, so it is read before the early return to
  // keep the archive in step.
  ar.Read<int32_t>();
  if (count < 1) return;
  // Checks the byte need, four per pixel, before memory is set aside for a count taken from the
  // document.
  ar.CheckAvailable(uint64_t(count) * 4);
  std::vector<uint32_t> pixels(static_cast<size_t>(count));
  for (uint32_t& word : pixels) ar >> word;
  // The words have been consumed by now, so a mismatched size only loses the pixels and does not
  // disturb what follows in the archive.
  if (kind_ == IMAGE_COLOUR && valid_size(width_, height_) &&
      size_t(count) == size_t(width_) * size_t(height_))
    colour_ = std::move(pixels);
}

// ---- files ----

void CSkinBitmap::decodePending() const {
  std::lock_guard<std::mutex> lock(decodeMutex_);
  // Second test, now under the lock: of two threads that both saw the flag set, the later one
  // finds it cleared and leaves. The mutex gives the ordering, so a relaxed load is enough.
  if (!pendingPng_.load(std::memory_order_relaxed)) return;
  // The pixels are the image's own state made on demand: filled here once, before the flag
  // tells other readers they are there.
  auto* self = const_cast<CSkinBitmap*>(this);
  // Moved into a local so that the compressed bytes are freed once the pixels exist.
  std::vector<uint8_t> png = std::move(self->png_);
  self->png_ = {};
  if (const std::shared_ptr<const DeferredBytes> later = std::move(self->pngLater_)) {
    self->pngLater_.reset();
    if (!later->Read(png)) png.clear();  // bytes that can no longer be read decode to no pixels
  }
  self->decodePng(png);
  // Cleared even when decoding failed, so bad bytes are not tried again on each use. The release
  // order makes the new pixels visible to threads that then skip decodePending.
  pendingPng_.store(false, std::memory_order_release);
}

bool CSkinBitmap::LoadPng(std::span<const uint8_t> bytes) {
  DropPixels();
  return decodePng(bytes);
}

// Does not call DropPixels: decodePending runs this while other threads may test pendingPng_, and
// clearing the flag early would let them read unfinished pixels. The size and pixels change only
// after a successful decode.
bool CSkinBitmap::decodePng(std::span<const uint8_t> bytes) {
  ui::DecodedImage image;
  if (ui::png_decode_memory(bytes, kind_ == IMAGE_GREY_MAP, image) != ui::PngStatus::ok)
    return true;
  width_ = image.width;
  height_ = image.height;
  colour_ = std::move(image.colour);
  grey_ = std::move(image.grey);
  return false;
}

bool CSkinBitmap::LoadBmp(std::span<const uint8_t> bytes, std::span<const uint8_t> maskBytes,
                          int32_t transparentX, int32_t transparentY) {
  DropPixels();
  ui::BmpImage image;
  // bmp_decode answers true for success, while the loaders here answer true for failure.
  if (!ui::bmp_decode(bytes, image)) return true;
  const size_t count = image.pixels.size();
  if (kind_ == IMAGE_GREY_MAP) {
    std::vector<uint8_t> grey(count);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t p = image.pixels[i];
      // Plain average of the three channels, rounded down: 255, 128 and 0 give 383 / 3 = 127. Mask
      // and key position play no part for a grey map.
      grey[i] = uint8_t((channel(p, 16) + channel(p, 8) + channel(p, 0)) / 3);
    }
    width_ = image.width;
    height_ = image.height;
    grey_ = std::move(grey);
    return false;
  }
  ui::BmpImage mask;
  // A mask that does not decode counts as no mask, so the key position is then used.
  const bool hasMask = !maskBytes.empty() && ui::bmp_decode(maskBytes, mask);
  if (hasMask) {
    // T is the mask's red byte; pixels the mask does not cover stay opaque.
    for (int32_t y = 0; y < image.height && y < mask.height; ++y)
      for (int32_t x = 0; x < image.width && x < mask.width; ++x)
        image.pixels[size_t(y) * size_t(image.width) + size_t(x)] |=
            channel(mask.pixels[size_t(y) * size_t(mask.width) + size_t(x)], 16) << 24;
  } else if (transparentX >= 0 && transparentY >= 0 && transparentX < image.width &&
             transparentY < image.height) {
    // Copied by value because the loop below also overwrites the key pixel itself; a reference
    // would change the colour being compared halfway through.
    const uint32_t key =
        image.pixels[size_t(transparentY) * size_t(image.width) + size_t(transparentX)];
    for (uint32_t& p : image.pixels)
      if (p == key) p = 0xFF000000u;
  }
  width_ = image.width;
  height_ = image.height;
  colour_ = std::move(image.pixels);
  return false;
}

bool CSkinBitmap::Load(const std::string& path, int32_t transparentX, int32_t transparentY) {
  DropPixels();
  if (!files::file_exists(path)) return true;
  std::vector<uint8_t> bytes, mask;
  try {
    bytes = files::read_file(path);
    if (extension_of(path) == "png") return LoadPng(bytes);
    // "panel/knob.bmp" looks for "panel/knob_mask.bmp". A missing mask is fine, but an exception
    // while reading one fails the whole load.
    const std::string maskPath = without_extension(path) + "_mask.bmp";
    if (files::file_exists(maskPath)) mask = files::read_file(maskPath);
  } catch (const std::exception&) {
    return true;
  }
  return LoadBmp(bytes, mask, transparentX, transparentY);
}

// ---- drawing ----

bool CSkinBitmap::ClipToBox(const ui::Rect& clip, int32_t& x, int32_t& y, int32_t& w, int32_t& h,
                            int32_t& sx, int32_t& sy) {
  // Bottom and right only shorten the rectangle; the source start moves only for the left and top
  // cuts below.
  h = std::min(h, clip.bottom - y);
  if (h < 0) return true;
  w = std::min(w, clip.right - x);
  if (w < 0) return true;
  if (x < clip.left) {
    if (x + w <= clip.left) return true;
    // The source start advances by the columns cut, so the rest stays in place: clip.left 10, x 4,
    // w 20, sx 0 gives cut 6, then x 10, w 14, sx 6.
    const int32_t cut = std::min(clip.left, x + w) - x;
    w -= cut;
    x = clip.left;
    sx += cut;
  }
  if (y < clip.top) {
    if (y + h <= clip.top) return true;
    const int32_t cut = std::min(clip.top, y + h) - y;
    h -= cut;
    y = clip.top;
    sy += cut;
  }
  return false;
}

bool CSkinBitmap::ClipToDC(const ui::DeviceContext& dc, int32_t& x, int32_t& y, int32_t& w,
                           int32_t& h, int32_t& sx, int32_t& sy) {
  return ClipToBox(dc.clipBox(), x, y, w, h, sx, sy);
}

void CSkinBitmap::Composite(ui::DeviceContext& dc, int32_t x, int32_t y, int32_t w, int32_t h,
                            int32_t sx, int32_t sy, Blend blend, uint32_t tint) const {
  decode();
  // Tinting needs a grey map and the other modes a colour image; the wrong kind draws nothing.
  if (blend == Blend::tint ? grey_.empty() : colour_.empty()) return;
  if (ClipToDC(dc, x, y, w, h, sx, sy)) return;
  // Only the part of the source rectangle that lies inside the image.
  if (sx < 0) {
    // Columns left of the image are skipped on both sides: sx -3, x 50, w 10 becomes sx 0, x 53, w
    // 7.
    w += sx;
    x -= sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    y -= sy;
    sy = 0;
  }
  w = std::min(w, width_ - sx);
  h = std::min(h, height_ - sy);
  if (w <= 0 || h <= 0) return;

  ui::PixelBuffer& buffer = dc.target();
  const ui::Point origin = dc.viewportOrigin();
  // From here on coordinates are buffer pixels. The intersection keeps the unchecked row and
  // column accesses below inside the buffer.
  const ui::Rect dest = ui::Rect{x, y, x + w, y + h}.offset(origin).intersect(
      {0, 0, buffer.width(), buffer.height()});
  if (dest.empty()) return;
  const uint32_t tintWord = ui::pixel_of(tint);
  // A copy, so moving it to buffer coordinates leaves the device context's own region alone.
  ui::Region clip = dc.clipRegion();
  clip.offset(origin.x, origin.y);
  for (const ui::Rect& part : clip.rects()) {
    const ui::Rect r = part.intersect(dest);
    if (r.empty()) continue;
    for (int32_t by = r.top; by < r.bottom; ++by) {
      uint32_t* row = buffer.rowTopDown(by);
      // dest.top cancels out, so the source row is counted from the unclipped top: sy 2, y 5,
      // origin 100, buffer row 110 gives 2 + 110 - 105 = 7.
      const size_t srcRow = size_t(sy + (by - dest.top) + (dest.top - (y + origin.y)));
      const int32_t srcX0 = sx + (r.left - (x + origin.x));
      for (int32_t bx = r.left; bx < r.right; ++bx) {
        const size_t srcIndex = srcRow * size_t(width_) + size_t(srcX0 + (bx - r.left));
        uint32_t& d = row[bx];
        if (blend == Blend::tint) {
          const int32_t k = grey_[srcIndex];
          if (k == 0) continue;
          if (k == 255) {
            d = tintWord;
            continue;
          }
          // blend_gamma takes the destination's share, hence 255 - k; adding 127 rounds to
          // nearest. k 128 gives (127 × 16384 + 127) / 255 = 8160, about half.
          d = blend_gamma(tintWord, d, ((255 - k) * 16384 + 127) / 255);
          continue;
        }
        const uint32_t s = colour_[srcIndex];
        const int32_t t = int32_t(s >> 24);
        // The two extremes skip the blend: 255 keeps the destination, and 0 copies the source with
        // its T byte cleared.
        if (t == 255) continue;
        if (t == 0) {
          d = s & 0xFFFFFF;
        } else if (blend == Blend::linear) {
          d = blend_linear(s, d, t);
        } else {
          // The low 14 bits are 0 after the shift, so the OR adds 127 for rounding: t 128 gives
          // 2097279 / 255 = 8224.
          d = blend_gamma(s, d, ((t << 14) | 127) / 255);
        }
      }
    }
  }
  buffer.markDirty();
}

void CSkinBitmap::DrawLinear(ui::DeviceContext& dc, int32_t x, int32_t y, int32_t w, int32_t h,
                             int32_t sx, int32_t sy) const {
  Composite(dc, x, y, w, h, sx, sy, Blend::linear, 0);
}

void CSkinBitmap::DrawGamma(ui::DeviceContext& dc, int32_t x, int32_t y, int32_t w, int32_t h,
                            int32_t sx, int32_t sy) const {
  Composite(dc, x, y, w, h, sx, sy, Blend::gamma, 0);
}

void CSkinBitmap::DrawTinted(ui::DeviceContext& dc, int32_t x, int32_t y, int32_t w, int32_t h,
                             int32_t sx, int32_t sy, uint32_t colour) const {
  Composite(dc, x, y, w, h, sx, sy, Blend::tint, colour);
}

// The image owns the picture, and the pointer holds until the pixels are next replaced or the
// image is destroyed.
const ui::PixelBuffer* CSkinBitmap::CreateGdiBitmap() {
  decode();
  if (colour_.empty()) return nullptr;
  if (!gdi_) {
    auto picture = std::make_unique<ui::PixelBuffer>(width_, height_);
    for (int32_t y = 0; y < height_; ++y) {
      uint32_t* row = picture->rowTopDown(y);
      for (int32_t x = 0; x < width_; ++x) {
        const uint32_t s = colour_[size_t(y) * size_t(width_) + size_t(x)];
        row[x] = (s >> 24) != 0 ? 0 : (s & 0xFFFFFF);
      }
    }
    picture->markDirty();
    gdi_ = std::move(picture);
  }
  return gdi_.get();
}

void init_gamma_tables(int32_t linear[256], int32_t midpoints[256]) {
  const float exponent = 2.2f;
  for (int i = 0; i < 256; ++i) {
    const float base = float(i) / 255.0f;
    const float power = std::pow(base, exponent);
    // Small inputs collapse: entries 0, 1 and 2 round to 0, entry 3 is the first to reach 1, and
    // entry 255 is 16384.
    linear[i] = int32_t(std::lround(power * 16384.0f));
  }
  midpoints[0] = 0;
  // Needs linear complete and starts at 1 because it looks one entry back. Integer division rounds
  // down: midpoints[3] = (0 + 1) / 2 = 0.
  for (int j = 1; j < 256; ++j) midpoints[j] = (linear[j - 1] + linear[j]) / 2;
}
