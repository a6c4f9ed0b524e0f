/*
 * Runs the audio side of a version-2 module. runSubBlock cuts each span at the event times in the
 * engine's sorted queue; process runs the module's function over the stretch between them, and
 * handleSdkEvent hands over each event as a fixed record from makeRecord. attach must have
 * supplied the descriptor's functions first: without a process function the outputs are silent. An
 * exception out of the module's process or event function goes to fail, and from then on neither
 * is called and the audio outputs are silenced.
 */
#include "hosting/ug_plugin2.h"

#include "engine/module_graph.h"
#include "engine/tw_audio_master.h"
#include "hosting/module_info_plugin.h"
#include "platform/foreign_code.h"

namespace {

// Events one sample may take: a module that keeps scheduling events at the same sample moves
// on to processing after this many.
constexpr int32_t kMaxEventsPerSample = 4096;

}  // namespace

void ug_plugin2::attach(sdk2::Sdk2AudioDescriptor* d) {
  descriptor_ = d;
  userData_ = d->userData;
  dispatcher_ = d->dispatcher;
  process2_ = d->process;
  event_ = d->event;
}

intptr_t ug_plugin2::Sdk2AudioHostCallback(int32_t opcode, intptr_t index, intptr_t value,
                                           void* pointer, float option) {
  if (opcode == sdk2::kHostReloadProcess) {
    // Only the process function is read again, and it takes effect from the next stretch; before
    // attach there is no descriptor and the request does nothing.
    if (descriptor_) process2_ = static_cast<sdk2::Sdk2AudioDescriptor*>(descriptor_)->process;
    return 0;
  }
  return Sdk1HostCallback(opcode, index, value, pointer, option);
}

ug_base* ug_plugin2::clone() {
  ug_plugin* made = description_ ? description_->createAudioObject() : nullptr;
  auto* copy = dynamic_cast<ug_plugin2*>(made);
  if (!copy) {
    delete made;
    copy = new ug_plugin2(description_);  // silent in that voice
  } else {
    // The functions come from this object, so a process function swapped since attach carries over
    // to the new voice.
    copy->process2_ = process2_;
    copy->event_ = event_;
  }
  copy->flags |= description_ ? description_->ugFlags() : 0;
  ModuleGraph::addClone(this, copy);
  return copy;
}

void ug_plugin2::makeRecord(const TonweaverEvent& e, sdk2::SdkEventRecord& r) const {
  const auto time = static_cast<int32_t>(e.timeStamp);
  if (is_pin_event(e.eventType)) {
    const int32_t state = e.eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
    r = {time, 0, state, 0, e.parm1, 0};
  } else if (e.eventType == UET_EVENT_MIDI) {
    // Inputs are counted up to the event's pin: with plugs MIDI in, audio in, MIDI in, an event
    // for index 2 gives m = 1.
    int32_t m = 0;  // MIDI inputs before the event's pin
    for (const UPlug* p : plugList()) {
      if (p->index == e.parm1) break;
      if (p->datatype == DT_MIDI && p->direction == DR_IN) ++m;
    }
    r = {time, 2, e.parm3, m, e.parm3, 0};
  } else {
    r = {time, e.eventType, e.parm1, e.parm2, e.parm3, 0};
  }
}

void ug_plugin2::handleSdkEvent(const TonweaverEvent& e) {
  sdk2::SdkEventRecord r{};
  makeRecord(e, r);
  if (!event_ || failed_) return;
  try {
    const foreign_code::Scope calling(foreign_code::Kind::moduleLibrary, libraryPath(),
                                      "in its event function");
    event_(userData_, &r);
  } catch (...) {
    fail(u"its event function");
  }
}

void ug_plugin2::process(int32_t offset, int32_t count) {
  if (process2_ && !failed_) {
    try {
      const foreign_code::Scope calling(foreign_code::Kind::moduleLibrary, libraryPath(),
                                        "in its process function");
      process2_(userData_, offset, count);
    } catch (...) {
      fail(u"its process function");
    }
  }
  // Also reached when the call above has just failed, so a partly written stretch is overwritten.
  if (failed_ || !process2_) silence(offset, count);
}

void ug_plugin2::runSubBlock(int32_t offset, int32_t count) {
  // With position 1000, count 64 and events at 1010 and 1064, 10 samples are processed, the first
  // event is handed over, then 54 samples follow. The event at 1064 belongs to the next sub-block
  // and stays queued.
  const uint32_t end = position + static_cast<uint32_t>(count);
  EventPool& pool = master->eventPool();
  while (eventsHead_) {
    uint32_t t = eventsHead_->timeStamp;
    if (clock_before(t, position)) t = position;  // overdue: now
    const uint32_t stop = clock_before(t, end) ? t : end;
    const auto stretch = static_cast<int32_t>(stop - position);
    if (stretch > 0) {
      process(offset, stretch);
      position = stop;
      offset += stretch;
    }
    if (position == end) return;
    // Values first, so that the module sees every value of this sample in each event.
    for (TonweaverEvent* e = eventsHead_; e && !clock_after(e->timeStamp, position); e = e->next)
      if (e->eventType == UET_EVENT_SETPIN) takeEvent(e);
    for (int32_t n = 0;
         n < kMaxEventsPerSample && eventsHead_ && !clock_after(eventsHead_->timeStamp, position);
         ++n) {
      TonweaverEvent* e = eventsHead_;
      unlinkEvent(e);
      takeEvent(e);
      handleSdkEvent(*e);
      pool.release(e);
    }
    // What is left of the flood stays queued; its times then lie before the next sub-block's
    // position, so it is taken there as overdue.
    if (eventsHead_ && !clock_after(eventsHead_->timeStamp, position)) break;  // a flood: go on
  }
  if (position != end) {
    process(offset, static_cast<int32_t>(end - position));
    position = end;
  }
}
