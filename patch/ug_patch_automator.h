#pragma once
// "TW Patch Automator": turns the MIDI of its container into automation messages for the
// container's audio-side patch manager: controllers (7-bit above 63, 14-bit pairs below),
// RPN and NRPN data entry, notes (gate, pitch, velocities), aftertouch, pitch bend, system
// exclusive values and program changes. Messages of every channel are converted.
//
// Audio thread, except open() (thread that builds the graph).

#include <cstdint>
#include <memory>

#include "engine/dsp_patch_manager.h"
#include "engine/modules/ug_midi_device.h"

class audio_patch_manager;

class ug_patch_automator final : public ug_midi_device, public MidiChannelFollower {
 public:
  enum Pin : int32_t { PN_CHANNEL, PN_MIDI_IN, PN_MIDI_OUT, PN_HIDDEN_OUT, PN_SEND_ALL, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_patch_automator();
  ug_base* create() override { return new ug_patch_automator; }
  // With "Send All On Patch Change" set, applies the current program once so that every
  // controller goes out at start.
  void open() override;
  void onMidiData(int32_t size, const uint8_t* bytes) override;
  void setMidiChannel(int32_t channel) override { midiChannel = static_cast<int16_t>(channel); }

  bool sendsAllOnPatchChange() const { return sendAll_; }

 private:
  void automate(int32_t id, float value);
  void controller(int32_t c, int32_t v);
  void systemExclusive(int32_t size, const uint8_t* bytes);
  audio_patch_manager* manager();

  midi_output midiOut_ = nullptr;
  midi_output hiddenOut_ = nullptr;
  bool sendAll_ = false;
  uint16_t controllers_[32] = {};
  uint16_t rpn_ = 0xFFFF;
  uint16_t nrpn_ = 0xFFFF;
  // Data entry values by parameter number: NRPN numbers, then RPN numbers + 0x4000 (made with the
  // module, so the audio thread never allocates for them).
  std::unique_ptr<uint16_t[]> dataEntry_{new uint16_t[0x8000]()};
};
