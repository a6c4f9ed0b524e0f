#include "tools/twhost/analysis.h"

#include <algorithm>
#include <cmath>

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

double fundamental(const std::vector<float>& x, size_t start, size_t length, double rate,
                   double lowest, double highest) {
  if (start + length > x.size() || rate <= 0 || lowest <= 0 || highest <= lowest) return 0;
  const size_t min_lag = static_cast<size_t>(rate / highest);
  const size_t max_lag = static_cast<size_t>(rate / lowest) + 2;
  if (length <= 2 * max_lag) return 0;
  const size_t n = length - max_lag;
  std::vector<double> r(max_lag + 1, 0.0);
  double e0 = 0;
  for (size_t i = 0; i < n; ++i) e0 += double(x[start + i]) * x[start + i];
  for (size_t lag = min_lag > 0 ? min_lag - 1 : 0; lag <= max_lag; ++lag) {
    double sum = 0, e1 = 0;
    for (size_t i = 0; i < n; ++i) {
      sum += double(x[start + i]) * x[start + i + lag];
      e1 += double(x[start + i + lag]) * x[start + i + lag];
    }
    r[lag] = e0 > 0 && e1 > 0 ? sum / std::sqrt(e0 * e1) : 0;
  }
  double best = 0;
  for (size_t lag = min_lag; lag < max_lag; ++lag) best = std::max(best, r[lag]);
  if (best < 0.5) return 0;
  for (size_t lag = std::max<size_t>(min_lag, 1); lag < max_lag; ++lag) {
    if (r[lag] >= 0.95 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double a = r[lag - 1], b = r[lag], c = r[lag + 1];
      const double denominator = a - 2 * b + c;
      const double shift = denominator != 0 ? 0.5 * (a - c) / denominator : 0;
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
  const double cents = (key - double(nearest)) * 100;
  const long octave = nearest / 12 - 1 - (nearest < 0 && nearest % 12 ? 1 : 0);
  const long index = ((nearest % 12) + 12) % 12;
  return text::format("%s%ld %+.0f cents", kNames[index], octave, cents);
}

}  // namespace twhost
