#pragma once
// "1 Pole HP": the one-pole filter of "1 Pole LP" (ug_filter_1pole.h) with the input minus the
// low-pass state as its output: a first-order high-pass. A constant input settles to 0, held.
// Audio thread.

#include "modules/tone/ug_filter_1pole.h"

class ug_filter_1pole_hp : public ug_filter_1pole {
 public:
  ug_filter_1pole_hp() { isLowPass_ = false; }
  ~ug_filter_1pole_hp() override = default;
};

ug_base* create_ug_filter_1pole_hp();
