// Formula and point-list texts come from patches: every text must give a value or an error code
// (1 to 9, with the result 0.0), never a crash or an overrun. The evaluator must not depend on
// case or leading blanks; the formula table must agree with single evaluations; the point parser
// must leave finite points and touch no point beyond the groups it read.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/formula_evaluator.h"
#include "core/user_settings.h"
#include "core/wave_shape.h"
#include "platform/text.h"

namespace {

// Environment names enabled, over a small fixed snapshot.
const ScopedUserSettingsForTest g_settings([] {
  UserSettings s;
  s.formula_environment = true;
  s.environment = FormulaEnvironment::fromEntries({"LEVEL=2.5", "ZERO=0", "TEXT=abc"});
  return s;
}());

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void check_error_details(const Evaluator& ev, int32_t code, double result) {
  if (code < 0 || code > 9) std::abort();
  if (code != 0 && (result != 0.0 || ev.errorCode() != code)) std::abort();
  if (ev.errorPosition() < -1 || ev.errorPosition() > Evaluator::kMaxTextLength) std::abort();
  if (ev.errorToken().size() > static_cast<size_t>(Evaluator::kMaxTokenLength)) std::abort();
}

void fuzz_evaluator(std::string_view text) {
  Evaluator ev;
  ev.setVariable("x", 1.5);
  double r = 0.0;
  bool assigned = false;
  const int32_t code = ev.evaluate(text, r, assigned);
  check_error_details(ev, code, r);

  // Case and leading blanks do not matter (the same text fits while it fits).
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  Evaluator ev2;
  ev2.setVariable("x", 1.5);
  double r2 = 0.0;
  if (ev2.evaluate(upper, r2) != code || !same(r, r2)) std::abort();
  if (text.size() < static_cast<size_t>(Evaluator::kMaxTextLength)) {
    Evaluator ev3;
    ev3.setVariable("x", 1.5);
    if (ev3.evaluate(" " + std::string(text), r2) != code || !same(r, r2)) std::abort();
  }

  // Line by line with one evaluator: variables persist between texts.
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const int32_t c = ev.evaluate(text.substr(start, end - start), r, assigned);
    check_error_details(ev, c, r);
    start = end + 1;
  }
}

void fuzz_wave_shape(std::string_view bytes) {
  const CString text = text::from_utf8(bytes);

  std::array<WaveShapePoint, kWaveShapePoints> points;
  points.fill(WaveShapePoint{-123.0f, -123.0f});
  wave_shape_parse_points(points, text);
  size_t groups = 0;  // the parser cannot write more points than the text has ")"
  for (char16_t c : text) groups += c == u')';
  for (size_t k = 0; k < points.size(); ++k) {
    const WaveShapePoint& p = points[k];
    const bool untouched = p.x == -123.0f && p.y == -123.0f;
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    if (k >= groups && !untouched) std::abort();
    if (!untouched && (std::fabs(p.x) > 1.1e7f || std::fabs(p.y) > 1.1e7f)) std::abort();
  }

  if (text.size() > static_cast<size_t>(kWaveShapeMaxFormulaLength)) {
    if (wave_shape_eval_formula(text, 0.0) != 0.0f) std::abort();
    return;
  }
  std::array<float, kWaveShapeTableSize> table;
  wave_shape_formula_table(text, table);
  for (size_t i : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{511}, size_t{512}}) {
    const float v = static_cast<float>((static_cast<double>(i) * 0.001953125 - 0.5) * 10.0);
    const float expected = static_cast<float>(wave_shape_eval_formula(text, v) * 0.1);
    if (std::memcmp(&expected, &table[i], sizeof expected) != 0) std::abort();
    if (std::isnan(table[i])) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fuzz_evaluator(bytes);
  fuzz_wave_shape(bytes);
  return 0;
}
