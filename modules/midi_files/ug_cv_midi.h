#pragma once
// "Trigger to MIDI": each rising edge of "Gate" (above 0 V) sends a note-on whose note comes
// from "Pitch" (1 V per octave, 5 V = note 69; or 1 V per kHz) and whose velocity comes from
// "Velocity" (10 V = 127); each falling edge sends the note-off of that note. A streaming gate
// is scanned sample by sample, so edges go out at their exact sample. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_cv_midi : public ug_base {
 public:
  enum Pin : int32_t {
    PN_GATE,
    PN_PITCH,
    PN_VELOCITY,
    PN_CHANNEL,
    PN_MIDI_OUT,
    PN_FREQ_SCALE,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_cv_midi();

  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // The note of a "Pitch" sample (1.0 = 10 V) by the frequency scale (0: 1 V per octave, else
  // 1 V per kHz), 0 to 127.
  static int32_t pitchToNote(float pitch, int32_t frequencyScale);
  // The velocity of a "Velocity" sample, 1 to 127.
  static int32_t velocityOf(float velocity);

 private:
  // Evaluates the gate at the module's current sample time; sends a message when it changed.
  void onGate(float gateSample);
  // The process routine while "Gate" streams.
  void scanGate(int32_t offset, int32_t count);

  float* gate_ = nullptr;
  float* pitch_ = nullptr;
  float* velocity_ = nullptr;
  int16_t channel_ = 0;
  midi_output midiOut_ = nullptr;
  int16_t frequencyScale_ = 0;
  bool gateHigh_ = false;
  int32_t lastNote_ = 0;
};

ug_base* create_ug_cv_midi();
