#pragma once
// Measurements of rendered audio: level and the fundamental frequency of a stretch.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace twhost {

// Root mean square and peak magnitude of x[start, start + length) (cut to the signal).
double rms(const std::vector<float>& x, size_t start, size_t length);
float peak(const std::vector<float>& x, size_t start = 0, size_t length = SIZE_MAX);

// The pitch search range: 20 Hz up to 0.45 times the sample rate.
inline constexpr double kLowestPitch = 20;
inline constexpr double kHighestPitchOfRate = 0.45;

// The fundamental frequency of x[start, start + length) by normalised autocorrelation: the
// shortest lag past the first dip whose correlation is a local peak within 95% of the best one
// (so octave errors of rich tones are avoided), refined by a parabola through the neighbouring
// lags. Frequencies from `lowest` up to `highest` (0: kHighestPitchOfRate of the rate), as far
// down as two periods fit into the stretch; at most one second of the stretch is analysed, in
// O(n log n). 0 when no periodicity is found.
double fundamental(const std::vector<float>& x, size_t start, size_t length, double rate,
                   double lowest = kLowestPitch, double highest = 0);

// The nearest equal-tempered note of a frequency (A4 = 440 Hz) and the distance in cents:
// "A4 +2 cents". Empty for 0 or less.
std::string note_name(double frequency);

}  // namespace twhost
