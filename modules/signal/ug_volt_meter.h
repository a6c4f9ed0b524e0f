#pragma once
// "Volt Meter": a running mean of "Signal in" over about 1000 samples ("DC") or of its square
// ("AC RMS"), shown in volts on the panel: a timer tick two or five times a second ("Update
// Rate"; the first at sample time 0) sends the reading on "patchValue" when it changed, the mean
// × 10 for DC and the root of the mean square × 10 for AC RMS. The mean is weighed per sample,
// mean += (x - mean) / 1000, so it does not depend on the sub-block size. A mean that is no
// finite number is reset to 0 at the tick instead of being sent. Once the input stops streaming
// the meter sleeps at the first tick whose reading is unchanged. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_volt_meter : public ug_base {
 public:
  enum Pin : int32_t {
    PN_IN,
    PN_MODE,
    PN_UPDATE_RATE,
    PN_MIDI_IN,
    PN_MIDI_OUT,
    PN_PATCH_VALUE,
    PN_PATCH_VALUE_GUI,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_volt_meter();
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

 private:
  void installAveraging();
  void averageDc(int32_t offset, int32_t count);
  void averageSquare(int32_t offset, int32_t count);
  void tick();
  uint32_t period();

  float* in_ = nullptr;
  int16_t voltMode_ = 0;  // 0 DC, 1 AC RMS
  int16_t voltRate_ = 0;  // updates per second; 0 reads as 2
  midi_input midiIn_ = 0;
  midi_output midiOut_ = nullptr;
  float voltOut_ = 0.0f;
  float voltShown_ = -1.0f;  // the mean last sent
  float voltAverage_ = 0.0f;
  bool voltStopNext_ = false;
  bool voltTimerOn_ = false;
};

ug_base* create_ug_volt_meter();
