#pragma once
// "Freq Analyser": the spectrum of "Signal in" for the panel. It collects 1024 samples, windows
// them (periodic Hann), transforms them with a real FFT and writes two decibel spectra into the
// arrays its document module lends (core/spectrum_arrays.h): 512 linear bins, each following the
// new level by a quarter of the difference per analysis, and 528 bands of 1/48 octave from 10 Hz.
// Then it asks the document module for a refresh and collects the next block only once the panel
// has taken that refresh (the document module's refresh-pending flag is clear), so analyses come
// at most once per 1024 samples and no faster than the panel draws. Without lent arrays it
// analyses nothing. It never sleeps. Audio thread.

#include <atomic>
#include <cstdint>

#include "engine/module.h"

class ug_freq_anal : public ug_base {
 public:
  enum Pin : int32_t { PN_IN, PN_FREQ_SCALE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  static constexpr int32_t kBlock = 1024;
  static constexpr int32_t kBands = 528;

  ug_freq_anal();
  void open() override;

  // Lends the arrays directly (the document module's own are taken at open); both or neither.
  void lendArrays(std::atomic<float>* linear, std::atomic<float>* bands);
  // Analyses what has been collected (also the routine collection calls when a block is full).
  void analyse();

 private:
  void collect(int32_t offset, int32_t count);
  void waitForPanel(int32_t offset, int32_t count);

  float* in_ = nullptr;
  int16_t scale_ = 1;  // for the panel only
  std::atomic<float>* linear_ = nullptr;
  std::atomic<float>* bands_ = nullptr;
  int32_t count_ = 0;
  float samples_[kBlock] = {};
  float work_[kBlock + 2] = {};  // the spectrum needs one more (zero) value beyond bin 512
  float window_[kBlock];
};

ug_base* create_ug_freq_anal();

// The forward transform of 1024 real values in place: data[0] = X0, data[1] = X512 (both real),
// data[2k], data[2k + 1] the real and imaginary parts of Xk for k = 1 to 511 (the sign of the
// imaginary parts is that of the transform with e^(+i...); magnitudes do not see it). Any thread.
void freq_anal_real_fft(float* data);
