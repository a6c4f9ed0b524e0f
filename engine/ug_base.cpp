#include "engine/ug_base.h"

#include <cxxabi.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "core/cug.h"
#include "engine/lookup_table.h"
#include "engine/message_stream.h"
#include "engine/module_factory.h"
#include "engine/module_graph.h"
#include "engine/pin_value.h"
#include "engine/tw_audio_master.h"
#include "engine/tw_exception.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"

namespace {

// Sets the position of the `n` modules of a lane group (1 to 16), without a loop.
void set_positions(ug_base* const* group, int32_t n, uint32_t end) {
  static_assert(ug_base::kLaneGroupMax == 16);
  switch (n) {
    case 16: group[15]->position = end; [[fallthrough]];
    case 15: group[14]->position = end; [[fallthrough]];
    case 14: group[13]->position = end; [[fallthrough]];
    case 13: group[12]->position = end; [[fallthrough]];
    case 12: group[11]->position = end; [[fallthrough]];
    case 11: group[10]->position = end; [[fallthrough]];
    case 10: group[9]->position = end; [[fallthrough]];
    case 9: group[8]->position = end; [[fallthrough]];
    case 8: group[7]->position = end; [[fallthrough]];
    case 7: group[6]->position = end; [[fallthrough]];
    case 6: group[5]->position = end; [[fallthrough]];
    case 5: group[4]->position = end; [[fallthrough]];
    case 4: group[3]->position = end; [[fallthrough]];
    case 3: group[2]->position = end; [[fallthrough]];
    case 2: group[1]->position = end; [[fallthrough]];
    default: group[0]->position = end;
  }
}

// A voice's monitor marks (parm1 1) the events that wind a voice down after the graph opened,
// before it played; a note that took the voice since makes them void.
bool playedSinceStartUpEvent(const TonweaverEvent* e, const Voice* voice) {
  return e->parm1 == 1 && !voice->unplayed;
}

}  // namespace

ug_base::ug_base() { setProcess<&ug_base::processNothing>(); }

ug_base::~ug_base() {
  if (master) {
    if (inActiveList) master->deactivate(this);
    auto it = master->handles.find(handle);
    if (it != master->handles.end() && it->second == this) master->handles.erase(it);
  }
  for (UPlug* p : plugs) p->deleteConnections();
  for (UPlug* p : plugs) delete p;
  plugs.clear();
}

// ---------------------------------------------------------------------------- delivery

void ug_base::runSubBlock(int32_t offset, int32_t count) {
  // The common case first: nothing due before the piece's end. Without a lane version the
  // routine runs; with one, this is a lane group's first clone (the driver skips the others).
  if (eventsHead_ &&
      clock_before(eventsHead_->timeStamp, position + static_cast<uint32_t>(count))) {
    runPiece(offset, count);
  } else if (laneFunction_) {
    runLanes(offset, count);
  } else {
    runAlone(offset, count);
  }
}

void ug_base::runAlone(int32_t offset, int32_t count) {
  const uint32_t end = position + static_cast<uint32_t>(count);
  processFunction(this, offset, count);
  position = end;
}

void ug_base::runPiece(int32_t offset, int32_t count) {
  const uint32_t end = position + static_cast<uint32_t>(count);
  while (eventsHead_) {
    const uint32_t t = eventsHead_->timeStamp;
    if (clock_after(t, position)) {
      const uint32_t stop = clock_before(t, end) ? t : end;
      const int32_t stretch = static_cast<int32_t>(stop - position);
      processFunction(this, offset, stretch);
      position = stop;
      offset += stretch;
      if (position == end) return;  // events at the end of the piece wait for the next
    }
    deliverDueEvents();
  }
  if (position != end) {
    processFunction(this, offset, static_cast<int32_t>(end - position));
    position = end;
  }
}

