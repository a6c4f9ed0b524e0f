#pragma once
// "Peak Meter": the LED's timer (ug_led.h) over the held peak of "Signal in" (the signed maximum:
// negative half-waves do not raise it). Each tick turns the peak into a display value: with the
// decibel response (50 log10(2 × peak) + 100) / 100, clamped at -1.0, so 10.0 is sent for a peak
// of 5 V and -10.0 for silence; with the linear response 2 × peak, sent as 20 × peak. The display
// rises at once and falls by at most 0.5 (5.0 as sent) per tick. The meter sleeps at the first
// tick at which the input no longer streams, its sample equals the held peak and the display has
// stopped moving. Audio thread.

#include <cstdint>

#include "modules/signal/ug_led.h"

class ug_peak_meter : public ug_led {
 public:
  enum Pin : int32_t {
    PN_IN,
    PN_RESPONSE,
    PN_MIDI_IN,
    PN_MIDI_OUT,
    PN_DUMMY,
    PN_PATCH_VALUE,
    PN_PATCH_VALUE_GUI,
    PN_SHOW_TITLE,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

 protected:
  void installDetect() override;
  void scheduleTick(uint32_t time) override;

 private:
  void detectPeak(int32_t offset, int32_t count);
  void peakTick();

  bool dummy_ = false;
};

ug_base* create_ug_peak_meter();
