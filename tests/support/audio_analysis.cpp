/*
 * Measures level, pitch, spectrum and likeness of rendered samples, each call working from its
 * arguments alone with no state kept between calls. Sums run in double, so long captures lose
 * little precision. estimate_frequency builds on mean; the other measurements take the samples as
 * they are, DC offset included. low_passed returns a filtered copy, while tail returns a view into
 * the caller's vector.
 */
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
  // Measuring against the mean lets a signal with a DC offset cross, even one that never reaches
  // zero.
  const double m = mean(x);
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    const double a = x[i - 1] - m, b = x[i] - m;
    if (a < 0.0 && b >= 0.0) {
      // The crossing lies where the line from a to b meets zero: a = -0.25 and b = 0.75 give 0.25,
      // a quarter sample after i - 1.
      const double t = static_cast<double>(i - 1) + a / (a - b);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  // Crossings bound one period fewer than their number: 11 of them spanning 1000 samples at 44100
  // Hz give 10 * 44100 / 1000 = 441 Hz.
  return (crossings - 1) * sampleRate / (last - first);
}

double dft_magnitude(std::span<const float> x, double sampleRate, double frequency) {
  double re = 0.0, im = 0.0;
  const double w = 2.0 * kPi * frequency / sampleRate;
  for (size_t i = 0; i < x.size(); ++i) {
    re += x[i] * std::cos(w * static_cast<double>(i));
    im -= x[i] * std::sin(w * static_cast<double>(i));
  }
  // A sine of amplitude A over N samples sums to a magnitude of about A * N / 2, hence the factor
  // 2.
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

double best_correlation(std::span<const float> a, size_t aFrom, std::span<const float> b,
                        size_t bFrom, size_t length, int lag) {
  if (bFrom + length > b.size()) return -1;
  double best = -1;
  for (int d = -lag; d <= lag; ++d) {
    // Signed, so a shift reaching before the start of a turns negative and is skipped instead of
    // wrapping round.
    const int64_t a0 = static_cast<int64_t>(aFrom) + d;
    if (a0 < 0 || static_cast<size_t>(a0) + length > a.size()) continue;
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = 0; i < length; ++i) {
      const double x = a[static_cast<size_t>(a0) + i], y = b[bFrom + i];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    // Dividing by both energies removes gain: a copy at half level still scores 1, an inverted one
    // -1.
    if (xx > 0 && yy > 0) best = std::max(best, xy / std::sqrt(xx * yy));
  }
  return best;
}

std::vector<float> low_passed(std::span<const float> x, double cutoff, double sampleRate) {
  // Both sections share these coefficients, with unity gain at DC; each is 3 dB down at the
  // cutoff, so the pair is about 6 dB down there.
  const double w = 2.0 * kPi * cutoff / sampleRate, alpha = std::sin(w) / (2.0 * std::sqrt(0.5));
  const double a0 = 1 + alpha, b0 = (1 - std::cos(w)) / 2 / a0, b1 = 2 * b0, b2 = b0;
  const double a1 = -2 * std::cos(w) / a0, a2 = (1 - alpha) / a0;
  std::vector<float> y(x.begin(), x.end());
  for (int section = 0; section < 2; ++section) {
    // Each section starts from silence, so the output begins with a settling transient; the second
    // section filters the first's output in place.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& v : y) {
      const double in = v, out = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = in;
      y2 = y1;
      y1 = out;
      v = static_cast<float>(out);
    }
  }
  return y;
}

std::span<const float> tail(const std::vector<float>& x, size_t n) {
  // Clamping first keeps the unsigned subtraction below from wrapping. The view lasts only while x
  // lives and is not reallocated.
  const size_t k = std::min(n, x.size());
  return std::span<const float>(x.data() + (x.size() - k), k);
}

}  // namespace tw_test
