#pragma once
// Text of the system: UTF-16 inside (CString), narrowed to UTF-8 or code page 1252 at the edges.
// Number text is read and written in the "C" locale whatever the process locale is.
// All functions are pure and may be called from any thread.

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

// The system's wide text. Both the class library's string and the standard wide string of the
// original design map to this one type.
using CString = std::u16string;
using CStringView = std::u16string_view;

namespace text {

// UTF-8 to UTF-16; invalid or truncated sequences become U+FFFD.
CString from_utf8(std::string_view utf8);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string to_utf8(CStringView wide);

// Code page 1252, one byte per character both ways. Characters with no 1252 form become '?';
// the five undefined bytes (0x81, 0x8D, 0x8F, 0x90, 0x9D) widen to the same code point.
CString from_cp1252(std::string_view bytes);
std::string to_cp1252(CStringView wide);

// Length of the longest prefix of `utf8` of at most `max_bytes` bytes that ends on a code point
// boundary.
size_t utf8_prefix_length(std::string_view utf8, size_t max_bytes);

// printf-style formatting in the "C" locale (decimal point '.', no grouping).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);
// The same, widened from UTF-8 (arguments for %s are UTF-8).
CString wformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// C library number parsing in the "C" locale, over narrow text: leading white space, sign,
// digits; stops at the first character that does not fit; no number gives 0. `end` (optional)
// receives the number of characters consumed.
double parse_double(std::string_view s, size_t* end = nullptr);
long long parse_integer(std::string_view s, int base, size_t* end = nullptr);

// Narrows wide text for number parsing: every unit above 0x7F becomes a character that no
// number contains, so parsing stops there as it would on the wide text.
std::string ascii_for_parsing(CStringView wide);

}  // namespace text

// Convenience: a UTF-16 copy of UTF-8 text (literals in code and tests).
inline CString W(std::string_view utf8) { return text::from_utf8(utf8); }
