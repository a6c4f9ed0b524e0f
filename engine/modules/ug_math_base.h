#pragma once
// Base of the two-input arithmetic modules ("Multiply", "Divide", "Subtract", "Ring Modulator",
// "Quantiser"). It chooses one of three per-sample operations by which inputs stream (both, or
// one of them held at its value at the run's first sample), and when neither streams computes
// one sample, holds it for one sub-block and sleeps. With `zeroShortcut` a static zero on either
// input makes the output a static zero even while the other input streams. Audio thread.
//
// A subclass declares its own pin table over PN_IN1, PN_IN2 and PN_OUT (names and flags differ
// between types) bound to in1_, in2_ and out_.

#include <cstdint>

#include "engine/module.h"

class ug_math_base : public ug_base {
 public:
  enum Pin : int32_t { PN_IN1, PN_IN2, PN_OUT, PN_COUNT };

  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  // True only when both inputs are fed by polyphonic modules.
  bool hasNonLinearPolyphonicInput() override;

  // The held output value of a static output.
  float heldValue() const { return held_; }

 protected:
  // Both inputs streaming.
  virtual void processBoth(int32_t offset, int32_t count) = 0;
  // Input 2 held at its value at in2_[offset].
  virtual void processHold2(int32_t offset, int32_t count) = 0;
  // Input 1 held at its value at in1_[offset].
  virtual void processHold1(int32_t offset, int32_t count) = 0;

  float* in1_ = nullptr;
  float* in2_ = nullptr;
  float* out_ = nullptr;
  // Set by a subclass whose output is zero whenever either input is zero.
  bool zeroShortcut = false;

 private:
  void runBoth(int32_t offset, int32_t count) { processBoth(offset, count); }
  void runHold2(int32_t offset, int32_t count) { processHold2(offset, count); }
  void runHold1(int32_t offset, int32_t count) { processHold1(offset, count); }
  void startHold(int32_t offset, int32_t count);
  void holdOutput(int32_t offset, int32_t count);

  float held_ = 0.0f;
};
