#pragma once
// "ADSR": attack to 10 V, decay to the sustain level, hold while the gate is high, release to
// 0 V; each stage at its own rate input. Audio thread.

#include "modules/tone/ug_envelope.h"

class ug_adsr : public ug_envelope {
 public:
  enum Pin : int32_t {
    PN_GATE = 0,
    PN_ATTACK = 1,
    PN_DECAY = 2,
    PN_SUSTAIN = 3,
    PN_RELEASE = 4,
    PN_OVERALL = 5,
    PN_OUT = 6,
    PN_COUNT = 7,
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_adsr();
  ~ug_adsr() override = default;
  void open() override;

 private:
  float* gate_ = nullptr;
  float* attack_ = nullptr;
  float* decay_ = nullptr;
  float* sustain_ = nullptr;
  float* release_ = nullptr;
  float* overall_ = nullptr;
  float* out_ = nullptr;
};

ug_base* create_ug_adsr();
