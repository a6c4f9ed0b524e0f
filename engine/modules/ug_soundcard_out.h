#pragma once
// "Sound Out": twelve linear audio inputs that consume nothing in the plug-in.

#include "engine/modules/ug_soundcard_base.h"

class ug_soundcard_out : public ug_soundcard_channels<ug_soundcard_out_base> {
 public:
  ug_soundcard_out() { flags |= UG_FLAG_POLYPHONIC_AGGREGATOR; }
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  float* inputs[PN_COUNT] = {};
};
