#pragma once
// "Sound Out": twelve linear audio inputs that consume nothing in the plug-in.

#include "engine/ug_soundcard_base.h"

class ug_soundcard_out : public ug_soundcard_out_base {
 public:
  ug_soundcard_out() { flags |= UG_FLAG_POLYPHONIC_AGGREGATOR; }
  ug_base* create() override { return new ug_soundcard_out; }
  void listPins(InterfaceObjectArray& list) override;
  void open() override;

  float* inputs[12] = {};
};
