#pragma once
// Text helpers of the skin files (the style file "global.txt" and the side-car files of skin
// images): lines, trimming, leading numbers and colours, and the style file's tokens. Plain
// functions over bytes; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace skin_text {

// Skin text files larger than this are not read (they are a few hundred bytes).
inline constexpr size_t kMaxTextFileBytes = 1 << 20;

// The lines of a text, without their line ends ("\n", "\r\n" or "\r").
std::vector<std::string_view> lines(std::string_view text);
std::string_view trim_left(std::string_view s);
std::string_view trim(std::string_view s);
// The number the text starts with (after white space, an optional sign, decimal digits),
// limited to the 32-bit range; 0 when it starts with none.
int32_t leading_int(std::string_view s);
// A colour value (0x00BBGGRR, red in the low byte) as written: "#" and hexadecimal digits, so
// that "#XXYYZZ" puts XX into the blue byte, or a decimal number.
uint32_t colour_value(std::string_view s);
// ASCII case-insensitive equality.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The tokens of a style-file line: quoted tokens ("..." or '...') may hold blanks and commas;
// otherwise a space or comma ends a token; a token starting with ';' after the first one drops
// the rest of the line; tokens are trimmed and lose their quotes; empty tokens are dropped.
std::vector<std::string> style_tokens(std::string_view line);

}  // namespace skin_text
