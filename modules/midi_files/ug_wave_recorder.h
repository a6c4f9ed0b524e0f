#pragma once
// "Wave Recorder": "Audio Out" without "Mode" (always the file), with "Format" third and
// "Time Limit" in place of "Sample Time".

#include "modules/midi_files/ug_wave_out.h"

class ug_wave_recorder : public ug_wave_out {
 public:
  ug_base* create() override;
  void listPins(InterfaceObjectArray& list) override;
};
