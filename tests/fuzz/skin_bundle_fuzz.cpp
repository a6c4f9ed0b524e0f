// Reads arbitrary bytes as the skin block a plug-in library carries, and makes a skin of its
// files (style file, PNG images and their side-car files). A damaged block must be refused
// whole; nothing may crash.

#include <cstdlib>

#include "gui/skin.h"
#include "gui/skin_bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<SkinFile> files;
  if (!unpack_skin_files(std::span(data, size), files)) {
    if (!files.empty()) std::abort();
    return 0;
  }
  for (const SkinFile& f : files)
    if (!valid_skin_file_name(f.name)) std::abort();
  SkinList list;
  std::unique_ptr<SkinInfo> skin = skin_from_files(&list, u"fuzz", files);
  for (const AnimBitmapRef& image : skin->Images())
    if (!image->HasPixels()) std::abort();
  return 0;
}
