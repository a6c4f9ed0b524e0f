#pragma once
// Constant rows that source files place in a linker section named like an identifier: the
// linker gathers every object file's rows of one section into one array per image (a program or
// a shared library) and bounds it with the symbols __start_<section> and __stop_<section>.
// Loading the image runs no code for them; a registry reads its rows when it is first used.
// A row type's size is a multiple of its alignment, and that alignment at least what a compiler
// gives a variable of that size, so that the rows lie end to end; sanitizers add no redzones to
// such sections.

#include <span>

// Defines `static std::span<const Type> function()`: the rows of `section` (unquoted) in this
// image, empty when it has none. At namespace scope in the one source file that reads them; the
// bounds are hidden, so each image reads its own rows.
#define TW_LINKED_ROWS(Type, section, function)                                   \
  extern "C" {                                                                    \
  [[gnu::weak, gnu::visibility("hidden")]] extern const Type __start_##section[]; \
  [[gnu::weak, gnu::visibility("hidden")]] extern const Type __stop_##section[];  \
  }                                                                               \
  static std::span<const Type> function() {                                       \
    if (!__start_##section || !__stop_##section) return {};                       \
    return {__start_##section, __stop_##section};                                 \
  }
