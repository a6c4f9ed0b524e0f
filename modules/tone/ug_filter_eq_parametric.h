#pragma once
// "Parametric EQ": a peaking equaliser, one biquad section that boosts or cuts a band around
// "Pitch" (1 V per octave, 5 V = 440 Hz, or 1 V per kHz), the band width in octaves from
// "Resonance" (1 octave per volt), the gain from "Boost/Cut" (10 dB per volt). Frequencies away
// from the band and a constant input pass with unity gain. A quiescence check, once a second
// while "Signal" streams, holds the output at a static input's value and lets the module sleep.
// "Mode" is not used. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_filter_eq_parametric : public ug_base {
 public:
  enum Pin : int32_t {
    PN_SIGNAL,
    PN_PITCH,
    PN_RESONANCE,
    PN_OUTPUT,
    PN_MODE,
    PN_BOOST,
    PN_FREQ_SCALE,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  // The centre frequency is held within these (times the sample rate): at 0 Hz and at half the
  // sample rate sin(omega) is 0 and the band term is 0/0.
  static constexpr double kMinFrequency = 1e-4;
  static constexpr double kMaxFrequency = 0.495;
  // The band width is held at or above this many octaves (a zero band width puts the poles on
  // the unit circle).
  static constexpr double kMinBandwidth = 0.1;
  // The band term alpha is held at or below this. Near half the sample rate it grows without
  // bound (omega / sin(omega)) and overflows; long before that the poles sit on z = +-1 in
  // single precision. Only very wide bands near the top of the range reach it.
  static constexpr double kMaxAlpha = 1000.0;
  // Boost/Cut is held within its range, +-10 V (+-100 dB): an infinite gain makes no
  // coefficients.
  static constexpr float kMaxGainDb = 100.0f;

  struct Coefficients {
    float c0, c1, c2;  // feed-forward
    float c3, c4;      // feedback
  };

  ~ug_filter_eq_parametric() override = default;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The coefficients of a pitch, a resonance and a boost/cut sample (1.0 = 10 V) with the
  // current "Freq Scale".
  Coefficients computeCoefficients(float x, float r, float g) const;
  const Coefficients& coefficients() const { return k_; }
  bool stopped() const { return stopped_; }

 private:
  template <bool Khz>
  static Coefficients coefficientsOf(float x, float r, float g, double sampleRate);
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
  float* boost_ = nullptr;
  int16_t mode_ = 0;  // not read
  int16_t freqScale_ = 0;

  Coefficients k_{1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  float x1_ = 0.0f, x2_ = 0.0f;  // the two previous inputs
  float y1_ = 0.0f, y2_ = 0.0f;  // the two previous outputs
  float held_ = 0.0f;
  bool stopped_ = false;
};

ug_base* create_ug_filter_eq_parametric();
