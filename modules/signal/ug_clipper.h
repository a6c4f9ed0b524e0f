#pragma once
// "Clipper": limits "Signal In" to "Lo Limit" below and "Hi Limit" above, sample by sample;
// with crossed limits an input below the lower limit gives it, any other input above the upper
// limit gives that, and a sample that is not a number passes. The
// output takes the largest stream state of the three inputs; with all of them static the module
// computes one value per run and sleeps one sub-block later. Audio thread, except open() (the
// thread that builds the graph).

#include <cstdint>

#include "engine/module.h"

class ug_clipper : public ug_base {
 public:
  enum Pin : int32_t { PN_IN, PN_HI, PN_LO, PN_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  void processAudio(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);

  float* in_ = nullptr;
  float* out_ = nullptr;
  float* hi_ = nullptr;
  float* lo_ = nullptr;
};

ug_base* create_ug_clipper();