// Lane groups kept for the next pieces, each led by the clone that gathered it (a chain with more
// listed clones than a group takes has several). While no clone of the chain joined or left the
// active list or changed its routine, the same clones are listed in the same order with the same
// routines: a leader reaches its group first, and each member joins again unless an event falls
// into the piece or it ran already (then the group is gathered anew).
//
// Kept groups share no clone (keeping one drops the others it overlaps). A kept group that ran
// the piece before this one, while no event came to a clone of the chain since its members were
// last looked at, needs no look at them: they are where the group left them (no other kept group
// has them, and a group gathered anew counts as an event), and none has an event before the
// earliest one they had then.
//
// A kept group whose members follow its leader in the active list, in the group's order, lets the
// driver pass them in one step once they ran. That holds while the group is kept: an object
// joins the list behind the last object of its order or higher, or next to a copy of its own,
// neither of which falls between two members (one of their copies joining drops the group). A
// group found not to hold it is looked at again when the list has changed.
struct ug_base::KeptLaneGroup {
  int32_t n = 0;                   // 0: none kept
  uint32_t ranTo = 0;              // the end of the piece the group last ran
  uint32_t quiet = 0;              // no member had an event before this time when last looked at
  bool adjacent = false;           // the members follow the leader in the list
  uint64_t listAt = ~uint64_t{0};  // the list's count of changes when last found they do not
  uint64_t seen = ~uint64_t{0};    // LaneGroupCache::events then
  ug_base* members[kLaneGroupMax];
};

struct ug_base::LaneGroupCache {
  static constexpr int32_t kGroups = 4;
  using Group = KeptLaneGroup;
  uint64_t changes = 0;  // the chain's joins, leaves and routine changes (groupChanges)
  uint64_t keptAt = 0;   // `changes` when the groups were kept
  uint64_t events = 0;   // events given to a clone of the chain (groupEvents), and new groups
  bool lanes = false;    // a group of the chain has run in lanes
  Group groups[kGroups];

  // The group `leader` leads, or null.
  Group* find(const ug_base* leader) {
    if (keptAt != changes) return nullptr;
    for (Group& g : groups) {
      if (g.n > 1 && g.members[0] == leader) return &g;
    }
    return nullptr;
  }
  void keep(ug_base* const* members, int32_t n, uint32_t end) {
    if (keptAt != changes) {
      for (Group& g : groups) g.n = 0;
      keptAt = changes;
    }
    Group* slot = &groups[0];
    for (Group& g : groups) {
      if (g.n == 0 || g.members[0] == members[0]) {
        slot = &g;
        break;
      }
    }
    slot->n = n;
    slot->ranTo = end;
    slot->seen = events - 1;  // the members are looked at in the next piece
    slot->adjacent = false;
    slot->listAt = ~uint64_t{0};
    std::copy(members, members + n, slot->members);
    for (Group& g : groups) {
      if (&g != slot && g.n > 0 && overlaps(g, *slot)) g.n = 0;
    }
  }
  static bool overlaps(const Group& a, const Group& b) {
    for (int32_t i = 0; i < a.n; ++i) {
      if (std::find(b.members, b.members + b.n, a.members[i]) != b.members + b.n) return true;
    }
    return false;
  }
};

bool ug_base::keptMembersReady(LaneGroupCache& cache, KeptLaneGroup& g, uint32_t end) const {
  const uint32_t start = position;
  uint32_t quiet = start + 0x40000000u;  // far ahead: no event
  for (int32_t i = 1; i < g.n; ++i) {
    const ug_base* m = g.members[i];
    if (m->position != start) return false;
    if (const TonweaverEvent* e = m->eventsHead_) {
      if (clock_before(e->timeStamp, end)) return false;
      if (clock_before(e->timeStamp, quiet)) quiet = e->timeStamp;
    }
  }
  g.quiet = quiet;
  g.seen = cache.events;
  return true;
}

