/*
 * Carries the signal at the end of a feedback loop into its partner half's buffer, where the
 * loop's first modules read it. The halves are linked by joinSecondHalf, or by cloneConnections in
 * a voice clone, and open then picks the copy target, so linking has to come first. After that the
 * process routines copy samples while onPlugStateChange sends the stream states after them as
 * timed events.
 */
#include "modules/tone/ug_feedback_delay.h"

#include <cstring>

#include "modules/tone/ug_feedback_delay_out.h"

TW_REGISTER_AUDIO_MODULE(u"Feedback Delay", ug_feedback_delay);

ug_base* create_ug_feedback_delay() { return new ug_feedback_delay; }

constexpr PinTable<ug_feedback_delay::PN_COUNT> ug_feedback_delay::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_feedback_delay::in_>(PN_AUDIO_IN, u"Audio In", DR_IN, u"0", u"", PF_LINEAR_INPUT),
      pin<&ug_feedback_delay::out_>(PN_AUDIO_OUT, u"Audio Out", DR_OUT, u"5"),
      pin<&ug_feedback_delay::delayTimeOut_>(
          PN_DELAY_TIME_OUT, u"Delay Time Out", DR_OUT, u"5", u"", 0,
          u"The delay in milliseconds that this module adds to the signal (OUTPUT ONLY)."),
  });
}
PinList ug_feedback_delay::pinList() const { return pin_list<&ug_feedback_delay::pinTable>(); }

ug_feedback_delay::~ug_feedback_delay() {
  // The partner's link is cleared only if it still points here; a partner since paired with
  // another half keeps that link.
  if (feedbackPartner && feedbackPartner->feedbackPartner == this) {
    feedbackPartner->feedbackPartner = nullptr;
  }
}

ug_base* ug_feedback_delay::createSecondHalf() { return create_ug_feedback_delay_out(); }

void ug_feedback_delay::joinSecondHalf(ug_base* second) {
  auto* out = dynamic_cast<ug_feedback_delay_out*>(second);
  if (!out) return;
  feedbackPartner = out;
  out->feedbackPartner = this;
  for (const int32_t index : {PN_AUDIO_OUT, PN_DELAY_TIME_OUT}) {
    UPlug* mine = getPlug(index);
    UPlug* theirs = out->findPlugByName(mine ? CStringView(mine->name) : CStringView());
    // The name decides first; the index serves as fallback because both halves number these two
    // pins alike.
    if (!theirs) theirs = out->getPlug(index);
    if (!mine || !theirs) continue;
    mine->proxy = theirs;
    theirs->proxy = mine;
    mine->redirect = theirs;  // connections from this output are made on the partner's
  }
}

ug_base* ug_feedback_delay::downstreamHalf() const { return feedbackPartner; }

void ug_feedback_delay::cloneConnections(ug_base* original, CUGLookupList& lookup) {
  ug_base::cloneConnections(original, lookup);
  // Pairs with the partner's copy in the same voice (whichever half comes second links both).
  ug_feedback_delay_out* theirs = static_cast<ug_feedback_delay*>(original)->feedbackPartner;
  auto* counterpart =
      theirs ? dynamic_cast<ug_feedback_delay_out*>(copyOf(lookup, theirs)) : nullptr;
  // A lookup that yields the original's own partner must not be linked, or the clone would take
  // that partner away from the original.
  if (counterpart && counterpart != theirs) {
    feedbackPartner = counterpart;
    counterpart->feedbackPartner = this;
  }
}

void ug_feedback_delay::open() {
  ug_base::open();
  copyTarget = feedbackPartner ? feedbackPartner->audioOutBuffer() : out_;
  // Without a partner buffer the copy lands in this half's own output.
  if (!copyTarget) copyTarget = out_;
  setProcess<&ug_feedback_delay::processCopy>();
  getPlug(PN_AUDIO_OUT)->transmitState(0, ST_STATIC);
  getPlug(PN_DELAY_TIME_OUT)->transmitState(0, ST_STATIC);
}

void ug_feedback_delay::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  if (feedbackPartner) {
    // The state reaches "Audio Out" one sub-block later, with the audio.
    const uint32_t due = time + static_cast<uint32_t>(getSubBlockSize());
    // With 64-sample sub-blocks, a change at 1000 is due at 1064; the partner reads the state from
    // parm1.
    feedbackPartner->addEvent(eventPool().allocate(due, UET_REPLAY_HELD_KEYS, state), true);
  }
  if (state == ST_RUN) {
    setProcess<&ug_feedback_delay::processCopy>();
  } else {
    // Copying goes on after the input turns static, because the partner's buffer still holds older
    // samples that the final value has to replace.
    resetStaticCount();
    setProcess<&ug_feedback_delay::processCopyStatic>();
  }
}

void ug_feedback_delay::processCopy(int32_t offset, int32_t count) {
  std::memcpy(copyTarget + offset, in_ + offset, static_cast<size_t>(count) * sizeof(float));
}

void ug_feedback_delay::processCopyStatic(int32_t offset, int32_t count) {
  processCopy(offset, count);
  sleepAfterHold(count);
}
