#pragma once
// Bases of the sound-card modules ("Sound In", "Sound Out") and of the WAV file modules that
// derive from them in the module folders. In the plug-in the sound-card modules keep their pins
// and do nothing.

#include <cstdint>

#include "engine/module.h"

class ug_soundcard_in_base : public ug_base {
 public:
  // Does nothing here.
  virtual void setInputSource(int32_t source) {}
};

class ug_soundcard_out_base : public ug_base {
 public:
  virtual double getElapsedSeconds() { return 0.0; }
  virtual void stopWithFade() {}
  virtual void onOutputDone() {}

  float outputGain = 1.0f;
  float gainStep = 0.0f;  // per sample, while fading
};
