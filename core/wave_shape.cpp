#include "core/wave_shape.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string_view>

#include "core/formula_evaluator.h"

namespace {

constexpr double kCoordinateLimit = 1e6;  // volts

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// After an out-of-range parse: whether the text's magnitude is beyond the largest double (rather
// than below the smallest). `p` starts at the first digit or ".", `base` is 10 or 16 (for 16 the
// exponent after "p" counts in bits).
bool magnitude_overflows(const char* p, const char* end, int base) {
  const auto digit = [base](char c) {
    return (c >= '0' && c <= '9') ||
           (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
  };
  long long scale = 0;  // digits before the point (leading zeros aside), or minus the zeros after
  bool seenNonZero = false;
  bool afterPoint = false;
  for (; p < end && (digit(*p) || (*p == '.' && !afterPoint)); ++p) {
    if (*p == '.') {
      afterPoint = true;
    } else if (*p != '0' || seenNonZero) {
      seenNonZero = true;
      if (!afterPoint) ++scale;
    } else if (afterPoint) {
      --scale;
    }
  }
  long long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P')) {
    ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p)
      exponent = std::min(exponent * 10 + (*p - '0'), 1LL << 40);
    if (negative) exponent = -exponent;
  }
  if (base == 16) exponent /= 4;
  return scale + exponent > 0;
}

// The C library's strtod over narrow text in the "C" locale, allocation-free: leading white
// space, a sign, then a decimal or "0x" hexadecimal number, "inf", "infinity" or "nan"; no number
// gives 0; beyond the range of double gives +-infinity or 0.
double parse_coordinate(const char* p, const char* end) {
  while (p < end && is_space(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int base = 10;
  auto format = std::chars_format::general;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    const char* digits = p + 2;
    const bool hasDigit = digits < end && (std::isxdigit(static_cast<unsigned char>(*digits)) ||
                                           (*digits == '.' && digits + 1 < end &&
                                            std::isxdigit(static_cast<unsigned char>(digits[1]))));
    if (!hasDigit) return negative ? -0.0 : 0.0;  // "0x" alone reads as the 0
    p = digits;
    base = 16;
    format = std::chars_format::hex;
  }
  if (p < end && (*p == '+' || *p == '-')) return 0.0;  // a second sign: no number
  double v = 0.0;
  const auto r = std::from_chars(p, end, v, format);
  if (r.ec == std::errc::result_out_of_range) {
    v = magnitude_overflows(p, end, base) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (r.ec != std::errc()) {
    v = 0.0;
  }
  return negative ? -v : v;
}

// A coordinate in volts from the text between two delimiters: NaN counts as 0 V, anything
// beyond +-1e6 V as +-1e6 V. Only the first 127 characters after leading blanks are read.
float read_volts(CStringView text) {
  size_t start = 0;
  while (start < text.size() && text[start] < 0x80 && is_space(static_cast<char>(text[start])))
    ++start;
  char narrow[128];
  const size_t n = std::min(text.size() - start, sizeof narrow - 1);
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[start + i];
    narrow[i] = c < 0x80 ? static_cast<char>(c) : '\x7F';  // no number contains 0x7F
  }
  double v = parse_coordinate(narrow, narrow + n);
  if (std::isnan(v)) v = 0.0;
  return static_cast<float>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}

// The part of `s` from `first` for `count` units, with the class library's clamping: a negative
// start counts from 0, a negative count is empty, and the part ends with the text.
CStringView mid(CStringView s, ptrdiff_t first, ptrdiff_t count) {
  if (first < 0) first = 0;
  const auto size = static_cast<ptrdiff_t>(s.size());
  if (count < 0 || first >= size) return {};
  return s.substr(static_cast<size_t>(first), static_cast<size_t>(std::min(count, size - first)));
}

ptrdiff_t position(CStringView s, char16_t c) {
  const size_t at = s.find(c);
  return at == CStringView::npos ? -1 : static_cast<ptrdiff_t>(at);
}

// The formula as the evaluator reads it: one byte per character, every character outside
// ASCII made one that no token contains. False when it is longer than the limit.
bool narrow_formula(CStringView formula, char (&out)[kWaveShapeMaxFormulaLength + 1],
                    size_t& length) {
  if (formula.size() > static_cast<size_t>(kWaveShapeMaxFormulaLength)) return false;
  for (size_t i = 0; i < formula.size(); ++i)
    out[i] = formula[i] < 0x80 ? static_cast<char>(formula[i]) : '?';
  length = formula.size();
  out[length] = '\0';
  return true;
}

float formula_value(int32_t code, double result) {
  return code != Evaluator::kNoError || std::isnan(result) ? 0.0f : static_cast<float>(result);
}

}  // namespace

void wave_shape_parse_points(std::span<WaveShapePoint, kWaveShapePoints> points, CStringView text) {
  size_t count = 0;
  while (!text.empty() && count < points.size()) {
    const ptrdiff_t open = position(text, u'(');
    const ptrdiff_t comma = position(text, u',');
    const ptrdiff_t close = position(text, u')');
    if (close <= 0) break;
    const float a = read_volts(mid(text, open + 1, comma - open - 1));
    const float b = read_volts(mid(text, comma + 1, close - comma - 1));
    points[count++] = WaveShapePoint{(a + 5.0f) * 10.0f, (5.0f - b) * 10.0f};
    text.remove_prefix(static_cast<size_t>(close) + 1);
  }
}

float wave_shape_eval_formula(CStringView formula, double x) {
  char narrow[kWaveShapeMaxFormulaLength + 1];
  size_t length = 0;
  if (!narrow_formula(formula, narrow, length)) return 0.0f;
  Evaluator evaluator;
  evaluator.setVariable("x", x);
  double result = 0.0;
  const int32_t code = evaluator.evaluate(std::string_view(narrow, length), result);
  return formula_value(code, result);
}

void wave_shape_formula_table(CStringView formula, std::span<float, kWaveShapeTableSize> table) {
  char narrow[kWaveShapeMaxFormulaLength + 1];
  size_t length = 0;
  if (!narrow_formula(formula, narrow, length)) {
    std::fill(table.begin(), table.end(), 0.0f);
    return;
  }
  // One evaluator whose variables are cleared before every point behaves as a new one per point,
  // and the text is lower-cased once.
  Evaluator evaluator;
  evaluator.setText(std::string_view(narrow, length));
  for (size_t i = 0; i < table.size(); ++i) {
    const auto volts = static_cast<float>((static_cast<double>(i) * 0.001953125 - 0.5) * 10.0);
    evaluator.clearVariables();
    evaluator.setVariable("x", volts);
    double result = 0.0;
    bool assigned = false;
    const int32_t code = evaluator.evaluateText(result, assigned);
    table[i] = static_cast<float>(formula_value(code, result) * 0.1);
  }
}
