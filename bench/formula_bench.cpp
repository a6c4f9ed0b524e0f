// Formula evaluator and wave-shape curves: the "WaveShaper2" rebuild (a 199-character formula
// evaluated at the 513 points of its table, on the audio thread when the text changes), the same
// with a new evaluator per point, one evaluation, and parsing a point list.
#include <benchmark/benchmark.h>

#include <array>
#include <string_view>

#include "core/formula_evaluator.h"
#include "core/wave_shape.h"

namespace {

// 199 characters: every kind of token, 11 functions and 11 references to x.
constexpr char16_t kFormula[] =
    u"5 * sin(x/PI) * exp(-abs(x)/4) + 0.25 * cos(3.5 * x) - 0.125 * tanh(x * 2.5) + "
    u"min(max(x, -2), 2) / 3 + sqrt(abs(x)) * sgn(x) * 0.1 + hypot(x, 1.5) % 2 - floor(x) * 0.01 "
    u"+ (x^2) / 50 - atan(x) * 0.06";
static_assert(std::size(kFormula) - 1 == 199);

void BM_WaveShaper2Rebuild(benchmark::State& state) {
  std::array<float, kWaveShapeTableSize> table{};
  for (auto _ : state) {
    wave_shape_formula_table(kFormula, table);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations() * kWaveShapeTableSize);
}
BENCHMARK(BM_WaveShaper2Rebuild)->Unit(benchmark::kMicrosecond);

void BM_WaveShaper2RebuildEvaluatorPerPoint(benchmark::State& state) {
  std::array<float, kWaveShapeTableSize> table{};
  for (auto _ : state) {
    for (int i = 0; i < kWaveShapeTableSize; ++i) {
      const auto v = static_cast<float>((i * 0.001953125 - 0.5) * 10.0);
      table[static_cast<size_t>(i)] =
          static_cast<float>(wave_shape_eval_formula(kFormula, v) * 0.1);
    }
    benchmark::DoNotOptimize(table.data());
  }
  state.SetItemsProcessed(state.iterations() * kWaveShapeTableSize);
}
BENCHMARK(BM_WaveShaper2RebuildEvaluatorPerPoint)->Unit(benchmark::kMicrosecond);

void BM_EvaluateDefaultFormula(benchmark::State& state) {
  Evaluator ev;
  ev.setVariable("x", 1.25);
  double r = 0.0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ev.evaluate("5 * sin(x/PI)", r));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_EvaluateDefaultFormula);

void BM_ParseIdentityPoints(benchmark::State& state) {
  constexpr std::u16string_view kIdentity =
      u"(-5.0,-5.0)(-4.0,-4.0)(-3.0,-3.0)(-2.0,-2.0)(-1.0,-1.0)(0.0,0.0)(1.0,1.0)(2.0,2.0)"
      u"(3.0,3.0)(4.0,4.0)(5.0,5.0)";
  std::array<WaveShapePoint, kWaveShapePoints> points{};
  for (auto _ : state) {
    wave_shape_parse_points(points, kIdentity);
    benchmark::DoNotOptimize(points.data());
  }
}
BENCHMARK(BM_ParseIdentityPoints);

}  // namespace
