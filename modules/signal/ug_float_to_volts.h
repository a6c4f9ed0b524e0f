#pragma once
// "FloatToVolts": a float value v becomes the signal v / 10 (v volts) on "Volts Out". The value
// present at sample time 0 is reached at once; later values move there as "Smoothing" says:
// "None" jumps, "Fast (4 samp)" ramps over 4 samples, "Smooth (30ms)" over the sample rate / 32.
// Registered as a record type (flags as given). Sleeps between moves. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_float_to_volts : public ug_base {
 public:
  enum Pin : int32_t { PN_SMOOTHING, PN_FLOAT_IN, PN_VOLTS_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void resume() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // Samples a move takes (0: a jump) for a smoothing choice at a sample rate.
  static int32_t rampLength(int16_t smoothing, float sampleRate);

 private:
  void process(int32_t offset, int32_t count);

  float in_ = 0.0f;
  int16_t smoothing_ = 2;
  smart_output output_{smart_output::LINEAR, 4};
};

ug_base* create_ug_float_to_volts();
