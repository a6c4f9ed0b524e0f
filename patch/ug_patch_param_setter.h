#pragma once
// "TW Patch Parameter Setter": one per audio container, made on first use and never placed by a
// user. Its outputs carry parameter values to the input pins bound to parameters; its three fixed
// outputs carry each voice's active state, voice id (the key it plays) and gate, set by the voice
// allocator. A value for a voice reaches only the copy of the connected module that belongs to
// that voice.
//
// Audio thread, except open() and the building of outputs (thread that builds the graph).

#include <cstdint>
#include <vector>

#include "engine/module.h"
#include "engine/voice_list.h"

class ug_patch_param_setter final : public ug_base, public VoiceParameterSetter {
 public:
  // Parameter outputs (addParameterOutput) follow the table's pins.
  enum Pin : int32_t { PN_MIDI_IN, PN_MIDI_OUT, PN_VOICE_ACTIVE, PN_VOICE_ID, PN_GATE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_patch_param_setter();
  ug_base* create() override { return new ug_patch_param_setter; }
  void open() override;
  // UET_REPLAY_HELD_KEYS plays the waiting keys again; UET_OPEN sends the pending outputs.
  void handleEvent(TonweaverEvent* event) override;

  // VoiceParameterSetter: a voice-active value equal to the voice's last one sends nothing.
  void setVoiceActive(uint32_t time, int32_t voice, float active) override;
  void setVoiceId(uint32_t time, int32_t voice, int32_t key) override;
  void setVoiceGate(uint32_t time, int32_t voice, float gate) override;

  // A new output of `datatype`, its storage prepared (building thread).
  UPlug* addParameterOutput(PlugDatatype datatype);
  // Sends bytes on a pin to the connected modules whose voice is `voice`.
  void sendToVoice(uint32_t time, UPlug* pin, int32_t voice, int32_t size, const void* bytes);

 private:
  midi_input midiIn_ = 0;
  midi_output midiOut_ = nullptr;
  float active_ = 0.0f;
  int32_t voiceId_ = 0;
  float gate_ = 0.0f;
  std::vector<float> lastActive_;
};

// The container's setter, made and added to its first voice when it has none (building thread).
ug_patch_param_setter* patch_parameter_setter(ug_container* container);
