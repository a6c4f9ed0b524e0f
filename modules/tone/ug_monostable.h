#pragma once
// "Monostable": a rising edge of the input (read as a logic level with the engine's hysteresis)
// starts one 5 V pulse of "Pulse Length" (10 V = 1 s, at least one sample); edges during a pulse
// are ignored. The input is scanned for the sample where the gate changes, so a pulse starts
// and ends at the exact sample. A pulse as long as a sub-block or longer is ended by a scheduled
// call, so the module may sleep while it runs. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_monostable : public ug_base {
 public:
  enum Pin : int32_t { PN_IN = 0, PN_LENGTH = 1, PN_OUT = 2, PN_COUNT = 3 };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  // A pulse length of at most this many samples (a huge or infinite "Pulse Length").
  static constexpr int32_t kMaxPulseSamples = 0x7FFFFFFF;
  static constexpr uint32_t kNoPulse = 0xFFFFFFFFu;

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  bool pulseRunning() const { return pulseEnd_ != kNoPulse; }
  uint32_t pulseEnd() const { return pulseEnd_; }

 private:
  void sendInitialState();
  void startPulse();
  void endPulse();
  void process(int32_t offset, int32_t count);
  // Copies the output level over the samples that cannot change the gate; returns how many.
  int32_t scanInput(int32_t offset, int32_t count);

  float* in_ = nullptr;
  float* length_ = nullptr;
  float* out_ = nullptr;
  bool gate_ = false;
  float level_ = 0.0f;
  uint32_t pulseEnd_ = kNoPulse;
  int32_t inputState_ = ST_STOP;
};

ug_base* create_ug_monostable();
