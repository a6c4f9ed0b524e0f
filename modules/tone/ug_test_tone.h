#pragma once
// "1 KHz Tone": a fixed 1000 Hz sine of 5 V peak, computed with the sine function. The phase is
// advanced before each sample and kept below 2 pi plus one step. The output streams from open
// on and never sleeps. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_test_tone : public ug_base {
 public:
  enum Pin : int32_t { PN_OUT = 0, PN_COUNT = 1 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_test_tone();
  void open() override;

  float phase() const { return phase_; }
  float step() const { return step_; }

 private:
  void process(int32_t offset, int32_t count);

  float* out_ = nullptr;
  float phase_ = 0.0f;
  float step_ = 0.0f;
};

ug_base* create_ug_test_tone();
