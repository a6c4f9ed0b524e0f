#include "engine/modules/ug_voice_monitor.h"

#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"

TW_REGISTER_AUDIO_MODULE(u"VoiceMonitor", ug_voice_monitor,
                         {.nameId = 0, .groupId = 32829, .flags = kModuleFlagHidden});

ug_base* create_ug_voice_monitor() { return new ug_voice_monitor; }

ug_voice_monitor::ug_voice_monitor() { sortOrder = 0; }

ug_base* ug_voice_monitor::clone() {
  auto* c = static_cast<ug_voice_monitor*>(ug_base::clone());
  c->voice = getParentContainer() ? getParentContainer()->voices.back() : nullptr;
  return c;
}

void ug_voice_monitor::open() {
  ug_adder2::open();
  setProcess<&ug_base::processNothing>();
  streaming = 2;
  if (voice) voice->unplayed = true;
}

void ug_voice_monitor::handleEvent(TonweaverEvent* e) {
  if (e->eventType == UET_EVENT_STREAMING_START || e->eventType == UET_EVENT_STREAMING_STOP) {
    if (UPlug* p = getPlug(e->parm1)) {
      p->state = e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STOP;
    }
    countdown = getSubBlockSize();
    streaming = 0;
    for (size_t i = 1; i < plugList().size(); ++i) {
      if (plugList()[i]->state == ST_RUN) streaming = 2;
    }
    return;
  }
  ug_base::handleEvent(e);
}

void ug_voice_monitor::runSubBlock(int32_t offset, int32_t count) {
  if (streaming != 0 && !hasEvents() && isProcess<&ug_base::processNothing>()) {
    // The voice plays: nothing to watch and nothing to run, the piece passes. Nothing changes
    // that until an event comes (a stream stops, a value or a notification arrives), and every
    // event wakes the monitor: it leaves the active list meanwhile. (The fix-up below, for a
    // note that took a voice being wound down, runs again before `deactivated` is next read.)
    position += static_cast<uint32_t>(count);
    // A note took the voice while it was wound down after the graph opened: the events already
    // sent pass it by (it is held), and its next release winds it down from the start.
    if (deactivated && deactivatedUnplayed && !voice->unplayed) deactivated = false;
    sleepIfIdle();
    return;
  }
  watchPiece(offset, count);
}

void ug_voice_monitor::watchPiece(int32_t offset, int32_t count) {
  ug_base::runSubBlock(offset, count);
  if (deactivated && deactivatedUnplayed && !voice->unplayed) deactivated = false;
  if (streaming != 0 || !voice || !voice->head) return;
  // Every quiet sample counts, also when host blocks cut sub-blocks into several pieces; the
  // voice is looked at when a sub-block ends.
  countdown -= count;
  if (offset + count != getSubBlockSize()) return;
  // Nothing while the key is held or was released within the last 3 samples.
  if (!voice->isReleased()) return;
  if (voice->releaseStamped &&
      static_cast<int32_t>(position - static_cast<uint32_t>(voice->releaseTime)) <= 3)
    return;
  EventPool& pool = master->eventPool();
  // parm1 1: the voice's start-up wind-down, void once a note has taken the voice.
  const int32_t startUp = voice->unplayed ? 1 : 0;
  if (!deactivated) {
    voice->head->addEvent(
        pool.allocate(master->pieceEnd, UET_DEACTIVATE_VOICE, startUp, 0, 0, 0, voice), true);
    deactivated = true;
    deactivatedUnplayed = voice->unplayed;
  } else if (countdown < 0) {
    voice->head->addEvent(pool.allocate(position, UET_SUSPEND, startUp, 0, 0, 0, voice), true);
    deactivated = false;
  }
}
