#pragma once
// "Quantiser": rounds a signal to the nearest multiple of a step voltage (half way rounds up).
// A step at or below 1e-9 (0 V or less, or not a number) uses 1e-9; an infinite step gives 0.
// Stream states, held output and sleep are ug_math_base's. Audio thread.

#include <cstdint>

#include "engine/modules/ug_math_base.h"

class ug_quantiser : public ug_math_base {
 public:
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

 protected:
  void processBoth(int32_t offset, int32_t count) override;
  void processHold2(int32_t offset, int32_t count) override;
  void processHold1(int32_t offset, int32_t count) override;
};

ug_base* create_ug_quantiser();