void ug_base::lookForAdjacentMembers(KeptLaneGroup& g) const {
  const uint64_t listAt = master->listChangeCount();
  if (g.listAt == listAt) return;
  const EventProcessor* p = activeNext;
  int32_t i = 1;
  while (i < g.n && p == g.members[i]) {
    p = p->activeNext;
    ++i;
  }
  g.adjacent = i == g.n;
  g.listAt = listAt;
}

void ug_base::runLanes(int32_t offset, int32_t count) {
  // A kept group led by this clone, whose members are ready (nothing looked at when it ran the
  // piece before and no event came to the chain since), runs here; anything else is gathered.
  LaneGroupCache* cache = laneGroupCache_.get();
  KeptLaneGroup* g = cache ? cache->find(this) : nullptr;
  const uint32_t end = position + static_cast<uint32_t>(count);
  if (!g || ((g->ranTo != position || g->seen != cache->events || clock_before(g->quiet, end)) &&
             !keptMembersReady(*cache, *g, end))) {
    gatherLanes(offset, count);
    return;
  }
  if (!g->adjacent) lookForAdjacentMembers(*g);
  g->ranTo = end;
  laneFunction_(g->members, g->n, offset, count);
  master->countLaneGroup();
  set_positions(g->members, g->n, end);
  // Members that follow this leader in the list are passed in one step, unless a copy joined or
  // left the list meanwhile (nothing else comes between them).
  if (g->adjacent && cache->keptAt == cache->changes) {
    master->passRanObjects(this, g->members[g->n - 1]);
  }
}

void ug_base::gatherLanes(int32_t offset, int32_t count) {
  if (!master->lanesEnabled()) {
    runPiece(offset, count);
    return;
  }
  LaneGroupCache* cache = laneGroupCache_.get();
  // The first clone the active list reaches gathers those still to run this piece with the same
  // routine and no event before its end. Clones share their order, so none of them feeds
  // another; the rest run when the list reaches them, alone or in a group of their own.
  const uint32_t start = position;
  const uint32_t end = start + static_cast<uint32_t>(count);
  const ProcessFn routine = processFunction;
  const LaneFn lanes = laneFunction_;
  ug_base* group[kLaneGroupMax];
  group[0] = this;
  int32_t n = 1;
  // A group is kept unless a clone was left out for an event in the piece: that clone would stay
  // out of it once the event has passed.
  bool keep = true;
  for (ug_base* m = cloneOriginal; m; m = m->nextClone) {
    if (m == this || !m->inActiveList || m->position != start || m->processFunction != routine ||
        m->laneFunction_ != lanes || n == kLaneGroupMax) {
      continue;
    }
    if (m->eventsHead_ && clock_before(m->eventsHead_->timeStamp, end)) {
      keep = false;
      continue;
    }
    group[n++] = m;
  }
  if (n == 1) {
    runPiece(offset, count);
    return;
  }
  // A clone that joins or leaves the list or changes its routine while the group runs (one that
  // falls asleep) leaves a group that does not hold for the next piece: it is not kept.
  const uint64_t changes = cache ? cache->changes : 0;
  laneFunction_(group, n, offset, count);
  master->countLaneGroup();
  set_positions(group, n, end);
  if (cache) {
    cache->lanes = true;
    ++cache->events;  // a kept group's members may have run here
    if (keep && cache->changes == changes) cache->keep(group, n, end);
  }
}

EventProcessor* ug_base::listedCopy(bool& behind) const {
  // Copies join next to one another when they open, and later only in a chain that has run in
  // lanes (others, such as voice monitors that join and leave often, skip the walk).
  const LaneGroupCache* cache = laneGroupCache_.get();
  if (!cache || ((flags & UG_FLAG_OPEN) && !cache->lanes)) return nullptr;
  ug_base* before = nullptr;
  for (ug_base* m = cloneOriginal; m != this; m = m->nextClone) {
    if (m->inActiveList) before = m;
  }
  ug_base* copy = before;
  if (!copy) {
    copy = nextClone;
    while (copy && !copy->inActiveList) copy = copy->nextClone;
  }
  behind = before != nullptr;
  return copy && copy->sortOrder == sortOrder ? copy : nullptr;
}

