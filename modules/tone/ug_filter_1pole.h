#pragma once
// "1 Pole LP": a first-order low-pass filter (6 dB per octave), cutoff from "Pitch" at 1 V per
// octave (5 V = 440 Hz, through the shared table "1 pole l") or 1 V per kHz. The same recursion
// serves "1 Pole HP" (ug_filter_1pole_hp.h), whose output is the input minus the low-pass state.
// A quiescence check, once a second while "Signal" streams, holds the output and lets the module
// sleep once the state has reached a static input. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_filter_1pole : public ug_base {
 public:
  enum Pin : int32_t { PN_SIGNAL, PN_PITCH, PN_OUTPUT, PN_FREQ_SCALE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ~ug_filter_1pole() override = default;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The pole coefficient a of a pitch sample (1.0 = 10 V) with the current "Freq Scale".
  float computeCoefficient(float x) const;
  float coefficient() const { return a_; }
  float state() const { return y_; }
  bool stopped() const { return stopped_; }

 protected:
  bool isLowPass_ = true;  // fixed by the class

 private:
  template <bool Khz>
  float coefficientOf(float x, float sampleRate) const;
  void initState();
  void checkStatic();
  // What the module does: follow the input with a fixed or a modulated pole, or hold the
  // settled output. The routine for it and the filter's kind is chosen in one place.
  enum class Mode { kFixed, kModulated, kModulatedKhz, kSettled };
  void use(Mode mode);
  template <bool LowPass>
  void useRoutine(Mode mode);
  void chooseProcess();

  template <bool LowPass>
  void processFixed(int32_t offset, int32_t count);
  template <bool LowPass, bool Khz>
  void processModulated(int32_t offset, int32_t count);
  template <bool LowPass>
  void processSettled(int32_t offset, int32_t count);

  float* signal_ = nullptr;
  float* pitch_ = nullptr;
  float* output_ = nullptr;
  int16_t freqScale_ = 0;

  float y_ = 0.0f;  // the low-pass state
  float a_ = 0.0f;  // the pole coefficient
  ULookup* table_ = nullptr;
  bool stopped_ = true;
};

ug_base* create_ug_filter_1pole();
