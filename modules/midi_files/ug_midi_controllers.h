#pragma once
// "Controllers": channel pressure, pitch bend and four chosen controllers (14-bit where the
// controller has a least-significant partner) as control voltages. Each output glides to a new
// value over a short straight ramp (sample rate / 60 samples); the module sleeps once every
// output is steady. Audio thread.

#include <cstdint>

#include "engine/module.h"
#include "engine/modules/ug_midi_device.h"

class ug_midi_controllers : public ug_midi_device {
 public:
  enum Pin : int32_t {
    PN_MIDI_IN,
    PN_CHANNEL,
    PN_TYPE1,
    PN_TYPE2,
    PN_TYPE3,
    PN_TYPE4,
    PN_AFTERTOUCH,
    PN_BENDER,
    PN_CONTROLLER1,
    PN_CONTROLLER2,
    PN_CONTROLLER3,
    PN_CONTROLLER4,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_midi_controllers();

  void open() override;
  void resume() override;
  void onMidiData(int32_t size, const uint8_t* bytes) override;

  static constexpr int32_t kOutputs = 6;  // "Aftertouch", "Bender", the four "Controller"s

 private:
  void process(int32_t offset, int32_t count);
  // Starts output `index`'s ramp to `value` at the current sample.
  void setOutput(int32_t index, float value);

  int16_t controllerNumbers_[4] = {1, 2, 3, 4};  // -1: none
  int16_t controllerValues_[4] = {};             // 14-bit values
  smart_output outputs_[kOutputs];
};

ug_base* create_ug_midi_controllers();