ug_base::LaneFn ug_base::widestLanes(LaneFn lanes, LaneFn wideLanes) const {
  return master && master->laneWidth() >= 8 ? wideLanes : lanes;
}

void ug_base::deliverDueEvents() {
  // Every value that changes at this sample is in place before any handler of the sample runs.
  for (TonweaverEvent* e = eventsHead_; e && !clock_after(e->timeStamp, position); e = e->next) {
    if (e->eventType == UET_EVENT_SETPIN && !e->applied) {
      applyPinEvent(e);
      e->applied = true;
    }
  }
  EventPool& pool = master->eventPool();
  while (eventsHead_ && !clock_after(eventsHead_->timeStamp, position)) {
    TonweaverEvent* e = eventsHead_;
    unlinkEvent(e);
    e->timeStamp = position;  // an overdue event takes effect now
    if (e->eventType == UET_EVENT_SETPIN && !e->applied) applyPinEvent(e);
    handleEvent(e);
    pool.release(e);
  }
}

void ug_base::handleEvent(TonweaverEvent* e) {
  switch (e->eventType) {
    case UET_SUSPEND: {
      auto* voice = static_cast<Voice*>(e->parmPtr);
      if (voice && voice->isReleased() && !playedSinceStartUpEvent(e, voice)) {
        voice->Suspend(e->timeStamp);
      }
      break;
    }
    case UET_UI_NOTIFY: onUiNotify(e->parm1, e->parm2); break;
    case UET_RUN_MEMBER:
      if (e->parmPtr) reinterpret_cast<CallbackFn>(e->parmPtr)(this);
      break;
    case UET_DEACTIVATE_VOICE: {
      auto* voice = static_cast<Voice*>(e->parmPtr);
      if (!voice || !voice->isReleased() || playedSinceStartUpEvent(e, voice)) break;
      ug_base* setter = parent ? parent->getPatchParameterSetter() : nullptr;
      if (auto* s = dynamic_cast<VoiceParameterSetter*>(setter)) {
        s->setVoiceActive(e->timeStamp, voice->index, 0.0f);
      }
      voice->state = 2;
      break;
    }
    case UET_EVENT_SETPIN:
    case UET_EVENT_STREAMING_START:
    case UET_EVENT_STREAMING_STOP: {
      UPlug* plug = getPlug(e->parm1);
      if (!plug) {
        master->countDroppedEvent();
        assert(!"pin event for a plug the module does not have");
        break;
      }
      const int32_t s = e->eventType == UET_EVENT_STREAMING_START ? ST_RUN : ST_STATIC;
      plug->state = s;
      onPlugStateChange(e->timeStamp, plug, s);
      if (s == ST_STATIC) plug->state = ST_STOP;
      break;
    }
    default: break;
  }
}

void ug_base::onUiNotify(int32_t code, int32_t value) {
  if (code == UN_SEND_PENDING) sendPendingOutputs();
}

void ug_base::receiveMessage(int32_t id, my_input_stream& stream) {
  if (sleeping && !isSuspended()) wake();
  onMessage(id, stream);
}

void ug_base::onMessage(int32_t id, my_input_stream& stream) {
  if (id == msg_id::noti) master->postToDsp(this, stream);
}

// ---------------------------------------------------------------------------- lifecycle

ug_base* ug_base::create() {
  if (ug_factory make = registered_class_factory(typeid(*this))) return make();
  // A programming fault, found by the first test that copies the module into a voice.
  std::fprintf(stderr, "module class %s: no TW_REGISTER_AUDIO_MODULE and no create()\n",
               typeid(*this).name());
  std::abort();
}

ug_base* ug_base::clone() {
  ug_base* m = create();
  ModuleGraph::addClone(this, m);
  return m;
}

