#pragma once
// Measurements on rendered audio for module tests: frequency, level and spectrum.

#include <cstddef>
#include <span>
#include <vector>

namespace tw_test {

// Mean of the samples.
double mean(std::span<const float> x);
// Root mean square.
double rms(std::span<const float> x);
// Largest magnitude.
double peak(std::span<const float> x);
// Fundamental frequency from the rising crossings of the mean, interpolated between samples,
// averaged over every whole period in the span. 0 when fewer than two crossings.
double estimate_frequency(std::span<const float> x, double sampleRate);
// Amplitude of the component at `frequency` (a DFT bin at any frequency): a sine of amplitude A
// gives about A when the span holds many periods.
double dft_magnitude(std::span<const float> x, double sampleRate, double frequency);
// Gain in decibels of a response: 20 log10(out / in).
double to_db(double ratio);
// Fraction of samples above a threshold.
double fraction_above(std::span<const float> x, float threshold);
// A sine of amplitude `amplitude` at `frequency`, sample t.
float sine_at(double frequency, double sampleRate, float amplitude, unsigned t);
// The best normalised correlation of `length` samples of `a` from `aFrom` (moved by up to `lag`
// samples either way) with `length` samples of `b` from `bFrom`; -1 when no shift fits or either
// is silent.
double best_correlation(std::span<const float> a, size_t aFrom, std::span<const float> b,
                        size_t bFrom, size_t length, int lag = 64);
// `x` through a 4-pole Butterworth low-pass at `cutoff` Hz (two 2-pole sections): to compare two
// renders below what their filters change.
std::vector<float> low_passed(std::span<const float> x, double cutoff, double sampleRate);
// The tail of a capture: the last n samples (the whole vector when shorter).
std::span<const float> tail(const std::vector<float>& x, size_t n);

}  // namespace tw_test
