/*
 * Keeps one object's events in a doubly linked list sorted by time stamp, oldest at the head.
 * Insertion searches from the tail, and the discard methods also walk backwards, so the newest
 * match is met first and survives. Removed events return to the pool of the driver, which is
 * reached through the master pointer.
 */
#include "engine/event_processor.h"

#include "engine/tw_audio_master.h"

const char16_t* stream_state_name(int32_t state) {
  switch (state) {
    case ST_STOP: return u"ST_STOP";
    case ST_STATIC: return u"ST_STATIC";
    case ST_RUN: return u"ST_RUN";
    default: return u"GetStatString ERROR";
  }
}

// Leftover events go back to the driver's pool, so the driver must still exist if the list is not
// empty.
EventProcessor::~EventProcessor() { deleteAllEvents(); }

void EventProcessor::wake() {
  // The flag is cleared only after the driver call, so wakeModule still sees the object as
  // sleeping.
  if (sleeping && master) master->wakeModule(this);
  sleeping = 0;
}

int EventProcessor::eventCount() const {
  int n = 0;
  for (auto* e = eventsHead_; e; e = e->next) ++n;
  return n;
}

void EventProcessor::insertAfter(TonweaverEvent* after, TonweaverEvent* event) {
  event->prev = after;
  event->next = after ? after->next : eventsHead_;
  if (event->next) {
    event->next->prev = event;
  } else {
    eventsTail_ = event;
  }
  if (after) {
    after->next = event;
  } else {
    eventsHead_ = event;
  }
}

void EventProcessor::unlinkEvent(TonweaverEvent* event) {
  if (event->prev) {
    event->prev->next = event->next;
  } else {
    eventsHead_ = event->next;
  }
  if (event->next) {
    event->next->prev = event->prev;
  } else {
    eventsTail_ = event->prev;
  }
  event->prev = event->next = nullptr;
}

void EventProcessor::deleteEvent(TonweaverEvent* event) {
  unlinkEvent(event);
  master->eventPool().release(event);
}

void EventProcessor::addEvent(TonweaverEvent* event, bool mayWake) {
  // Counts events given, not held: one that replaces an older pin event counts as well.
  if (groupEvents) ++*groupEvents;
  if (sleeping && mayWake && !(flags & UG_FLAG_SUSPENDED)) wake();

  const uint32_t t = event->timeStamp;
  TonweaverEvent* at = eventsTail_;
  while (at && clock_after(at->timeStamp, t)) at = at->prev;

  if (!is_pin_event(event->eventType)) {
    insertAfter(at, event);
    return;
  }
  // A pin event goes before the other events of its time stamp, in plug order.
  TonweaverEvent* w = at;
  // With pin 0, pin 2 and another event at time t, a new pin 1 steps back over the last two and
  // lands behind pin 0. A new pin 2 stops behind the old pin 2, which is then deleted below.
  while (w && w->timeStamp == t && !(is_pin_event(w->eventType) && w->parm1 <= event->parm1)) {
    w = w->prev;
  }
  insertAfter(w, event);
  if (w && w->timeStamp == t && is_pin_event(w->eventType) && w->parm1 == event->parm1) {
    deleteEvent(w);
  }
}

void EventProcessor::catchUpEvents(uint32_t time) {
  // The list is sorted, so the loop can stop at the first event that is not late; raising the late
  // ones to the same time keeps it sorted.
  for (auto* e = eventsHead_; e && clock_before(e->timeStamp, time); e = e->next)
    e->timeStamp = time;
  position = time;
}

void EventProcessor::deleteAllEvents() {
  while (eventsHead_) deleteEvent(eventsHead_);
}

TonweaverEvent* EventProcessor::lastDueEvent() const {
  // Without a driver, time 0 serves as the limit.
  const uint32_t due = master ? master->subBlockStart : 0;
  TonweaverEvent* e = eventsTail_;
  while (e && clock_after(e->timeStamp, due)) e = e->prev;
  return e;
}

void EventProcessor::discardSupersededPinEvents(int32_t plugIndex) {
  bool kept = false;
  for (TonweaverEvent* e = lastDueEvent(); e;) {
    // The link is read before a deletion, since releasing the event clears its prev and reuses its
    // next.
    TonweaverEvent* older = e->prev;
    if (is_pin_event(e->eventType) && e->parm1 == plugIndex) {
      if (kept) {
        deleteEvent(e);
      } else {
        kept = true;
      }
    }
    e = older;
  }
}

void EventProcessor::discardDuplicateEvents(int32_t eventType) {
  bool kept = false;
  // Starts at the newest due event, so later ones neither count as the kept event nor get deleted.
  for (TonweaverEvent* e = lastDueEvent(); e;) {
    TonweaverEvent* older = e->prev;
    if (e->eventType == eventType) {
      if (kept) {
        deleteEvent(e);
      } else {
        kept = true;
      }
    }
    e = older;
  }
}
