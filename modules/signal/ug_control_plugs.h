#pragma once
// "Control Plugs": a module whose plugs are made on its document object. It keeps a running mean
// of every audio input (over about 1000 samples), checks the means ten times a second and asks
// its document object for a refresh when one moved; a text input that changes is reported to
// the document object at once ("updt": plug index and text). While no audio input streams it
// finishes one more check period and sleeps until a plug changes. Audio thread.

#include <cstdint>
#include <vector>

#include "engine/module.h"

class ug_control_plugs : public ug_base {
 public:
  // The declared spare output; every further plug comes from the document.
  enum Pin : int32_t { PN_SPARE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  // Building thread: builds the watch list of the audio inputs (plugs added later are not
  // watched) and starts the checks.
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  // Value storage for every plug, text plugs included.
  void setupPlugBuffers() override;

  // The running mean of the n-th watched audio input (tests).
  float average(size_t n) const { return watched_[n].average; }

 private:
  struct Watch {
    const float* buffer;  // the plug's sample buffer (its source's, or silence)
    float average = 0.0f;
    float reported = 0.0f;
  };

  void accumulate(int32_t offset, int32_t count);
  void tick();
  void restart(uint32_t time);
  void sendText(UPlug* plug);

  int16_t rate_ = 10;  // checks per second
  int32_t period_ = 4410;
  bool allStatic_ = true;
  bool stopNext_ = false;
  bool timerOn_ = false;
  std::vector<Watch> watched_;
};

ug_base* create_ug_control_plugs();
