#pragma once
// "Comparator": "Hi Out Val" volts while "Input A" is above "Input B", "Lo Out Val" volts
// otherwise (equal inputs and samples that are not numbers included); no hysteresis. One routine
// per streaming case, all giving the same output; the output takes the larger stream state of
// the two inputs, and a new output value while both are static is announced as a one-off change
// at its sample. With static inputs the module sleeps one sub-block after the last change.
// Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_comparator : public ug_base {
 public:
  enum Pin : int32_t { PN_A, PN_B, PN_OUT, PN_HI_VALUE, PN_LO_VALUE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  template <bool AStreams, bool BStreams>
  void processStreaming(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);

  float* a_ = nullptr;
  float* b_ = nullptr;
  float* out_ = nullptr;
  double hiValue_ = 5.0;  // volts
  double loValue_ = -5.0;
};

ug_base* create_ug_comparator();
