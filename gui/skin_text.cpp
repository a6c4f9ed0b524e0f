/*
 * Splits skin text into lines and tokens and reads numbers and colours from it, without keeping
 * any state. lines, trim_left and trim return views into the caller's text, which must outlive
 * them, while style_tokens copies its tokens into strings. Out-of-range numbers are limited rather
 * than reported.
 */
#include "gui/skin_text.h"

#include <algorithm>
#include <limits>

#include "platform/text.h"

namespace skin_text {

namespace {
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    // A "\r\n" pair counts as one line end: in "A\r\nB" end moves from 1 to 2 and the next line
    // starts at 3. A line end that closes the text adds no empty line after it.
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  return out;
}

std::string_view trim_left(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  s = trim_left(s);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

int32_t leading_int(std::string_view s) {
  const long long n = text::parse_integer(s, 10);
  return int32_t(std::clamp<long long>(n, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

uint32_t colour_value(std::string_view s) {
  s = trim_left(s);
  if (!s.empty() && s[0] == '#') {
    const long long n = text::parse_integer(s.substr(1), 16);
    return uint32_t(std::clamp<long long>(n, 0, 0xFFFFFFFFLL));
  }
  // A negative decimal wraps to unsigned, so "-1" gives 0xFFFFFFFF, whereas a negative hexadecimal
  // value becomes 0.
  return uint32_t(leading_int(s));
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> style_tokens(std::string_view rest) {
  std::vector<std::string> tokens;
  while (!rest.empty()) {
    size_t from = 0;
    if (rest[0] == '"' || rest[0] == '\'') {
      // The search for a separator starts at the closing quote, so blanks and commas before it
      // stay in the token. Without a closing quote the token takes the rest of the line.
      const size_t close = rest.find(rest[0], 1);
      from = close == std::string_view::npos ? rest.size() : close;
    }
    size_t sep = rest.find_first_of(" ,", from);
    if (sep == std::string_view::npos) sep = rest.size();
    std::string_view token = trim(rest.substr(0, sep));
    // Tested while the quotes are still on, so a quoted ";" stays an ordinary token.
    if (sep != 0 && !token.empty() && token[0] == ';') break;
    rest = sep < rest.size() ? trim_left(rest.substr(sep + 1)) : std::string_view();
    if (token.empty()) continue;
    if (token[0] == '"' || token[0] == '\'') {
      token.remove_prefix(1);
      if (!token.empty() && (token.back() == '"' || token.back() == '\'')) token.remove_suffix(1);
    }
    tokens.emplace_back(token);
  }
  return tokens;
}

}  // namespace skin_text
