#pragma once
// "Sound In": twelve audio outputs that stay at their defaults in the plug-in.

#include "engine/modules/ug_soundcard_base.h"

class ug_soundcard_in : public ug_soundcard_channels<ug_soundcard_in_base> {
 public:
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  float* outputs[PN_COUNT] = {};
};
