#pragma once
// "WaveShaper2": the wave shaper of ug_wave_shaper.h with a curve built from a formula in x
// (volts in, volts out) on "shape", evaluated at the 513 input voltages from -5 V to +5 V; a
// point whose formula fails gives 0. The formula is evaluated on the audio thread, once per
// change of the text for all voices. Audio thread.

#include "modules/tone/ug_wave_shaper.h"

class ug_wave_shaper2 : public ug_wave_shaper {
 public:
  ~ug_wave_shaper2() override = default;

 protected:
  void updateCurve() override;
};

ug_base* create_ug_wave_shaper2();
