#pragma once
// "Delay2": "Delay" with the modulation range 0 V (no delay) to 10 V (the whole buffer) and a
// one-second buffer by default. Audio thread.

#include "modules/tone/ug_delay.h"

class ug_delay2 : public ug_delay {
 public:
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_delay2();
  ~ug_delay2() override = default;
};

ug_base* create_ug_delay2();
