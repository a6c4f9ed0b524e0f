#pragma once
// "X-Mix": fades between "Input A" (Mix +5 V) and "Input B" (Mix -5 V) with the fade laws of
// "Pan" (linear, quarter sine, square root, from its shared tables). A static mix is folded
// into two gains when it changes; a streaming mix is read every sample and makes the output
// stream. The output takes the largest stream state of the two inputs and the mix; a new fade
// law with everything static is announced as a one-off change. With everything static the
// module sleeps one sub-block after the last change. Audio thread, except open() (the thread
// that builds the graph).

#include <cstdint>

#include "modules/tone/ug_pan.h"

class ug_cross_fade : public ug_pan {
 public:
  // The polyphony rule of the pan holds as it is: "Input A" is plug 0, "Input B" plug 1 and
  // "Fade Law" plug 4, where the pan has its input, pan and volume.
  enum Pin : int32_t { PN_A, PN_B, PN_MIX, PN_OUT, PN_FADE_LAW, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // Gains of "Input A" and "Input B" for the current static mix.
  float gainA() const { return gainRight_; }
  float gainB() const { return gainLeft_; }

 private:
  void processGains(int32_t offset, int32_t count);
  void processStatic(int32_t offset, int32_t count);
  void processLinear(int32_t offset, int32_t count);
  void processTable(int32_t offset, int32_t count);

  float* a_ = nullptr;
  float* b_ = nullptr;
  float* mix_ = nullptr;
  float* out_ = nullptr;
};

ug_base* create_ug_cross_fade();
