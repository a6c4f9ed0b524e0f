#include "platform/ui/x11_backend.h"

namespace ui {

std::unique_ptr<Backend> openX11Backend(uint64_t, std::string* why) {
  if (why) *why = "this build has no X11 back end";
  return nullptr;
}

uint64_t x11WindowOf(Window&) { return 0; }

}  // namespace ui
