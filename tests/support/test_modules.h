#pragma once
// Small modules for engine tests and benchmarks, written the way every module is written.

#include "engine/ug_base.h"

namespace tw_test {

// "Copy": out = in × gain. Streams while its input streams; when the input goes static it
// computes one sample, holds it, and sleeps one sub-block later.
class ug_test_copy : public ug_base {
 public:
  ug_base* create() override { return new ug_test_copy; }
  void listPins(InterfaceObjectArray& list) override;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  float* in = nullptr;
  float* out = nullptr;
  float gain = 1.0f;
  int32_t processCalls = 0;  // stretches processed (for tests)

 private:
  void processRun(int32_t offset, int32_t count);
};

// "Ramp source": a free-running streaming output (out[t] = t × step, wrapping at 1), never
// sleeps.
class ug_test_ramp : public ug_base {
 public:
  ug_base* create() override { return new ug_test_ramp; }
  void listPins(InterfaceObjectArray& list) override;
  void open() override;

  float* out = nullptr;
  float step = 0.001f;

 private:
  void processRun(int32_t offset, int32_t count);
};

}  // namespace tw_test
