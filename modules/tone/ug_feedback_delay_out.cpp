/*
 * Owns the buffer that the input half fills, and announces that buffer's stream states when the
 * input half's events fall due. Its own process routine writes only the constant delay time. Each
 * half points at the other, so cloning and destruction here update both sides of the link.
 */
#include "modules/tone/ug_feedback_delay_out.h"

#include "modules/tone/ug_feedback_delay.h"

ug_base* create_ug_feedback_delay_out() { return new ug_feedback_delay_out; }

constexpr PinTable<ug_feedback_delay_out::PN_COUNT> ug_feedback_delay_out::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_feedback_delay_out::placeholder_>(PN_PLACEHOLDER, u"", DR_IN, u"0"),
      pin<&ug_feedback_delay_out::audioOut_>(PN_AUDIO_OUT, u"Audio Out", DR_OUT, u"5"),
      pin<&ug_feedback_delay_out::delayTimeOut_>(PN_DELAY_TIME_OUT, u"Delay Time Out", DR_OUT,
                                                 u"5"),
  });
}
PinList ug_feedback_delay_out::pinList() const {
  return pin_list<&ug_feedback_delay_out::pinTable>();
}

ug_feedback_delay_out::ug_feedback_delay_out() {
  setProcess<&ug_feedback_delay_out::processDelayTime>();
}

ug_feedback_delay_out::~ug_feedback_delay_out() {
  if (feedbackPartner && feedbackPartner->feedbackPartner == this) {
    feedbackPartner->feedbackPartner = nullptr;
    // copyTarget may point into this half's buffer, so it is dropped with the link; only the input
    // half's open sets it again.
    feedbackPartner->copyTarget = nullptr;
  }
}

ug_base* ug_feedback_delay_out::create() { return create_ug_feedback_delay_out(); }

ug_base* ug_feedback_delay_out::upstreamHalf() const { return feedbackPartner; }

float* ug_feedback_delay_out::audioOutBuffer() const {
  const UPlug* p = getPlug(PN_AUDIO_OUT);
  // On null the input half's open falls back to its own output buffer.
  return p ? p->getBuffer() : nullptr;
}

void ug_feedback_delay_out::cloneConnections(ug_base* original, CUGLookupList& lookup) {
  ug_base::cloneConnections(original, lookup);
  ug_feedback_delay* theirs = static_cast<ug_feedback_delay_out*>(original)->feedbackPartner;
  auto* counterpart = theirs ? dynamic_cast<ug_feedback_delay*>(copyOf(lookup, theirs)) : nullptr;
  if (counterpart && counterpart != theirs) {
    feedbackPartner = counterpart;
    counterpart->feedbackPartner = this;
  }
}

void ug_feedback_delay_out::open() {
  ug_base::open();
  getPlug(PN_AUDIO_OUT)->transmitState(0, ST_STATIC);
  getPlug(PN_DELAY_TIME_OUT)->transmitState(0, ST_STATIC);
}

void ug_feedback_delay_out::handleEvent(TonweaverEvent* event) {
  if (event->eventType == UET_REPLAY_HELD_KEYS) {
    // The sender has already added the lag to the time stamp, so the state is passed on without
    // further delay.
    getPlug(PN_AUDIO_OUT)->transmitState(event->timeStamp, event->parm1);
    return;
  }
  ug_base::handleEvent(event);
}

void ug_feedback_delay_out::processDelayTime(int32_t offset, int32_t count) {
  // A 64-sample sub-block at 48000 Hz gives 0.1333, which is 1.333 V at 10 V per 1.0, for a delay
  // of 1.333 ms.
  const float v = static_cast<float>(getSubBlockSize()) * 100.0f / getSampleRate();
  float* out = delayTimeOut_ + offset;
  for (int32_t i = 0; i < count; ++i) out[i] = v;
  sleepAfterHold(count);
}
