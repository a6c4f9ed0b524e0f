/*
 * Turns blocks of 1024 input samples into levels in decibels, written to two arrays that the
 * module borrows and does not own. collect() fills a block and calls analyse(), which windows it,
 * transforms it in place, stores band and bin levels and asks for a refresh. waitForPanel() then
 * holds off the next block until that refresh is no longer pending, so the spectrum is a series of
 * snapshots, not a gapless analysis.
 */
#include "modules/signal/ug_freq_anal.h"

#include <cmath>
#include <utility>

#include "core/spectrum_arrays.h"

TW_REGISTER_AUDIO_MODULE(u"Freq Analyser", ug_freq_anal);

ug_base* create_ug_freq_anal() { return new ug_freq_anal; }

constexpr PinTable<ug_freq_anal::PN_COUNT> ug_freq_anal::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_freq_anal::in_>(PN_IN, u"Signal in", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&ug_freq_anal::scale_>(PN_FREQ_SCALE, u"Freq Scale", DR_IN, u"1", u"Linear,Logarithmic",
                                 PF_MINIMISED | PF_NONLINEAR_INPUT,
                                 u"Switches between 1 Volt per Octave or 1 Volt per kHz response."),
  });
}
PinList ug_freq_anal::pinList() const { return pin_list<&ug_freq_anal::pinTable>(); }

namespace {

// The in-place radix-2 decimation-in-time transform of `n` complex values (interleaved real and
// imaginary parts): bit-reversal reordering, then butterflies of doubling length, the twiddle
// factors from a trigonometric recurrence in double precision.
void complex_fft(float* data, int32_t n, int32_t direction) {
  // j is i with its bits reversed, which requires n to be a power of two. Swapping only when j > i
  // exchanges each pair once: for n = 8, items 1 and 4 swap at i = 1 and are left alone at i = 4.
  int32_t j = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (j > i) {
      std::swap(data[2 * j], data[2 * i]);
      std::swap(data[2 * j + 1], data[2 * i + 1]);
    }
    // Adds one to j from the top bit downwards, carrying to lower bits: for n = 8, j goes 0, 4, 2,
    // 6.
    int32_t m = n >> 1;
    while (m >= 1 && j >= m) {
      j -= m;
      m >>= 1;
    }
    j += m;
  }
  const int32_t total = 2 * n;
  for (int32_t span = 2; span < total; span <<= 1) {
    const int32_t step = span << 1;
    const double theta = direction * (6.28318530717959 / span);
    const double s = std::sin(0.5 * theta);
    // This is cos(theta) - 1, written so that it stays precise for small angles.
    const double wpr = -2.0 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    for (int32_t m = 0; m < span; m += 2) {
      const auto fr = static_cast<float>(wr);
      const auto fi = static_cast<float>(wi);
      for (int32_t i = m; i < total; i += step) {
        const int32_t k = i + span;
        const float tr = fr * data[k] - fi * data[k + 1];
        const float ti = fr * data[k + 1] + fi * data[k];
        // The upper element is written first, because both results need the old data[i].
        data[k] = data[i] - tr;
        data[k + 1] = data[i + 1] - ti;
        data[i] += tr;
        data[i + 1] += ti;
      }
      // The old real part is saved because the imaginary part's update needs it too.
      const double t = wr;
      wr = t * wpr - wi * wpi + wr;
      wi = wi * wpr + t * wpi + wi;
    }
  }
}

constexpr int32_t kBins = ug_freq_anal::kBlock / 2;  // 512

// 10 log10 of the magnitude (at least 1e-11) times the scale. Magnitudes of finite samples can
// still overflow to infinity; the level then stops at 400 dB so that the smoothed bins recover.
float decibels(float magnitude, float scale) {
  // fmax() returns its other argument for a NaN, so such a magnitude counts as the 1e-11 floor.
  const float level = 10.0f * std::log10(std::fmax(magnitude, 1e-11f) * scale);
  return level < 400.0f ? level : 400.0f;
}

}  // namespace

// Works in place on 1024 samples. Afterwards data[0] holds bin 0, data[1] holds bin 512, and each
// other bin k has its real and imaginary parts at 2k and 2k + 1.
void freq_anal_real_fft(float* data) {
  constexpr int32_t n = ug_freq_anal::kBlock;
  complex_fft(data, n / 2, 1);
  // Split the transform of the 512 complex values into that of the 1024 real ones.
  const double theta = 3.141592653589793 / (n / 2);
  const double s = std::sin(0.5 * theta);
  const double wpr = -2.0 * s * s;
  const double wpi = std::sin(theta);
  double wr = 1.0 + wpr;
  double wi = wpi;
  // Each pass finishes bins k and 512 - k together, since each needs the old values of both. Bin
  // 256 is its own partner and is left as it is; its magnitude is already right.
  for (int32_t k = 1; k < n / 4; ++k) {
    const int32_t i1 = 2 * k;
    const int32_t i2 = i1 + 1;
    const int32_t i3 = n - i1;
    const int32_t i4 = i3 + 1;
    const float h1r = 0.5f * (data[i1] + data[i3]);
    const float h1i = 0.5f * (data[i2] - data[i4]);
    const float h2r = 0.5f * (data[i2] + data[i4]);
    const float h2i = -0.5f * (data[i1] - data[i3]);
    const auto fr = static_cast<float>(wr);
    const auto fi = static_cast<float>(wi);
    data[i1] = h1r + fr * h2r - fi * h2i;
    data[i2] = h1i + fr * h2i + fi * h2r;
    data[i3] = h1r - fr * h2r + fi * h2i;
    data[i4] = -h1i + fr * h2i + fi * h2r;
    const double t = wr;
    wr = t * wpr - wi * wpi + wr;
    wi = wi * wpr + t * wpi + wi;
  }
  const float first = data[0];
  // Bins 0 and 512 of a real signal have no imaginary part, so both fit in the first pair.
  data[0] = first + data[1];
  data[1] = first - data[1];
}

