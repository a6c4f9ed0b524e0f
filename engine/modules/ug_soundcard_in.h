#pragma once
// "Sound In": twelve audio outputs that stay at their defaults in the plug-in.

#include "engine/modules/ug_soundcard_base.h"

class ug_soundcard_in : public ug_soundcard_channels<ug_soundcard_in_base> {
 public:
  static const PinTable<PN_COUNT> kPins;
  PinList pinList() const override { return kPins; }

  float* outputs[PN_COUNT] = {};
};