void ug_base::open() {
  staticCount = getSubBlockSize();
  // The copies of a module share a kept lane group and count into it what can change the group
  // (made by the first of them to open).
  if (cloneOriginal->nextClone && !laneGroupCache_) {
    if (!cloneOriginal->laneGroupCache_) {
      cloneOriginal->laneGroupCache_ = std::make_shared<LaneGroupCache>();
    }
    laneGroupCache_ = cloneOriginal->laneGroupCache_;
    groupChanges = &laneGroupCache_->changes;
    groupEvents = &laneGroupCache_->events;
  }
  master->activate(this);
  for (UPlug* p : plugs) {
    if (p->datatype == DT_VOLTS) {
      if (!p->value) p->setupBuffer();
      // An audio input without a source reads silence rather than a null buffer.
      if (p->direction == DR_IN && !p->storage.ptr) p->storage.ptr = master->silentBlock();
    }
    if (p->bufferMember) *p->bufferMember = p->getBuffer();
    // Room for text and blob values, so that storing one on the audio thread does not allocate.
    pin_value_reserve(p, kPinValueReserve);
  }
  flags |= UG_FLAG_OPEN;
  addEvent(master->eventPool().allocate(0, UET_OPEN), true);
}

void ug_base::close() { flags &= ~UG_FLAG_OPEN; }

void ug_base::suspend() {
  if (flags & UG_FLAG_NEVER_SUSPEND) return;
  master->deactivate(this);
  flags |= UG_FLAG_SUSPENDED;
}

void ug_base::resume() {
  if (!(flags & UG_FLAG_SUSPENDED)) return;
  flags &= ~UG_FLAG_SUSPENDED;
  if (!sleeping) {
    master->activate(this);
  } else if (hasEvents()) {
    wake();
  }
  if (staticCount > 0) staticCount = getSubBlockSize();
}

// ---------------------------------------------------------------------------- plugs

UPlug* ug_base::findPlugById(int32_t pinId) const {
  for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
    if ((*it)->pinId == pinId) return *it;
  }
  return nullptr;
}

UPlug* ug_base::findPlugByName(CStringView name) const {
  for (UPlug* p : plugs) {
    if (p->name == name) return p;
  }
  return nullptr;
}

void ug_base::addPlug(UPlug* plug) {
  plug->owner = this;
  plug->index = static_cast<int32_t>(plugs.size());
  if (plug->pinId == -1) plug->pinId = plug->index;
  plugs.push_back(plug);
}

void ug_base::makePlug(const InterfaceObject& pin) { addPlug(new UPlug(this, pin)); }

void ug_base::createPlugsFromPinList() {
  InterfaceObjectArray list;
  listPins(list);
  for (const auto& pin : list) {
    if (pin->isPanelOnly()) continue;
    if (pin->testFlag0x40() || pin->isAutoDuplicate()) continue;
    makePlug(*pin);
  }
}

void ug_base::setupPlugBuffers() {
  for (UPlug* p : plugs) {
    if (p->datatype == DT_VOLTS) p->setupBuffer();
  }
}

void ug_base::setupAllPlugBuffers() {
  for (UPlug* p : plugs) p->setupBuffer();
}

// ---------------------------------------------------------------------------- pin values

void ug_base::queuePinEvent(uint32_t time, int32_t plugIndex, int32_t datatype, const void* data1,
                            int32_t size1, const void* data2, int32_t size2) {
  const bool mayWake = !isSuspended();
  if (!mayWake && datatype != DT_MIDI) discardSupersededPinEvents(plugIndex);
  if (size1 < 0) size1 = 0;
  if (size2 < 0) size2 = 0;
  const int32_t total = size1 + size2;
  EventPool& pool = master->eventPool();
  TonweaverEvent* e = pool.allocate(time, datatype == DT_MIDI ? UET_EVENT_MIDI : UET_EVENT_SETPIN,
                                    plugIndex, total);
  uint8_t* dst = total <= 4 ? reinterpret_cast<uint8_t*>(&e->parm3)
                            : pool.allocateExtra(e, static_cast<size_t>(total));
  if (size1) std::memcpy(dst, data1, size1);
  if (size2) std::memcpy(dst + size1, data2, size2);
  addEvent(e, mayWake);
}

