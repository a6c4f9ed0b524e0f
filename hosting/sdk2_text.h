#pragma once
// Text between the host and modules of interface versions 1 and 2, converted without allocating
// (the audio side converts in steady state): module texts are read within a bound, and every
// buffer the host fills stops at the size it was given, always terminated.
//
// "Narrow" text is UTF-8, or code page 1252 for pins that ask for it.

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

namespace sdk2text {

// Bytes a module text is read to at most.
inline constexpr size_t kMaxModuleText = 1024;

// Length of a module's zero-terminated text, read no further than `max` bytes; 0 for null.
size_t bounded_length(const char* text, size_t max = kMaxModuleText);
size_t bounded_length(const char16_t* text, size_t max = kMaxModuleText);

// Narrow text (at most kMaxModuleText bytes of it) widened into `out` (room for `capacity`
// units, terminated); answers the units written without the terminator.
int32_t widen(const char* text, bool cp1252, char16_t* out, int32_t capacity);
// Wide text narrowed into `out` (`capacity` bytes, terminated; UTF-8 is cut on a code point
// boundary); answers the bytes written without the terminator. Capacity 0 writes nothing.
int32_t narrow(CStringView text, bool cp1252, char* out, int32_t capacity);
// Wide text copied into `out` (`capacity` units, terminated); units written without the
// terminator.
int32_t copy_wide(CStringView text, char16_t* out, int32_t capacity);

}  // namespace sdk2text
