#pragma once
// "NOT Gate": the inverse of its input's logic level (high above 3.33 V, low below 1.67 V,
// unchanged in between and for a sample that is not a number): 0 V for a high input, 5 V for a
// low one. The output never streams: each flip is announced as a one-off change (ST_STATIC)
// at the sample where the input crosses, and with a static input the module sleeps one
// sub-block after its last flip. Audio thread, except open() (the thread that builds the graph).

#include <cstdint>

#include "engine/modules/ug_generic_1_1.h"

class ug_logic_not : public ug_generic_1_1 {
 public:
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  // The module's process routine: scans for crossings, flips the output at each.
  void processSamples(int32_t offset, int32_t count) override;

 private:
  void flip(uint32_t time);
  void announceOutput();

  bool inputHigh_ = false;
  float outputValue_ = kLogicHigh;  // the inverse of the low initial input
  bool inputStreams_ = false;
};

ug_base* create_ug_logic_not();
