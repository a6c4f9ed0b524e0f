#pragma once
// "TW Patch Parameter Watcher": one per voice of an audio container, made when a parameter is
// bound to a module output. Each watched output feeds one of its inputs; a new value is written
// into the parameter (at the key slot of the voice for an output of a polyphonic module), which
// reports it to the panel side. Its "Voice/VirtualVoiceId" input tells each voice's copy the key
// it plays.
//
// Audio thread, except addParameter() and open() (thread that builds the graph).

#include <cstdint>
#include <vector>

#include "engine/module.h"

class dsp_patch_parameter_base;

class ug_patch_param_watcher final : public ug_base {
 public:
  // The watched inputs (addParameter) follow the table's pins.
  enum Pin : int32_t { PN_MIDI_IN, PN_MIDI_OUT, PN_VOICE_ID, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;
  static constexpr int32_t kFirstWatchedPin = PN_COUNT;

  ug_patch_param_watcher();
  ug_base* create() override { return new ug_patch_param_watcher; }
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;

  // A new input of the output's datatype, fed by `output`, writing into `parameter`.
  void addParameter(dsp_patch_parameter_base* parameter, UPlug* output);
  const std::vector<dsp_patch_parameter_base*>& watched() const { return watched_; }

 private:
  midi_input midiIn_ = 0;
  midi_output midiOut_ = nullptr;
  int32_t voiceId_ = 0;
  std::vector<dsp_patch_parameter_base*> watched_;
  std::vector<bool> polyphonicSource_;
};

// The watcher of the container's first voice, made and added when there is none (building
// thread).
ug_patch_param_watcher* patch_parameter_watcher(ug_container* container);
