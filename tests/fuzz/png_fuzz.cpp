// Decodes arbitrary bytes as a PNG image in both skin layouts. Chunk checksums are set right
// first (a fuzzer cannot guess them), so the decoder's handling of the chunks themselves is
// reached. Bad data must give no pixels and leave the output as it was; a decoded image must
// have width × height pixels within the size limit.

#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "gui/skin_bitmap.h"
#include "platform/ui/png_codec.h"

namespace {

void fix_checksums(std::vector<uint8_t>& d) {
  size_t pos = 8;
  while (pos + 12 <= d.size()) {
    const uint32_t length = (uint32_t(d[pos]) << 24) | (uint32_t(d[pos + 1]) << 16) |
                            (uint32_t(d[pos + 2]) << 8) | d[pos + 3];
    if (length > d.size() - pos - 12) break;
    const uLong crc = crc32(0, d.data() + pos + 4, uInt(length + 4));
    const size_t at = pos + 8 + length;
    d[at] = uint8_t(crc >> 24);
    d[at + 1] = uint8_t(crc >> 16);
    d[at + 2] = uint8_t(crc >> 8);
    d[at + 3] = uint8_t(crc);
    pos = at + 4;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  fix_checksums(bytes);
  for (bool grey : {false, true}) {
    ui::DecodedImage image;
    image.width = -7;
    const ui::PngStatus status = ui::png_decode_memory(bytes, grey, image);
    if (status != ui::PngStatus::ok) {
      if (image.width != -7 || !image.colour.empty() || !image.grey.empty()) std::abort();
      continue;
    }
    const size_t count = size_t(image.width) * size_t(image.height);
    if (image.width < 1 || image.height < 1 || image.width > ui::kMaxImageSide ||
        image.height > ui::kMaxImageSide ||
        (grey ? image.grey.size() : image.colour.size()) != count)
      std::abort();
  }
  // The same through a skin image.
  CSkinBitmap image(u"fuzz", IMAGE_COLOUR);
  if (!image.LoadPng(bytes) && !image.HasPixels()) std::abort();
  return 0;
}
