#pragma once
// "Peak Follower": an envelope follower. The level tracks the magnitude of the input, rising with
// the "Attack" time constant and falling with the "Decay" one (1 V = 1 ms, at or below 0.01 V
// taken as 0.01 V). Static times are converted when they change, streaming ones every sample.
// The output streams from open on and the module never sleeps. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_peak_det : public ug_base {
 public:
  enum Pin : int32_t { PN_IN = 0, PN_ATTACK = 1, PN_DECAY = 2, PN_OUT = 3, PN_COUNT = 4 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The per-sample factor of a time sample (1.0 = 10 V): exp(-100 / (rate * v)).
  float coefficient(float v) const;
  float level() const { return level_; }

 private:
  void process(int32_t offset, int32_t count);
  void processVarying(int32_t offset, int32_t count);

  float* in_ = nullptr;
  float* attack_ = nullptr;
  float* decay_ = nullptr;
  float* out_ = nullptr;
  float level_ = 0.0f;
  float attackCoef_ = 0.0f;
  float decayCoef_ = 0.0f;
};

ug_base* create_ug_peak_det();
