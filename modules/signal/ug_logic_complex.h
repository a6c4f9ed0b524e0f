#pragma once
// Base of the counters and the shift register: audio inputs read as logic levels (high above
// 3.33 V, low below 1.67 V, unchanged in between), a step operation at every sample where an
// input's level changes, and outputs that jump to 5 V or 0 V at that sample, each change
// announced as a one-off change (ST_STATIC). With no input streaming, each input event runs the
// step at its own sample, and the module sleeps once every output has held its value for a
// sub-block. Audio thread, except open() (the thread that builds the graph).
//
// The step operations ("Binary Counter", "Step Counter", "Step Counter2", "Decade Counter",
// "Shift Register") keep logic states of their own, updated only when they run: a rising
// input is one whose state turns high in that step.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/module.h"

class ug_logic_complex : public ug_base {
 public:
  ug_logic_complex();

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 protected:
  // The step at sample `time`, whose samples are at `at` in the sub-block buffers.
  virtual void step(uint32_t time, int32_t at) {}

  // Input `k` (inputs in plug order) at `at` in the sub-block buffers.
  float input(int32_t k, int32_t at) const { return inputs_[k][at]; }
  // The input's sample at `at` through a step state: true when the state turned high.
  bool rises(int32_t k, int32_t at, bool& state) const {
    return gate_with_hysteresis(inputs_[k][at], state) && state;
  }
  // Output `k` jumps to 5 V (high) or 0 V at the next sample it writes.
  void setOutput(int32_t k, uint32_t time, bool high) {
    outputs_[static_cast<size_t>(k)].setValueDefault(time, high ? kLogicHigh : 0.0f);
  }
  int32_t outputCount() const { return static_cast<int32_t>(outputs_.size()); }

 private:
  void processStatic(int32_t offset, int32_t count);
  void processAudio(int32_t offset, int32_t count);

  std::vector<smart_output> outputs_;
  int32_t inputCount_ = 0;
  std::unique_ptr<const float*[]> inputs_;
  // Change detection of processAudio, apart from the step's states.
  std::unique_ptr<bool[]> inputHigh_;
  bool audioRate_ = false;
};

// "Binary Counter": counts rising "Clock" edges (not one at sample time 0) while "Reset" is low;
// "B0" to "B7" show the count's low eight bits.
class ug_logic_Bin_Count : public ug_logic_complex {
 public:
  enum Pin : int32_t { PN_CLOCK, PN_RESET, PN_B0, PN_COUNT = PN_B0 + 8 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

 protected:
  void step(uint32_t time, int32_t at) override;

 private:
  bool clock_ = false;
  bool reset_ = false;
  uint32_t count_ = 0;  // not wrapped; the outputs show it modulo 256
};

// "Step Counter": one "Out" plug per step; the current step's output is high. A rising "Clock"
// (one at sample time 0 included) moves to the next step while "Reset" is low; a rising
// "Reset" goes back to step 0.
class ug_logic_counter : public ug_logic_complex {
 public:
  enum Pin : int32_t { PN_CLOCK, PN_RESET, PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  void open() override;

 protected:
  void step(uint32_t time, int32_t at) override;
  // Whether a clock edge at `time` counts.
  virtual bool countsAt(uint32_t time) const { return true; }

 private:
  int32_t wrapCount_ = 0;
  int32_t index_ = 0;
  bool reset_ = false;
  bool clock_ = false;
};

// "Step Counter2": "Step Counter" that does not count a clock edge at sample time 0.
class ug_logic_counter2 : public ug_logic_counter {
 public:
 protected:
  bool countsAt(uint32_t time) const override { return time > 0; }
};

// "Decade Counter": "Step Counter" with the ten outputs "B0" to "B9".
class ug_logic_decade : public ug_logic_counter {
 public:
  enum Pin : int32_t { PN_CLOCK, PN_RESET, PN_B0, PN_COUNT = PN_B0 + 10 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
};

// "Shift Register": a rising "Clock" shifts the register left with the "Input" level in bit 0
// (whatever "Reset" does); a rising "Reset" clears it. "B0" (the newest bit) to "B9" show it.
class ug_logic_shift : public ug_logic_complex {
 public:
  enum Pin : int32_t { PN_CLOCK, PN_INPUT, PN_RESET, PN_B0, PN_COUNT = PN_B0 + 10 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

 protected:
  void step(uint32_t time, int32_t at) override;

 private:
  uint32_t register_ = 0;
  bool reset_ = false;
  bool data_ = false;
  bool clock_ = false;
};

ug_base* create_ug_logic_Bin_Count();
ug_base* create_ug_logic_counter();
ug_base* create_ug_logic_counter2();
ug_base* create_ug_logic_decade();
ug_base* create_ug_logic_shift();