void send_to_connections(uint32_t time, UPlug* output, int32_t size, const void* data) {
  for (plug_link* link : output->links) {
    UPlug* to = link->to;
    to->owner->queuePinEvent(time, to->index, to->datatype, data, size);
  }
}

void ug_base::sendPinValue(uint32_t time, UPlug* output) {
  const PinBytes bytes = pin_value_bytes(output->datatype, output->value, PinLayout::event);
  send_to_connections(time, output, bytes.size, bytes.data());
}

void ug_base::sendPendingOutputs() {
  for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
    UPlug* p = *it;
    if (p->direction != DR_OUT || !(p->flags & UPF_PENDING)) continue;
    if (p->datatype == DT_VOLTS) {
      p->transmitState(position, ST_STATIC);
    } else {
      sendPinValue(position, p);
    }
    p->flags &= ~UPF_PENDING;
  }
}

void ug_base::applyPinEvent(TonweaverEvent* e) {
  UPlug* plug = getPlug(e->parm1);
  if (!plug || !plug->value) return;  // a bad index is counted when the event is handled
  // Values of up to 4 bytes travel in parm3, zero-filled: a 4-byte value reads all of it.
  int32_t size = e->parm2;
  if (size <= 4 && pin_value_size(plug->datatype, PinLayout::event) == 4) size = 4;
  pin_value_store(plug->datatype, plug->value, e->data(), size);
}

void ug_base::scheduleCallback(uint32_t time, CallbackFn fn) {
  addEvent(
      master->eventPool().allocate(time, UET_RUN_MEMBER, 0, 0, 0, 0, reinterpret_cast<void*>(fn)),
      true);
}

void ug_base::cancelCallback(CallbackFn fn) {
  for (TonweaverEvent* e = eventsHead_; e;) {
    TonweaverEvent* next = e->next;
    if (e->eventType == UET_RUN_MEMBER && e->parmPtr == reinterpret_cast<void*>(fn)) deleteEvent(e);
    e = next;
  }
}

// ---------------------------------------------------------------------------- process routines

void ug_base::processSleep(int32_t, int32_t) {
  if (canSleep() && !hasEvents() && !sleeping) {
    master->deactivate(this);
    sleeping = 1;
  }
}

void ug_base::sleepIfIdle() {
  if (!hasEvents() && !sleeping) {
    master->deactivate(this);
    sleeping = 1;
  }
}

void ug_base::processHold(int32_t offset, int32_t count) {
  const int32_t n = count < staticCount ? count : staticCount;
  if (n > 0) {
    const int32_t last = getSubBlockSize() - 1;
    for (UPlug* p : plugs) {
      if (p->datatype != DT_VOLTS || p->direction != DR_OUT) continue;
      float* b = p->getBuffer();
      if (!b) continue;
      const float held = b[offset == 0 ? last : offset - 1];
      for (int32_t i = 0; i < n; ++i) b[offset + i] = held;
    }
  }
  sleepAfterHold(n);
}

void ug_base::processOnceThenHold(int32_t offset, int32_t count) {
  ProcessFn once = savedProcessFunction;
  setProcess<&ug_base::processHold>();
  if (once) once(this, offset, 1);
  if (count > 1) processHold(offset + 1, count - 1);
}

void ug_base::runOnceThenHold() {
  savedProcessFunction = processFunction;
  staticCount = getSubBlockSize();
  setProcess<&ug_base::processOnceThenHold>();
}

void ug_base::resetStaticCount() { staticCount = getSubBlockSize(); }

// ---------------------------------------------------------------------------- driver services

interThreadQue* ug_base::audioToGuiQueue() const {
  return master ? master->audioToGuiQueue() : nullptr;
}

EventPool& ug_base::eventPool() const { return master->eventPool(); }

