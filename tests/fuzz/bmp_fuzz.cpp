// Loads arbitrary bytes as a BMP skin image with a mask file and a key colour, as colour image
// and grey map. Input: key x, key y (one byte each, 255 = none), a two-byte length of the image
// file, the image file, then the mask file. Bad files must give no pixels; loaded images must
// have width × height pixels and draw without touching memory outside the picture.

#include <cstdlib>
#include <span>

#include "gui/skin_bitmap.h"
#include "platform/ui/dc.h"
#include "platform/ui/pixels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const int32_t keyX = data[0] == 255 ? -1 : data[0];
  const int32_t keyY = data[1] == 255 ? -1 : data[1];
  const size_t imageLength = std::min<size_t>(size - 4, size_t(data[2]) | (size_t(data[3]) << 8));
  const std::span<const uint8_t> file(data + 4, imageLength);
  const std::span<const uint8_t> mask(data + 4 + imageLength, size - 4 - imageLength);
  for (int32_t kind : {IMAGE_COLOUR, IMAGE_GREY_MAP}) {
    CSkinBitmap image(u"fuzz", kind);
    const bool failed = image.LoadBmp(file, mask, keyX, keyY);
    if (failed) {
      if (image.HasPixels()) std::abort();
      continue;
    }
    const size_t count = size_t(image.Width()) * size_t(image.Height());
    if ((kind == IMAGE_COLOUR ? image.ColourPixels().size() : image.GreyPixels().size()) != count)
      std::abort();
    ui::PixelBuffer buffer(16, 16);
    ui::DeviceContext dc(buffer);
    dc.setViewportOrigin({-3, 2});
    if (kind == IMAGE_COLOUR) {
      image.DrawGamma(dc, 1, -2, 40, 40, 1, 0);
      image.DrawLinear(dc, 0, 0, image.Width(), image.Height(), 0, 0);
      image.CreateGdiBitmap();
    } else {
      image.DrawTinted(dc, 0, 0, 20, 20, -1, 1, 0x123456);
    }
  }
  return 0;
}
