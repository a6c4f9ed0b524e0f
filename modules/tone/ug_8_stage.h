#pragma once
// "8 Stage Env": up to eight segments, each with a rate and a target level input, a selectable
// sustain segment (or none) and a selectable end segment that ramps to 0 V. Audio thread.

#include "modules/tone/ug_envelope.h"

class ug_8_stage : public ug_envelope {
 public:
  enum Pin : int32_t {
    PN_GATE = 0,
    // Rate n is plug 2n + 1, level n plug 2n + 2.
    PN_RATE0,
    PN_LEVEL0,
    PN_RATE1,
    PN_LEVEL1,
    PN_RATE2,
    PN_LEVEL2,
    PN_RATE3,
    PN_LEVEL3,
    PN_RATE4,
    PN_LEVEL4,
    PN_RATE5,
    PN_LEVEL5,
    PN_RATE6,
    PN_LEVEL6,
    PN_RATE7,
    PN_LEVEL7,
    PN_OVERALL,
    PN_OUT,
    PN_SUS_SEG,
    PN_END_SEG,
    PN_COUNT
  };
  static_assert(PN_OVERALL == 17 && PN_RATE0 + 2 == PN_RATE1);
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_8_stage();
  ~ug_8_stage() override = default;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  // The pins' values as they arrive; the engine uses them once held inside the segment range.
  void takeSegmentPins();

  float* gate_ = nullptr;
  float* rate_[kMaxSegments] = {};
  float* level_[kMaxSegments] = {};
  float* overall_ = nullptr;
  float* out_ = nullptr;
  int16_t susSegPin_ = 2;
  int16_t endSegPin_ = 4;
};

ug_base* create_ug_8_stage();