FileWorker& ug_base::fileWorker() const { return master->fileWorker(); }

void ug_base::countLateAllocation() const {
  if (master) master->countLateAllocation();
}

void ug_base::setAttentionFlags() const {
  if (master) master->setAttentionFlags();
}

// ---------------------------------------------------------------------------- services

float ug_base::getSampleRate() const { return master->getSampleRate(); }

int32_t ug_base::getSubBlockSize() const { return master->getSubBlockSize(); }

uint32_t ug_base::getStartTime() const { return master->startClock; }

uint32_t ug_base::getHostBlockStart() const { return master->blockStartClock; }

int32_t ug_base::getBlockPosition() const {
  return static_cast<int32_t>(position - master->subBlockStart);
}

void ug_base::queueUiNotify(int32_t code, int32_t value) {
  if (master) master->queueUiNotify(this, code, value);
}

void ug_base::requestRefresh() {
  if (docObject) master->host().requestRefresh(docObject, handle);
}

Refreshable* ug_base::documentSide() const { return docObject; }

bool ug_base::refreshPending() const {
  return docObject && docObject->refreshPending.load(std::memory_order_acquire);
}

ug_base* ug_base::copyOf(CUGLookupList& lookup, ug_base* original) {
  return original ? lookup.Lookup(original) : nullptr;
}

CString ug_base::getDebugPath() const {
  if (docObject && master) return master->host().documentTitle(docObject);
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(*this).name(), nullptr, nullptr, &status);
  std::string n = status == 0 && name ? name : typeid(*this).name();
  std::free(name);
  if (n.rfind("class ", 0) == 0) n.erase(0, 6);
  return text::from_utf8(n);
}

void ug_base::message(CStringView text) {
  CString m = getDebugPath();
  m += u" : ";
  m += text;
  master->showMessage(m, 0);
}

void ug_base::getSharedTable(CStringView name, ULookup*& table, int32_t rateKey) {
  table = static_cast<ULookup*>(
      master->host().lookupTables().getLookupTable(name, rateKey, LOOKUP_FLOAT));
}

void ug_base::getSharedIntTable(CStringView name, ULookup_Integer*& table, int32_t rateKey) {
  table = static_cast<ULookup_Integer*>(
      master->host().lookupTables().getLookupTable(name, rateKey, LOOKUP_INTEGER));
}

ULookup* ug_base::getSincTable() {
  ULookup* table = nullptr;
  getSharedTable(kSincTableName, table, -1);
  if (table && !table->ready) fill_sinc_table(*table);
  return table;
}

dsp_patch_manager* ug_base::getPatchManager() {
  return parent ? parent->getPatchManager() : nullptr;
}

// ---------------------------------------------------------------------------- polyphony

bool ug_base::hasNonLinearPolyphonicInput() {
  for (UPlug* p : plugs) {
    if (p->direction == DR_IN && (p->flags & UPF_POLY_FED) && (p->flags & UPF_NON_LINEAR)) {
      return true;
    }
  }
  return false;
}

void ug_base::cloneConnections(ug_base* original, CUGLookupList& lookup) {
  ModuleGraph::cloneConnections(this, original, lookup);
}

// ---------------------------------------------------------------------------- pin list

void ug_base::listPins(InterfaceObjectArray& list) {
  const PinList pins = pinList();
  for (size_t i = 0; i < pins.size(); ++i) {
    const PinInfo p = pins[i];
    void* member = pins.member(this, i);
    const bool audio = p.datatype == DT_VOLTS;
    list.push_back(std::make_unique<InterfaceObject>(
        audio ? nullptr : member, CString(p.name), p.direction, p.datatype, CString(p.defaultValue),
        CString(p.extra), p.flags, CString(p.help),
        audio ? static_cast<float**>(member) : nullptr));
    list.back()->setPlugIdField(p.id);
    if (p.parameterId >= 0) list.back()->setParameterIdField(p.parameterId);
  }
}
