#pragma once
// "random": each time "Trigger in" reports a change to true, the output jumps (no ramp) to a new
// random value in [0, 1.0] (0 V to 10 V); a change to false keeps it. The values come from a
// lock-free generator of the process (not the C library's, which locks) with the same range,
// 0 to 32767, scaled by 1/32767. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_random : public ug_base {
 public:
  enum Pin : int32_t { PN_TRIGGER = 0, PN_OUT = 1, PN_COUNT = 2 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void resume() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The next number of the process-wide sequence, 0 to 32767 (any thread, lock-free).
  static int32_t nextRandom();

 private:
  void process(int32_t offset, int32_t count);

  bool trigger_ = true;
  float* out_ = nullptr;
  smart_output output_{smart_output::LINEAR, 4};
};

ug_base* create_ug_random();
