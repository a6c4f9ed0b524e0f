#pragma once
// "Slider": the audio side of a panel slider, knob or button. Its value lives in the module's
// patch parameter, which arrives on the input "patchValue" in volts; "Signal Out" follows it in
// sample units (value / 10). A value that sets the state audio starts in (stamped with the
// engine's start time: the parameter's first update, or what was set while audio was stopped)
// or that comes with a program change in the same host block is reached at once; other values
// are moves and ramp linearly: over 4 samples for the button appearances, over the sample rate /
// 32 otherwise. Sleeps between moves; never suspended with a voice. Audio thread.

#include <cstdint>

#include "engine/module.h"
#include "engine/modules/ug_control.h"

class ug_slider : public ug_control {
 public:
  enum Pin : int32_t {
    PN_SIGNAL_OUT = ug_control::PN_COUNT,
    PN_LO_VALUE,
    PN_HI_VALUE,
    PN_APPEARANCE,
    PN_SHOW_READOUT,
    PN_SHOW_TITLE,
    PN_PATCH_VALUE,
    PN_PATCH_VALUE_GUI,  // the panel's side of the parameter: no plug
    PN_HINT,             // panel only
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_slider();
  void open() override;
  void resume() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  // The program's value follows in the same block (the patch manager resends it).
  void programChange(uint32_t time, int32_t program) override;

  // Samples a move to a new value takes (0: a jump) for an appearance code at a sample rate.
  static int32_t rampLength(int16_t appearance, float sampleRate);

 private:
  void startMove(uint32_t time, bool ramp);
  void process(int32_t offset, int32_t count);

  float* out_ = nullptr;
  float patchValue_ = 0.0f;  // volts
  float value_ = 0.0f;       // the output's target, sample units
  float lo_ = 0.0f;          // the panel's range; the audio side keeps it only
  float hi_ = 10.0f;
  int16_t appearance_ = 0;
  bool showReadout_ = true;
  bool showTitle_ = true;
  // The host block in which the last program change came, while its value has not arrived.
  bool programChanged_ = false;
  uint32_t programChangeBlock_ = 0;
  smart_output output_{smart_output::LINEAR, 4};
};

ug_base* create_ug_slider();
