#pragma once
// "8 Stage Env": up to eight segments, each with a rate and a target level input, a selectable
// sustain segment (or none) and a selectable end segment that ramps to 0 V. Audio thread.

#include "modules/tone/ug_envelope.h"

class ug_8_stage : public ug_envelope {
 public:
  enum Pin : int32_t {
    PN_GATE = 0,
    // Rate n is plug 2n + 1, level n plug 2n + 2.
    PN_OVERALL = 17,
    PN_OUT = 18,
    PN_SUS_SEG = 19,
    PN_END_SEG = 20,
  };

  ug_8_stage();
  ~ug_8_stage() override = default;
  ug_base* create() override;
  void listPins(InterfaceObjectArray& list) override;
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
