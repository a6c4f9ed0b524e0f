#pragma once
// "MIDI Automator": the audio side of the MIDI Automator module a user places in a patch. Its
// container gets an audio container of its own (and its own setter); the module follows the
// container's MIDI channel and otherwise ignores the MIDI that reaches it.
//
// Audio thread, except open() (thread that builds the graph).

#include <cstdint>

#include "engine/dsp_patch_manager.h"
#include "engine/modules/ug_midi_device.h"

class ug_midi_automator final : public ug_midi_device, public MidiChannelFollower {
 public:
  enum Pin : int32_t { PN_CHANNEL, PN_MIDI_IN, PN_MIDI_OUT, PN_HIDDEN_OUT, PN_SEND_ALL, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_midi_automator();
  ug_base* create() override { return new ug_midi_automator; }
  void setMidiChannel(int32_t channel) override { midiChannel = static_cast<int16_t>(channel); }

 private:
  midi_output midiOut_ = nullptr;
  midi_output hiddenOut_ = nullptr;
  bool sendAll_ = false;
};
