#pragma once
// "MIDI Automator Output": sends parameter changes and program changes of its container out as
// MIDI: controllers (7-bit, 14-bit pairs, RPN and NRPN), pitch bend, polyphonic aftertouch and
// system exclusive messages built from a parameter's SysEx template ("v" value nibbles, "m" the
// channel, hexadecimal digits).
//
// Audio thread, except open() (thread that builds the graph).

#include <cstdint>

#include "engine/dsp_patch_manager.h"
#include "engine/module.h"
#include "platform/text.h"

class ug_patch_automator;

class ug_patch_automator_out final : public ug_base, public MidiChannelFollower {
 public:
  enum Pin : int32_t {
    PN_CHANNEL,
    PN_HIDDEN_IN,
    PN_MIDI_OUT,
    PN_HIDDEN_OUT,
    PN_SEND_ALL,
    PN_COUNT
  };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_base* create() override { return new ug_patch_automator_out; }
  void open() override;
  void setMidiChannel(int32_t channel) override { channel_ = static_cast<int16_t>(channel); }

  // Program change on MIDI channel 1, at the module's time.
  void sendProgramChange(int32_t program);
  // One parameter value (normalised) as MIDI by its automation id.
  void sendAutomation(float value, int32_t automationId, CStringView sysex, bool resend);

  ug_patch_automator* automator = nullptr;

 private:
  void controllerMessage(int32_t c, int32_t number, float value);
  void sendBytes(const uint8_t* bytes, int32_t size);
  int32_t channel() const { return channel_ < 0 ? 0 : (channel_ & 0x0F); }

  int16_t channelPin_ = 0;
  midi_input hiddenIn_ = 0;
  midi_output midiOut_ = nullptr;
  midi_output hiddenOut_ = nullptr;
  bool sendAllPin_ = false;
  int16_t channel_ = -1;
  uint32_t lastSent_ = 0;
  bool sentAny_ = false;
};
