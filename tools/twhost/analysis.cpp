#include "tools/twhost/analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "platform/text.h"

namespace twhost {

double rms(const std::vector<float>& x, size_t start, size_t length) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = start; i < x.size() && i - start < length; ++i, ++n) sum += double(x[i]) * x[i];
  return n ? std::sqrt(sum / double(n)) : 0.0;
}

float peak(const std::vector<float>& x, size_t start, size_t length) {
  float p = 0;
  for (size_t i = start; i < x.size() && i - start < length; ++i) p = std::max(p, std::fabs(x[i]));
  return p;
}

namespace {

// In-place radix-2 transform of a power-of-two length; `inverse` without the 1/n scaling.
void fft(std::vector<std::complex<double>>& a, bool inverse) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = (inverse ? 2 : -2) * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

}  // namespace

double fundamental(const std::vector<float>& x, size_t start, size_t length, double rate,
                   double lowest, double highest) {
  if (highest <= 0) highest = kHighestPitchOfRate * rate;
  if (start > x.size() || length > x.size() - start || !(rate > 0) || !(lowest > 0) ||
      !(highest > lowest))
    return 0;
  length = std::min(length, static_cast<size_t>(std::ceil(rate)));
  const size_t min_lag = std::max<size_t>(static_cast<size_t>(rate / highest), 2);
  // Two periods of the longest lag must fit: the correlation runs over n = length - max_lag.
  const size_t max_lag =
      std::min(static_cast<size_t>(rate / lowest) + 2, length > 2 ? (length - 1) / 2 : 0);
  if (max_lag < min_lag + 1) return 0;
  const size_t n = length - max_lag;
  // The stretch without its mean: an offset is no periodicity.
  std::vector<double> s(x.begin() + static_cast<ptrdiff_t>(start),
                        x.begin() + static_cast<ptrdiff_t>(start + length));
  double mean = 0;
  for (double v : s) mean += v;
  mean /= static_cast<double>(length);
  for (double& v : s) v -= mean;

  // c[lag] = sum over i < n of s[i] * s[i + lag], for every lag up to max_lag, as one
  // cross-correlation through the transform (no wrap-around: the longer signal fits).
  size_t size = 1;
  while (size < n + max_lag + 1) size <<= 1;
  std::vector<std::complex<double>> a(size), b(size);
  for (size_t i = 0; i < n; ++i) a[i] = s[i];
  for (size_t i = 0; i < n + max_lag && i < length; ++i) b[i] = s[i];
  fft(a, false);
  fft(b, false);
  for (size_t i = 0; i < size; ++i) a[i] = std::conj(a[i]) * b[i];
  fft(a, true);

  // Energies of the two stretches from a running sum of squares.
  std::vector<double> squares(n + max_lag + 2, 0.0);
  for (size_t i = 0; i + 1 < squares.size() && i < length; ++i)
    squares[i + 1] = squares[i] + s[i] * s[i];
  const double e0 = squares[n];
  std::vector<double> r(max_lag + 1, 0.0);
  for (size_t lag = 0; lag <= max_lag; ++lag) {
    const double e1 = squares[n + lag] - squares[lag];
    const double sum = a[lag].real() / static_cast<double>(size);
    r[lag] = e0 > 0 && e1 > 0 ? sum / std::sqrt(e0 * e1) : 0;
  }

  // Past the lobe around lag 0: from the first lag where the correlation rises again.
  size_t first = 1;
  while (first < max_lag && r[first + 1] < r[first]) ++first;
  const size_t from = std::max(min_lag, first + 1);
  double best = 0;
  for (size_t lag = from; lag < max_lag; ++lag) best = std::max(best, r[lag]);
  if (best < 0.5) return 0;
  for (size_t lag = from; lag < max_lag; ++lag) {
    if (r[lag] >= 0.95 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double a0 = r[lag - 1], b0 = r[lag], c0 = r[lag + 1];
      const double denominator = a0 - 2 * b0 + c0;
      const double shift = denominator != 0 ? 0.5 * (a0 - c0) / denominator : 0;
      return rate / (double(lag) + shift);
    }
  }
  return 0;
}

std::string note_name(double frequency) {
  if (!(frequency > 0) || !std::isfinite(frequency)) return {};
  static const char* const kNames[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                       "F#", "G",  "G#", "A",  "A#", "B"};
  const double key = 69 + 12 * std::log2(frequency / 440.0);
  const long nearest = std::lround(key);
  const long cents = std::lround((key - double(nearest)) * 100);  // no "-0"
  const long octave = nearest / 12 - 1 - (nearest < 0 && nearest % 12 ? 1 : 0);
  const long index = ((nearest % 12) + 12) % 12;
  return text::format("%s%ld %+ld cents", kNames[index], octave, cents);
}

}  // namespace twhost
