#pragma once
// "Sound In": twelve audio outputs that stay at their defaults in the plug-in.

#include "engine/ug_soundcard_base.h"

class ug_soundcard_in : public ug_soundcard_in_base {
 public:
  ug_base* create() override { return new ug_soundcard_in; }
  void listPins(InterfaceObjectArray& list) override;
  void open() override;

  float* outputs[12] = {};
};
