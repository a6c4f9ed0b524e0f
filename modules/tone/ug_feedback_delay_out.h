#pragma once
// "Feedback Delay", the output half (not registered: the graph build makes it with the input
// half, ug_feedback_delay). It never writes "Audio Out": the input half copies into it, and the
// modules it feeds read the previous sub-block's copy. It forwards the input half's stream
// states one sub-block late and reports the delay on "Delay Time Out" (sub-block size x 100 /
// sample rate: milliseconds at 1 V per millisecond). Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_feedback_delay;

class ug_feedback_delay_out : public ug_base, public ModuleHalves {
 public:
  // Its plugs are made from the document module's pins: the same three indices as the input
  // half's. Its own list binds only its buffers; index 0 is a placeholder.
  enum Pin : int32_t { PN_PLACEHOLDER, PN_AUDIO_OUT, PN_DELAY_TIME_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_feedback_delay_out();
  ~ug_feedback_delay_out() override;
  ug_base* create() override;
  void open() override;
  // UET_REPLAY_HELD_KEYS (19) carries a stream state of the input half's "Audio In": "Audio
  // Out" announces it at the event's time.
  void handleEvent(TonweaverEvent* event) override;
  void cloneConnections(ug_base* original, CUGLookupList& lookup) override;
  ug_base* upstreamHalf() const override;

  ug_feedback_delay* partner() const { return feedbackPartner; }
  // The buffer the input half copies into (ready once the plugs are built, before open).
  float* audioOutBuffer() const;

 private:
  friend class ug_feedback_delay;
  void processDelayTime(int32_t offset, int32_t count);

  ug_feedback_delay* feedbackPartner = nullptr;
  int16_t placeholder_ = 0;
  float* audioOut_ = nullptr;
  float* delayTimeOut_ = nullptr;
};

ug_base* create_ug_feedback_delay_out();
