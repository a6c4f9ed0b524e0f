// The drawing layer's system libraries (cairo, fontconfig, libpng, Xlib) are opened on first use
// instead of being linked: loading the plug-in then maps only its own code, and a host that never
// shows the editor or draws a panel never pays for them. Any thread may call.
#pragma once

#include <string>
#include <utility>

namespace ui::system_libraries {

enum class Library { cairo, fontconfig, png, x11 };

// Opens the library once for the process (it stays loaded); false with the reason when it cannot
// be opened. Callers that can fail cleanly ask first.
bool open(Library library, std::string* error = nullptr);

// The address of one of the library's functions. A missing library or function is reported on
// standard error and aborts: the drawing code cannot go on without it, and the packages that
// install the plug-in install these libraries.
void* function(Library library, const char* name);

}  // namespace ui::system_libraries

// TW_SYSTEM_FUNCTION(library, name) declares, in the enclosing namespace, a callable object `name`
// that forwards to the library's function of that name, whose declaration (the library's own
// header) must be in view. Unqualified calls in that namespace find the object, so the code reads
// as calls of the library. The address is looked up on the first call.
#define TW_SYSTEM_FUNCTION(library, name)                                                     \
  struct name##_forward {                                                                     \
    template <class... Args>                                                                  \
    decltype(auto) operator()(Args&&... args) const {                                         \
      static const auto f = reinterpret_cast<decltype(&::name)>(                              \
          ::ui::system_libraries::function(::ui::system_libraries::Library::library, #name)); \
      return f(std::forward<Args>(args)...);                                                  \
    }                                                                                         \
  };                                                                                          \
  [[maybe_unused]] inline constexpr name##_forward name {}
