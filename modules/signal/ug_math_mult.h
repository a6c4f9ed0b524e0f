#pragma once
// "Multiply": Input 1 x Input 2 in volts (2 V x 3 V = 6 V). A static zero on either input makes
// the output a static zero, and the module sleeps while the other input streams.
// Stream states, held output and sleep are ug_math_base's. Audio thread.

#include <cstdint>

#include "engine/modules/ug_math_base.h"

class ug_math_mult : public ug_math_base {
 public:
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  ug_math_mult() { zeroShortcut = true; }

 protected:
  void processBoth(int32_t offset, int32_t count) override;
  void processHold2(int32_t offset, int32_t count) override;
  void processHold1(int32_t offset, int32_t count) override;
};

ug_base* create_ug_math_mult();
