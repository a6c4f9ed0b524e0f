#pragma once
// The level arrays a spectrum display lends to its audio-side analyser ("Freq Analyser"): the
// document module implements this, and the analyser asks its document module for the arrays
// when it opens. Levels are in decibels. The audio thread writes each value whole and the GUI
// thread may read any value at any time, so the values are relaxed atomics: a reader sees either
// the old or the new level, never a torn one, and takes no lock.

#include <atomic>
#include <cstdint>

class SpectrumArrays {
 public:
  // Linear bins (the analyser writes the first 512) and 1/48-octave bands from 10 Hz.
  static constexpr int32_t kLinearSize = 1024;
  static constexpr int32_t kLinearBins = 512;
  static constexpr int32_t kBandCount = 528;

  virtual ~SpectrumArrays() = default;

  // Building thread, when the analyser opens: the arrays, kLinearSize and kBandCount values, or
  // null when none are lent. They live as long as the document module.
  virtual std::atomic<float>* linearLevels() = 0;
  virtual std::atomic<float>* bandLevels() = 0;
};
