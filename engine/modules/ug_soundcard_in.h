#pragma once
// "Sound In": twelve audio outputs that stay at their defaults in the plug-in.

#include "engine/modules/ug_soundcard_base.h"

class ug_soundcard_in : public ug_soundcard_in_base {
 public:
  enum Pin : int32_t {
    PN_1,
    PN_2,
    PN_3,
    PN_4,
    PN_5,
    PN_6,
    PN_7,
    PN_8,
    PN_9,
    PN_10,
    PN_11,
    PN_12,
    PN_COUNT
  };
  static const PinTable<PN_COUNT> kPins;
  PinList pinList() const override { return kPins; }

  ug_base* create() override { return new ug_soundcard_in; }
  void open() override;

  float* outputs[PN_COUNT] = {};
};
