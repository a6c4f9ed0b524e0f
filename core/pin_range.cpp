/*
 * Cuts range text into tokens and converts them only when there are exactly four, leaving the
 * defaults otherwise.
 */
#include "core/pin_range.h"

#include <vector>

#include "core/conversion.h"

namespace {
bool is_space(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}
}  // namespace

PinRange::PinRange(CStringView text) {
  std::vector<CStringView> tokens;
  // A fifth token already rules the text out, so cutting stops there. A trailing separator adds
  // none: "1,2,3,4," still counts four.
  while (!text.empty() && tokens.size() <= 4) {
    const size_t sep = text.find_first_of(u" ,");
    if (sep == CStringView::npos) {
      tokens.push_back(text);
      break;
    }
    tokens.push_back(text.substr(0, sep));
    text.remove_prefix(sep + 1);
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  }
  if (tokens.size() != 4) return;
  for (int i = 0; i < 4; ++i) values[i] = string_to_double(CString(tokens[i]));
}