ug_freq_anal::ug_freq_anal() {
  flags |= UG_FLAG_VOICE_MONITOR_IGNORE | UG_FLAG_POLYPHONIC_AGGREGATOR;
  for (int32_t i = 0; i < kBlock; ++i) {
    // A sine-squared window: 0 at sample 0, 0.5 at 256 and 1 at 512. It fades the block's ends to
    // reduce leakage between bins.
    const float s = std::sin(static_cast<float>(i) * 3.1415927f * 0.0009765625f);
    window_[i] = s * s;
  }
}

void ug_freq_anal::lendArrays(std::atomic<float>* linear, std::atomic<float>* bands) {
  // Both arrays or neither, so testing linear_ alone is enough elsewhere.
  if (!linear || !bands) linear = bands = nullptr;
  linear_ = linear;
  bands_ = bands;
}

void ug_freq_anal::open() {
  ug_base::open();
  // Arrays lent before open() are kept.
  if (!linear_) {
    if (auto* arrays = documentRole<SpectrumArrays>())
      lendArrays(arrays->linearLevels(), arrays->bandLevels());
  }
  count_ = 0;
  setProcess<&ug_freq_anal::collect>();
  scheduleCallback<&ug_freq_anal::analyse>(samplePosition() + kBlock);
}

void ug_freq_anal::collect(int32_t offset, int32_t count) {
  if (!linear_) return;  // nobody to show a spectrum to
  // Only what the block still lacks is taken: with 1000 samples stored and 64 offered, 24 are used
  // and the rest are dropped.
  int32_t m = kBlock - count_;
  if (m > count) m = count;
  const float* in = in_ + offset;
  for (int32_t i = 0; i < m; ++i) samples_[count_ + i] = in[i];
  count_ += m;
  if (count_ == kBlock) {
    analyse();
    setProcess<&ug_freq_anal::waitForPanel>();
  }
}

void ug_freq_anal::waitForPanel(int32_t, int32_t) {
  if (!refreshPending()) setProcess<&ug_freq_anal::collect>();
}

void ug_freq_anal::analyse() {
  count_ = 0;
  if (!linear_) return;
  // A sample that is no finite number has no spectrum: it counts as silence.
  for (int32_t i = 0; i < kBlock; ++i)
    work_[i] = std::isfinite(samples_[i]) ? samples_[i] * window_[i] : 0.0f;
  freq_anal_real_fft(work_);

  // Magnitudes of bins 0 to 512 (bin 0 halved), and a zero beyond for the interpolation.
  float spectrum[kBins + 2];
  spectrum[0] = std::fabs(work_[0]) * 0.5f;
  spectrum[kBins] = std::fabs(work_[1]);
  for (int32_t k = 1; k < kBins; ++k) {
    const float re = work_[2 * k];
    const float im = work_[2 * k + 1];
    spectrum[k] = std::sqrt(re * re + im * im);
  }
  spectrum[kBins + 1] = 0.0f;

  // Bands of 1/48 octave from 10 Hz, integrated over the interpolated spectrum.
  const float rate = getSampleRate();
  const float step = 11.0f / static_cast<float>(kBands);
  const float half = step * 0.5f;
  const auto at = [&spectrum](int32_t j, float f) {
    return spectrum[j] * (1.0f - f) + spectrum[j + 1] * f;
  };
  float g = 0.0f;
  for (int32_t i = 0; i < kBands; ++i, g += step) {
    const float pl = std::exp2(g - half) * 10.0f;
    const float ph = std::exp2(g + half) * 10.0f;
    // Converts hertz to a position among the bins, shifted by half a bin: 1000 Hz at 44100 Hz
    // gives 23.72.
    const float lo = pl * 1024.0f / rate + 0.5f;
    float hi = ph * 1024.0f / rate + 0.5f;
    // At position 512 the interpolation reads element 513, the extra zero. Bands wholly above that
    // keep the value 0.
    if (hi > 512.0f) hi = 512.0f;
    float value = 0.0f;
    if (lo <= 512.0f) {
      const auto jl = static_cast<int32_t>(lo);
      const auto jh = static_cast<int32_t>(hi);
      if (jl >= jh) {
        // A band inside one bin step is taken as its middle value times its width.
        const float mid = (lo + hi) * 0.5f;
        const float f = mid - std::floor(mid);
        value = at(jl, f) * (hi - lo);
      } else {
        // A wider band is summed in three parts. From 2.25 to 4.5 these are 0.75 of a step, the
        // full step from 3 to 4, and half a step.
        float f = lo - std::floor(lo);
        value = at(jl, f) * (1.0f - f);
        for (int32_t k = jl + 1; k < jh; ++k) value += (spectrum[k] + spectrum[k + 1]) * 0.5f;
        f = hi - std::floor(hi);
        value += f * at(jh, f);
      }
    }
    const float level = decibels(value, 0.1025390625f);
    bands_[i].store(level, std::memory_order_relaxed);
  }

  // Linear bins, each following its new level by a quarter of the difference.
  for (int32_t k = 0; k < kBins; ++k) {
    const float level = decibels(spectrum[k], 0.008398438f);
    const float old = linear_[k].load(std::memory_order_relaxed);
    // An old level of -40 and a new one of 0 give -30. Relaxed order keeps each level whole, but a
    // reader may see old and new levels side by side.
    linear_[k].store((old * 3.0f + level) * 0.25f, std::memory_order_relaxed);
  }
  requestRefresh();
}
