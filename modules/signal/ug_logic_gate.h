#pragma once
// The multi-input logic gates "AND Gate", "NAND Gate", "NOR Gate", "OR Gate" and "XOR Gate".
// Every input plug after "Output" is read as a logic level with hysteresis (high above 3.33 V,
// low below 1.67 V, unchanged in between and for a sample that is not a number); the output is
// 5 V or 0 V by the gate's truth function. The output never streams: each change is announced
// as a one-off change (ST_STATIC) at the sample where it happens, and a gate whose inputs are
// static sleeps one sub-block after its last change. Audio thread, except open() (the thread
// that builds the graph).

#include <cstdint>
#include <memory>

#include "engine/module.h"

class ug_logic_gate : public ug_base {
 public:
  // "Input" duplicates itself: every plug from PN_FIRST_INPUT on is an input.
  enum Pin : int32_t { PN_OUTPUT, PN_INPUT, PN_COUNT };
  static constexpr int32_t PN_FIRST_INPUT = PN_INPUT;
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 protected:
  // The gate's function of the input logic states (inputCount_ of them in inputHigh_).
  virtual bool truthFunction() const = 0;

  int32_t inputCount_ = 0;
  std::unique_ptr<bool[]> inputHigh_;

 private:
  void process(int32_t offset, int32_t count);
  // Sets the output from the truth function; true when it changed (announced at `time`).
  bool updateOutput(uint32_t time);
  void initialUpdate();

  std::unique_ptr<const float*[]> inputs_;
  bool anyInputStreams_ = false;
  // Never a logic level, so that the first evaluation always sets and announces the output.
  float outputValue_ = -99.0f;
  float* output_ = nullptr;
};

class ug_logic_AND : public ug_logic_gate {
 public:
 protected:
  bool truthFunction() const override;
};

class ug_logic_NAND : public ug_logic_gate {
 public:
 protected:
  bool truthFunction() const override;
};

class ug_logic_NOR : public ug_logic_gate {
 public:
 protected:
  bool truthFunction() const override;
};

class ug_logic_OR : public ug_logic_gate {
 public:
 protected:
  bool truthFunction() const override;
};

class ug_logic_XOR : public ug_logic_gate {
 public:
 protected:
  bool truthFunction() const override;
};

ug_base* create_ug_logic_AND();
ug_base* create_ug_logic_NAND();
ug_base* create_ug_logic_NOR();
ug_base* create_ug_logic_OR();
ug_base* create_ug_logic_XOR();
