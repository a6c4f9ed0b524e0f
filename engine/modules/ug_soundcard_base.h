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

// What "Sound In" and "Sound Out" share: twelve channels, one pin each in channel order; in the
// plug-in they produce and consume nothing and sleep.
template <class Base>
class ug_soundcard_channels : public Base {
 public:
  enum Pin : int32_t {
    PN_1,
    PN_2,
    PN_3,
    PN_4,
    PN_5,
    PN_6,
    PN_7,
    PN_8,
    PN_9,
    PN_10,
    PN_11,
    PN_12,
    PN_COUNT
  };

  void open() override {
    ug_base::open();
    this->template setProcess<&ug_base::processSleep>();
  }
};
