// Reads arbitrary bytes as a skin's style file ("global.txt"), then looks its categories up.
// Nothing may crash or hang; every category read must be found by its own name.

#include <cstdlib>
#include <string_view>

#include "gui/skin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SkinList list;
  SkinInfo skin(&list, u"fuzz", std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& category : skin.Categories()) {
    const SkinFontInfo* found = skin.GetFontInfo(category->name);
    if (found->name != category->name) std::abort();
  }
  for (int32_t n = -1; n < 8; ++n) skin.GetFontInfoByIndex(n);
  return 0;
}
