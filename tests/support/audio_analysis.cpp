#include "tests/support/audio_analysis.h"

#include <algorithm>
#include <cmath>

namespace tw_test {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double mean(std::span<const float> x) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (float v : x) s += v;
  return s / static_cast<double>(x.size());
}

double rms(std::span<const float> x) {
  if (x.empty()) return 0.0;
  double s = 0.0;
  for (float v : x) s += static_cast<double>(v) * v;
  return std::sqrt(s / static_cast<double>(x.size()));
}

double peak(std::span<const float> x) {
  double p = 0.0;
  for (float v : x) p = std::max(p, std::fabs(static_cast<double>(v)));
  return p;
}

double estimate_frequency(std::span<const float> x, double sampleRate) {
  const double m = mean(x);
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    const double a = x[i - 1] - m, b = x[i] - m;
    if (a < 0.0 && b >= 0.0) {
      const double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  return (crossings - 1) * sampleRate / (last - first);
}

double dft_magnitude(std::span<const float> x, double sampleRate, double frequency) {
  double re = 0.0, im = 0.0;
  const double w = 2.0 * kPi * frequency / sampleRate;
  for (size_t i = 0; i < x.size(); ++i) {
    re += x[i] * std::cos(w * static_cast<double>(i));
    im -= x[i] * std::sin(w * static_cast<double>(i));
  }
  return 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(x.size());
}

double to_db(double ratio) { return 20.0 * std::log10(ratio); }

double fraction_above(std::span<const float> x, float threshold) {
  if (x.empty()) return 0.0;
  size_t n = 0;
  for (float v : x) n += v > threshold ? 1 : 0;
  return static_cast<double>(n) / static_cast<double>(x.size());
}

float sine_at(double frequency, double sampleRate, float amplitude, unsigned t) {
  return amplitude * static_cast<float>(std::sin(2.0 * kPi * frequency * t / sampleRate));
}

std::span<const float> tail(const std::vector<float>& x, size_t n) {
  const size_t k = std::min(n, x.size());
  return std::span<const float>(x.data() + (x.size() - k), k);
}

}  // namespace tw_test
