#pragma once
// "Midi to CV": the usual head of a polyphonic voice. Each voice's copy turns the notes the voice
// list gives it into a gate, a pitch voltage with portamento and pitch bend, a velocity and an
// aftertouch voltage. Its pins also carry the voice settings of its container (mono mode,
// retrigger, note priority, polyphony mode; polyphony and reserve are applied by the container).
//
// The gate rises 3 samples after a note-on and falls 3 samples after its note-off (a sample
// later still when both would fall on one sample). Audio thread, except open() (building thread).

#include <cstdint>

#include "engine/modules/ug_notesource.h"
#include "engine/smart_output.h"

class ug_midi_to_cv : public ug_notesource {
 public:
  enum Pin : int32_t {
    PN_BEND_RANGE = ug_notesource::PN_COUNT,
    PN_GATE,
    PN_PITCH,
    PN_VELOCITY,
    PN_AFTERTOUCH,
    PN_MONO,
    PN_RETRIGGER,
    PN_PORTAMENTO,
    PN_PRIORITY,
    PN_POLYPHONY,
    PN_RESERVE,
    PN_POLY_MODE,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_midi_to_cv();

  void handleEvent(TonweaverEvent* event) override;
  void resume() override;
  void open() override;
  void subProcess(int32_t offset, int32_t count) override;
  void noteOff(int32_t key, int32_t velocity) override;
  void noteOn(int32_t key, int32_t velocity) override;
  void decode_channel_message(uint32_t time, uint32_t message) override;
  void aftertouch(float value) override;
  void pitchBend(float value) override;

  // Glide time in seconds for a "Portamento Time" value (1.0 = 10 V): 2^(volts - 8.6667).
  static double glideSeconds(float portamento);

  int16_t bendRangePin = 12;
  smart_output gateOut{smart_output::JUMP, 4};
  smart_output velocityOut{smart_output::CUBIC, 8};
  smart_output aftertouchOut{smart_output::LINEAR, 4};
  float* pitchBuffer = nullptr;
  float glidePitch = 0.5f;
  float glideTarget = 0.5f;
  float glideStep = 0.0f;
  float portaPosition = 0.5f;
  float portaTarget = 0.5f;
  float portaStep = 0.0f;
  float bendPitch = 0.0f;
  float bendTarget = 0.0f;
  float bendStep = 0.0f;
  uint32_t gateOnTime = 0xFFFFFFFFu;
  bool firstNote = true;

 private:
  void gateOn();
  void gateOff();
  // Writes `count` pitch samples while the glide or the bend moves.
  void writeMovingPitch(int32_t offset, int32_t count);

  float* gateBuffer_ = nullptr;
  float* velocityBuffer_ = nullptr;
  float* aftertouchBuffer_ = nullptr;
  float* portamentoIn_ = nullptr;
  int32_t polyphonyPin_ = 6;
  int32_t reservePin_ = 3;
};
