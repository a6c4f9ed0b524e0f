#pragma once
// "MIDI Monitor" (audio side): one line of text per MIDI message on "MIDI In" — when it came
// (minutes:seconds+samples), its channel and what it means — sent to the panel's console as a
// "prnt" message through the audio-to-panel queue. Sleeps between messages. Audio thread (and
// the building thread at open, which prints "Sound ON").

#include <cstdint>

#include "engine/module.h"

class ConsoleText;

class ug_midi_monitor : public ug_base {
 public:
  enum Pin : int32_t { PN_MIDI_IN, PN_CHANNEL, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_midi_monitor();

  void open() override;
  void handleEvent(TonweaverEvent* event) override;

  // The line for one message at sample time `time`, ending in "\n".
  void describe(uint32_t time, int32_t size, const uint8_t* bytes, ConsoleText& line) const;

 private:
  // One "prnt" message with the text for the module's handle.
  void print(const ConsoleText& text);

  midi_input midiIn_ = 0;
  int16_t channel_ = -1;
};

ug_base* create_ug_midi_monitor();
