#pragma once
// "Ring Modulator" and "Level Adj": one class registered under both ids. The two inputs are
// multiplied sample by sample in signal units (5 V x 2 V gives 1 V). A static zero on either
// input makes the output a static zero, and the module sleeps while the other input streams.
// Stream states, held output and sleep are ug_math_base's. Audio thread.

#include <cstdint>

#include "engine/modules/ug_math_base.h"

class ug_multiplier : public ug_math_base {
 public:
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_multiplier() { zeroShortcut = true; }

 protected:
  void processBoth(int32_t offset, int32_t count) override;
  void processHold2(int32_t offset, int32_t count) override;
  void processHold1(int32_t offset, int32_t count) override;
};

ug_base* create_ug_multiplier();
