#pragma once
// "VoltsToFloat": measures "Volts In" and reports the reading on "Float Out" "Update Rate" times
// a second: decibels of a followed level ("dB VU", "dB PPM" of an RMS level, "dB Peak",
// "dB HeadRoom" negated; 20 log10 of the level + 10, -150 for silence) or volts ("Volts DC
// (Fast)" reads the input's current sample at each tick, "Volts DC Average" and "Volts RMS"
// follow it). A tick whose reading equals the last one sends nothing; the ticks stop after one
// unchanged tick once the input no longer streams, and start again when it changes. Registered
// as a record type (flags as given). Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_volts_to_float : public ug_base {
 public:
  enum Pin : int32_t { PN_VOLTS_IN, PN_RESPONSE, PN_UPDATE_RATE, PN_FLOAT_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  // "Response" choices.
  enum Response : int16_t {
    DB_VU,
    DB_PPM,
    DB_PEAK,
    DB_HEADROOM,
    VOLTS_DC_FAST,
    VOLTS_DC_AVERAGE,
    VOLTS_RMS
  };

  ug_volts_to_float();
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // Samples between ticks for an update rate at a sample rate (at least 1).
  static int32_t tickPeriod(int16_t rate, float sampleRate);

 private:
  void selectResponse();
  void followAverage(int32_t offset, int32_t count);
  void followRms(int32_t offset, int32_t count);
  void followPeak(int32_t offset, int32_t count);
  void tick();

  float* in_ = nullptr;
  int16_t response_ = DB_PEAK;
  int16_t rate_ = 10;
  float out_ = 0.0f;
  float shown_ = 0.0f;   // the last reading sent
  float level_ = 0.0f;   // the followed level
  float square_ = 0.0f;  // the smoothed square (RMS responses)
  float attack_ = 0.0f;
  float release_ = 0.0f;
  float squareCoef_ = 0.0f;
  int32_t period_ = 4410;
  bool stopNext_ = false;
  bool timerOn_ = false;
  ProcessFn follow_ = nullptr;  // the level routine of the response
};

ug_base* create_ug_volts_to_float();
