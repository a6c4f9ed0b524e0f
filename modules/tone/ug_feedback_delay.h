#pragma once
// "Feedback Delay", the input half: the sanctioned way to close a feedback loop. On the audio
// side the module is two: this half takes the signal at the end of the loop and copies it,
// sample by sample, into the "Audio Out" buffer of the output half (ug_feedback_delay_out),
// which has no connected inputs and so runs before the modules it feeds. Those modules read
// what was copied in the previous sub-block: the loop is carried one sub-block late. Stream
// states follow with the same lag (an event to the output half one sub-block later); polyphony
// marks, voice ids and voice clones pair the halves, so the pair behaves as one module.
// Audio thread (open, cloning and joining on the building thread).

#include <cstdint>

#include "engine/module.h"

class ug_feedback_delay_out;

class ug_feedback_delay : public ug_base, public ModuleHalves {
 public:
  enum Pin : int32_t { PN_AUDIO_IN, PN_AUDIO_OUT, PN_DELAY_TIME_OUT, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  ug_feedback_delay() = default;
  ~ug_feedback_delay() override;
  void open() override;
  void onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) override;
  void cloneConnections(ug_base* original, CUGLookupList& lookup) override;

  // ---- ModuleHalves ----
  ug_base* createSecondHalf() override;
  // Partners each half with the other; the first half's "Audio Out" and "Delay Time Out" are
  // served by the second half's plugs of those names (proxies; connections go there).
  void joinSecondHalf(ug_base* second) override;
  ug_base* downstreamHalf() const override;

  ug_feedback_delay_out* partner() const { return feedbackPartner; }

 private:
  friend class ug_feedback_delay_out;
  void processCopy(int32_t offset, int32_t count);
  void processCopyStatic(int32_t offset, int32_t count);

  ug_feedback_delay_out* feedbackPartner = nullptr;
  // Where the copies go: the partner's "Audio Out" buffer (this half's own without a partner).
  float* copyTarget = nullptr;
  float* in_ = nullptr;
  float* out_ = nullptr;
  float* delayTimeOut_ = nullptr;
};

ug_base* create_ug_feedback_delay();
