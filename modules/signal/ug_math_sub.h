#pragma once
// "Subtract": Input 1 - Input 2.
// Stream states, held output and sleep are ug_math_base's. Audio thread.

#include <cstdint>

#include "engine/modules/ug_math_base.h"

class ug_math_sub : public ug_math_base {
 public:
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

 protected:
  void processBoth(int32_t offset, int32_t count) override;
  void processHold2(int32_t offset, int32_t count) override;
  void processHold1(int32_t offset, int32_t count) override;
};

ug_base* create_ug_math_sub();
