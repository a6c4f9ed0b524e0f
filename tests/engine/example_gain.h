#pragma once
// "TW Example Gain": the module of "Writing a module" in engine/README.md, a test-only type.
// Out = In × Gain. A static input makes one sample, holds it for a sub-block and sleeps.

#include "engine/module.h"

class ug_example_gain : public ug_base {
 public:
  enum Pin : int32_t { PN_IN, PN_OUT, PN_GAIN, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  void processRun(int32_t offset, int32_t count);

  float* in_ = nullptr;  // audio pins: the sample buffers
  float* out_ = nullptr;
  float gain_ = 1.0f;  // a value pin: the value itself
};
