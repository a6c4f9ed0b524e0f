// Reads arbitrary bytes as the side-car file of an animation strip, then sizes the frames of a
// small image with it. Nothing may crash or hang.

#include <string_view>
#include <vector>

#include "gui/anim_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CAnimBitmap image(u"fuzz", IMAGE_COLOUR);
  int32_t keyX = -1, keyY = -1;
  const bool frameSizeGiven =
      image.ParseSettings(std::string_view(reinterpret_cast<const char*>(data), size), keyX, keyY);
  image.SetColourPixels(8, 24, std::vector<uint32_t>(8 * 24));
  image.FinishFrames(frameSizeGiven);
  image.GetCellSize();
  image.GetHandleRange();
  return 0;
}
