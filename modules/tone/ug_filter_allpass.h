#pragma once
// "All Pass": a second-order all-pass filter. Unity gain at every frequency, a phase turn
// centred on "Pitch" (1 V per octave, 5 V = 440 Hz, or 1 V per kHz) with a band width from
// "Resonance". Two shared tables ("ug_filter_allpass A" and "B") give the pole terms for
// non-negative pitches. A quiescence check, once a second while "Signal" streams, holds the
// output and lets the module sleep once the filter has settled on a static input. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_filter_allpass : public ug_base {
 public:
  enum Pin : int32_t { PN_SIGNAL, PN_PITCH, PN_RESONANCE, PN_OUTPUT, PN_FREQ_SCALE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  // The normalised frequency is held at or above this: lower, the single-precision
  // coefficients put both poles on (or beyond) z = 1 and a constant input makes the state grow
  // without bound.
  static constexpr float kMinFrequency = 1e-4f;  // times the sample rate

  ~ug_filter_allpass() override = default;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  struct Coefficients {
    float a;  // 2 rho cos(theta)
    float c;  // rho squared
    float w;  // the normalised frequency used
    float b;  // the band width used
  };
  // The coefficients of a pitch and a resonance sample (1.0 = 10 V) with the current
  // "Freq Scale".
  Coefficients computeCoefficients(float x, float r) const;
  float coefficientA() const { return a_; }
  float coefficientC() const { return c_; }
  bool stopped() const { return stopped_; }

 private:
  template <bool Khz>
  Coefficients coefficientsOf(float x, float r, float sampleRate) const;
  void checkStatic();
  void chooseProcess();

  void processFixed(int32_t offset, int32_t count);
  template <bool Khz>
  void processModulated(int32_t offset, int32_t count);
  void processSettled(int32_t offset, int32_t count);

  float* signal_ = nullptr;
  float* pitch_ = nullptr;
  float* resonance_ = nullptr;
  float* output_ = nullptr;
  int16_t freqScale_ = 0;

  float s1_ = 0.0f;  // the two delayed values of the recursion
  float s2_ = 0.0f;
  float a_ = 0.0f;
  float c_ = 0.0f;
  float held_ = 0.0f;  // the output while held
  ULookup* tableA_ = nullptr;
  ULookup* tableB_ = nullptr;
  bool stopped_ = true;
};

ug_base* create_ug_filter_allpass();
