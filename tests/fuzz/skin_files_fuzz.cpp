// The skin's text and block files from arbitrary bytes. The first byte chooses the reader, the
// rest is its input:
//   0  a style file ("global.txt"): every category read must be found by its own name;
//   1  an animation strip's side-car file, then the frames of a small image sized with it;
//   2  the skin block a plug-in library carries (a damaged one is refused whole, read in memory
//      or through a reader alike), and a skin made of its files (style file, PNG images and
//      their side-car files).
// Nothing may crash or hang.

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "gui/skin.h"
#include "gui/skin_bundle.h"

namespace {

void style(std::string_view text) {
  SkinList list;
  SkinInfo skin(&list, u"fuzz", text);
  for (const auto& category : skin.Categories()) {
    const SkinFontInfo* found = skin.GetFontInfo(category->name);
    if (found->name != category->name) std::abort();
  }
  for (int32_t n = -1; n < 8; ++n) skin.GetFontInfoByIndex(n);
}

void side_car(std::string_view text) {
  CAnimBitmap image(u"fuzz", IMAGE_COLOUR);
  int32_t keyX = -1, keyY = -1;
  const bool frameSizeGiven = image.ParseSettings(text, keyX, keyY);
  image.SetColourPixels(8, 24, std::vector<uint32_t>(8 * 24));
  image.FinishFrames(frameSizeGiven);
  image.GetCellSize();
  image.GetHandleRange();
}

void block(std::span<const uint8_t> bytes) {
  // The block walked as the plug-in walks its own, a small window at a time from a reader, must
  // judge it as the reader of a block in memory does. The folder cannot be made, so nothing is
  // written: a sound block stops there.
  std::string inMemory, windowed;
  std::vector<SkinFileView> views;
  const bool sound = list_skin_files(bytes, views, &inMemory);
  const size_t installed = install_skin_block(
      bytes.size(),
      [bytes](uint64_t at, void* destination, size_t n) {
        if (at > bytes.size() || n > bytes.size() - at) std::abort();  // read past the block
        std::memcpy(destination, bytes.data() + at, n);
        return true;
      },
      "/dev/null/skins/", 1, &windowed);
  if (installed != 0 || (!sound && windowed != inMemory)) std::abort();

  std::vector<SkinFile> files;
  if (!unpack_skin_files(bytes, files)) {
    if (!files.empty() || sound) std::abort();
    return;
  }
  if (files.size() != views.size()) std::abort();
  for (const SkinFile& f : files)
    if (!valid_skin_file_name(f.name)) std::abort();
  SkinList list;
  std::unique_ptr<SkinInfo> skin = skin_from_files(&list, u"fuzz", files);
  for (const AnimBitmapRef& image : skin->Images())
    if (!image->HasPixels()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0: style(text); break;
    case 1: side_car(text); break;
    default: block(std::span(data + 1, size - 1)); break;
  }
  return 0;
}
