#pragma once
// "LED Indicator": lights when "Signal in" goes above "Threshold". The audio side measures; a
// timer tick every sample rate / 6 samples (the first at sample time 0) turns the measurement into
// a display value and sends it on "patchValue" when it changed: 1000.0 lit, 0.0 dark. The output
// is bound to the module's patch parameter, which carries the value to the panel. The LED lights
// within the block in which the signal first exceeds the threshold and goes dark at the first
// tick after a whole period without such a sample. Once the input stops streaming the meter
// finishes one more period and sleeps.
//
// "Peak Meter" (ug_peak_meter.h) derives from it: the same timer, another measurement.
// Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_led : public ug_base {
 public:
  enum Pin : int32_t {
    PN_IN,
    PN_THRESHOLD,
    PN_APPEARANCE,
    PN_MIDI_IN,
    PN_MIDI_OUT,
    PN_PATCH_VALUE,
    PN_PATCH_VALUE_GUI,
    PN_SHOW_TITLE,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_led();
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // Samples between ticks: the sample rate (truncated) / 6.
  int32_t period() const { return meterPeriod_; }

 protected:
  // The meter kind's measuring routine and its tick.
  virtual void installDetect();
  virtual void scheduleTick(uint32_t time);
  // Sends meterOut_ on "patchValue".
  void sendDisplay(uint32_t time);

  float* in_ = nullptr;
  float* threshold_ = nullptr;
  int16_t appearance_ = 0;
  midi_input midiIn_ = 0;
  midi_output midiOut_ = nullptr;
  bool showTitle_ = true;
  int16_t peakResponse_ = 0;  // "Response" of the peak meter: 0 decibel, 1 linear

  float meterShown_ = -1.0f;  // the display value last sent, in display units / 10
  float meterOut_ = 0.0f;     // "patchValue"
  float meterAccu_ = 0.0f;    // this period's measurement
  bool meterStopNext_ = false;
  bool meterTimerOn_ = false;
  int32_t meterPeriod_ = 7350;

 private:
  void detectThreshold(int32_t offset, int32_t count);
  void ledTick();
};

ug_base* create_ug_led();
