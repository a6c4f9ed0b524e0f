#include "platform/ui/system_libraries.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace ui::system_libraries {

namespace {

constexpr const char* kNames[] = {"libcairo.so.2", "libfontconfig.so.1", "libpng16.so.16",
                                  "libX11.so.6"};
constexpr int kCount = int(sizeof kNames / sizeof kNames[0]);

// Handles are never closed: the libraries keep process-wide state (fontconfig's configuration,
// Xlib's error handlers) that outlives any one user, and the plug-in's own static objects release
// their fonts while it unloads.
struct Opened {
  std::once_flag once;
  void* handle = nullptr;
  std::string error;
};
Opened g_opened[kCount];

Opened& opened(Library library) {
  Opened& o = g_opened[int(library)];
  std::call_once(o.once, [&] {
    o.handle = ::dlopen(kNames[int(library)], RTLD_NOW | RTLD_LOCAL);
    if (!o.handle) {
      const char* why = ::dlerror();
      o.error = std::string("cannot open ") + kNames[int(library)] + ": " + (why ? why : "?");
    }
  });
  return o;
}

}  // namespace

bool open(Library library, std::string* error) {
  const Opened& o = opened(library);
  if (!o.handle && error) *error = o.error;
  return o.handle != nullptr;
}

void* function(Library library, const char* name) {
  const Opened& o = opened(library);
  void* f = o.handle ? ::dlsym(o.handle, name) : nullptr;
  if (!f) {
    std::fprintf(stderr, "tonweaver: %s\n",
                 o.handle ? (std::string(kNames[int(library)]) + " has no function " + name).c_str()
                          : o.error.c_str());
    std::abort();
  }
  return f;
}

}  // namespace ui::system_libraries
