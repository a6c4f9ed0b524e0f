#pragma once
// "Sample and Hold": captures the "Audio" sample at the first sample where "Hold" is above 0
// after having been at or below 0 (a hold already above 0 at the start captures at once), and
// keeps it until the next such edge. The output takes the stream state of "Hold", since it
// changes only at hold edges. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_sample_hold : public ug_base {
 public:
  enum Pin : int32_t { PN_AUDIO = 0, PN_HOLD = 1, PN_OUT = 2, PN_COUNT = 3 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  float heldValue() const { return held_; }

 private:
  void process(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);

  float* audio_ = nullptr;
  float* hold_ = nullptr;
  float* out_ = nullptr;
  bool armed_ = true;
  float held_ = 0.0f;
};

ug_base* create_ug_sample_hold();
