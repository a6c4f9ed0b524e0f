/*
 * Builds a container's voices and plays notes on them. SetupPolyphony() marks the polyphonic
 * modules and adds monitors; BuildVoices() then orders modules by their sortOrder, which must be
 * set by then, and clones the first voice; OpenVoices() opens the result. At run time NoteOn()
 * takes a voice from FindVoice() and sends the note to its head module, while the key-up and
 * note-off methods release it. A voice's state is 0 when suspended, 1 when playing and 2 when
 * marked released. A note that gets no voice stays in waiting[] until Suspend() frees one and
 * queues a replay.
 */
#include "engine/voice_list.h"
#include "engine/module_graph.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp_patch_manager.h"
#include "engine/module_factory.h"
#include "engine/module_roles.h"
#include "engine/tw_audio_master.h"
#include "engine/tw_exception.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

namespace {

constexpr char16_t kSeveralSources[] =
    u"You have several 'MIDI to CV', 'Soundfont Player', or 'Drum Trigger' modules together. "
    u"Put each in it's own container.";

// Signed distance from b to a on the wrapping clock.
int32_t time_diff(int32_t a, int32_t b) {
  // Unsigned subtraction wraps without overflow: with a at INT32_MIN and b at INT32_MAX the result
  // is 1, so a counts as one step later.
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

// ---------------------------------------------------------------------------- Voice

Voice::~Voice() {
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) delete *it;
}

// The voice takes ownership. The first polyphonic source becomes its head; a further one still
// joins, but the head stays and the user gets a message if the module has a master.
void Voice::AddModule(ug_base* module) {
  modules.push_back(module);
  if (!(module->flags & UG_FLAG_POLYPHONIC_SOURCE)) return;
  if (!head) {
    head = module;
    return;
  }
  if (module->master) {
    module->message(kSeveralSources);
    module->master->setAttentionFlags();
  }
}

void Voice::CollectModules(std::vector<ug_base*>& out) const {
  for (ug_base* m : modules) {
    if (auto* c = dynamic_cast<ug_container*>(m)) c->CollectModules(out);
    out.push_back(m);
  }
}

void Voice::Suspend(uint32_t) {
  if (!isReleased() || state == 0) return;
  for (ug_base* m : modules) {
    // Modules without the flag are shared between voices, so they must keep running when one voice
    // stops.
    if (m->flags & UG_FLAG_POLYPHONIC) m->suspend();
  }
  state = 0;
  unplayed = false;
  releaseTime = 0;
  releaseStamped = false;
  if (owner) owner->QueueReplayHeldKeys();
}

// Stamps the release and tells the head, but leaves state alone. A voice in state 1 therefore
// still counts against the polyphony in FindVoice() while it fades.
void Voice::NoteOff(uint32_t time) {
  sustained = false;
  releaseTime = stamp(time);
  releaseStamped = true;
  if (head) {
    head->addEvent(head->master->eventPool().allocate(time, UET_NOTE_OFF, 0, key, 0), true);
  }
}

void Voice::Start(uint32_t time, int32_t newKey) {
  key = static_cast<int16_t>(newKey);
  startTime = static_cast<int32_t>(time);
  releaseTime = kHeld;
  sustained = false;
  unplayed = false;
  // A stolen or restarted voice is still running, so its modules are resumed only when it comes
  // from suspension.
  if (state == 0) {
    for (ug_base* m : modules) {
      if (m->flags & UG_FLAG_POLYPHONIC) m->resume();
    }
  }
  state = 1;
}

ug_base* Voice::FindParameterWatcher() const {
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    if ((*it)->flags & UG_FLAG_PARAMETER_WATCHER) return *it;
  }
  return nullptr;
}

ug_base* Voice::FindPatchAutomator() const {
  ug_container* c = owner ? owner->ownerContainer() : nullptr;
  if (!c || !c->patchAutomator) return nullptr;
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) {
    if (*it == c->patchAutomator) return *it;
  }
  return nullptr;
}

ug_base* Voice::FindIoModule() const {
  for (ug_base* m : modules) {
    if (m->flags & UG_FLAG_IO_MOD) return m;
  }
  return nullptr;
}

ug_base* CUGLookupList::Lookup(ug_base* module) const {
  for (const auto& [original, clone] : pairs_) {
    if (original == module) return clone;
  }
  // A shared module stands for itself, so a clone connects to the same one as its original. A
  // polyphonic module missing from the list gives null, because linking to the original would
  // cross voices.
  return (module->flags & UG_FLAG_POLYPHONIC) ? nullptr : module;
}

// ---------------------------------------------------------------------------- structure

VoiceList::VoiceList() {
  // Voice 0 exists from here on; the other methods use voices.front() without a test.
  voices.push_back(new Voice(0, this));
  std::memset(keyStack, -1, sizeof(keyStack));
}

VoiceList::~VoiceList() {
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) delete *it;
}

void VoiceList::SetPolyphony(int32_t n) { polyphony = n < 1 ? 1 : (n > 128 ? 128 : n); }

void VoiceList::SetPolyphonyReserve(int32_t n) { reserve = n < 0 ? 0 : (n > 32 ? 32 : n); }

void VoiceList::CollectModules(std::vector<ug_base*>& out) const {
  for (const Voice* v : voices) v->CollectModules(out);
}

void VoiceList::PrepareChildContainers() {
  for (Voice* v : voices) {
    // Walks a copy, because preparing a child can reconnect plugs and add an adder to this voice.
    for (ug_base* m : std::vector<ug_base*>(v->modules)) {
      if (auto* c = dynamic_cast<ug_container*>(m)) c->prepareStructure();
    }
  }
}

void VoiceList::SetupPolyphony() {
  Voice* first = voices.front();
  MarkPolyphony(first);
  ug_base* head = first->head;
  if (head && !(head->flags & UG_FLAG_CLONED)) {
    // A drum trigger: its outputs' modules go to the voices the trigger numbered.
    ug_container* container = ownerContainer();
    std::vector<ug_base*> keep;
    std::vector<ug_base*> move;
    for (ug_base* m : first->modules) (m->voiceId > 0 ? move : keep).push_back(m);
    first->modules = std::move(keep);
    for (ug_base* m : move) {
      // With just voice 0 present, a module numbered 3 creates voices 1, 2 and 3. They share the
      // trigger as head, which itself stays in voice 0.
      while (GetVoiceCount() <= m->voiceId) {
        auto* v = new Voice(GetVoiceCount(), this);
        v->head = head;
        voices.push_back(v);
      }
      if (container) {
        container->addModuleToVoice(voices[m->voiceId], m);
      } else {
        voices[m->voiceId]->AddModule(m);
      }
    }
  }
  // Voice 0 is left out: under a cloned head MarkPolyphony() has already given it a monitor, and a
  // trigger's own voices start at 1.
  for (int32_t i = GetVoiceCount() - 1; i >= 1; --i) InsertVoiceMonitors(voices[i]);
}

void VoiceList::MarkPolyphony(Voice* voice) {
  ug_base* head = voice->head;
  if (!head) return;
  const std::vector<ug_base*> modules = voice->modules;
  if (head->flags & UG_FLAG_CLONED) {
    ModuleGraph::propagatePolyphonicDown(head);
    for (ug_base* m : modules) {
      if (m->hasNonLinearPolyphonicInput()) ModuleGraph::propagatePolyphonicUp(m);
    }
    for (ug_base* m : modules) {
      // A module needs a copy per voice only between the head and a non-linear input that
      // polyphonic signals reach. After the last such input the processing is linear, so one
      // shared copy working on the sum of the voices gives the same result.
      const uint32_t both = UG_FLAG_POLY_DOWNSTREAM | UG_FLAG_POLY_UPSTREAM;
      if ((m->flags & both) == both) m->flags |= UG_FLAG_POLYPHONIC;
    }
    for (ug_base* m : modules) ModuleGraph::insertVoiceMute(m);
    // Comes after the marking, because monitors go where a module with UG_FLAG_POLYPHONIC feeds
    // one without it.
    InsertVoiceMonitors(voice);
    return;
  }
  // A drum trigger head numbers the voices of its outputs.
  ModuleGraph::propagatePolyphonicDown(head);
  head->voiceId = 0;
  if (auto* source = dynamic_cast<VoiceHead*>(head)) source->assignVoiceNumbers();
  for (ug_base* m : modules) {
    if (m == head || m->voiceId <= 0) continue;
    const int32_t id = m->voiceId;
    m->voiceId = -1;
    ModuleGraph::setVoiceIdUp(m, id);
  }
  for (ug_base* m : modules) {
    if (m->voiceId > 0) m->flags |= UG_FLAG_POLYPHONIC;
  }
}

void VoiceList::InsertVoiceMonitors(Voice* voice) {
  ug_container* container = ownerContainer();
  if (!container) return;
  ug_base* monitor = nullptr;
  for (ug_base* m : std::vector<ug_base*>(voice->modules)) {
    if (!(m->flags & UG_FLAG_POLYPHONIC) || m == monitor) continue;
    for (UPlug* p : std::vector<UPlug*>(m->plugs)) {
      if (p->direction != DR_OUT || p->datatype != DT_VOLTS) continue;
      // The voice's audio leaves the polyphonic part into a shared module. Links into modules
      // that ignore voices (meters) do not count, except the Voice Combiner: it is where the
      // voices leave, and a voice nobody watches would never be freed.
      bool leaves = false;
      for (plug_link* l : p->links) {
        ug_base* to = l->to->owner;
        if (to->flags & UG_FLAG_POLYPHONIC) continue;
        if (!(to->flags & UG_FLAG_VOICE_MONITOR_IGNORE) || dynamic_cast<VoiceCombining*>(to)) {
          leaves = true;
        }
      }
      if (!leaves) continue;
      if (!monitor) {
        monitor = create_audio_module(u"VoiceMonitor");
        auto* watcher = dynamic_cast<VoiceWatcher*>(monitor);
        // No voice owns the new module yet, so it is deleted here before the throw.
        if (!watcher) {
          delete monitor;
          throw TwException(TW_EXCEPTION_MISSING_MODULE, m, nullptr);
        }
        // Set before the buffers are prepared, because an audio output takes its block length from
        // its owner's master.
        monitor->master = container->master;
        monitor->patchContainer = container->patchContainer;
        container->addModuleToVoice(voice, monitor);
        if (container->master) container->master->registerAnonymous(monitor);
        monitor->createPlugsFromPinList();
        monitor->setupPlugBuffers();
        watcher->watchVoice(voice);
        monitor->flags |= UG_FLAG_POLYPHONIC;
      }
      connect_plugs(p, monitor->getPlug(VoiceWatcher::kInPlug));
    }
  }
}

void VoiceList::BuildVoices() {
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
    Voice* v = *it;
    // Lowest order first; modules of one order in the reverse of the order they were added.
    std::reverse(v->modules.begin(), v->modules.end());
    // Modules added as A (order 2), B (order 1) and C (order 2) end up as B, C, A.
    std::stable_sort(v->modules.begin(), v->modules.end(), [](const ug_base* a, const ug_base* b) {
      return a->sortOrder < b->sortOrder;
    });
    for (ug_base* m : v->modules) {
      if (auto* c = dynamic_cast<ug_container*>(m)) c->BuildVoices();
    }
  }
  Voice* first = voices.front();
  if (!first->head || !(first->head->flags & UG_FLAG_CLONED)) return;
  ug_container* container = ownerContainer();
  const std::vector<ug_base*> prototypes = first->modules;
  // With polyphony 8 and reserve 2 this makes voices 1 to 9, ten in all. Modules that are not
  // polyphonic stay in the first voice alone.
  while (GetVoiceCount() < polyphony + reserve) {
    auto* v = new Voice(GetVoiceCount(), this);
    voices.push_back(v);
    CUGLookupList lookup;
    std::vector<std::pair<ug_base*, ug_base*>> made;
    for (ug_base* m : prototypes) {
      if (!(m->flags & UG_FLAG_POLYPHONIC)) continue;
      ug_base* c = m->clone();
      c->flags |= UG_FLAG_POLYPHONIC;
      if (container) {
        container->addModuleToVoice(v, c);
      } else {
        v->AddModule(c);
      }
      lookup.Add(m, c);
      made.emplace_back(m, c);
      // A cloned container's own clones join the voice's lookup.
      if (auto* cc = dynamic_cast<ug_container*>(c)) {
        for (const auto& pair : cc->firstVoiceClones().pairs()) lookup.Add(pair.first, pair.second);
      }
    }
    // Connections wait until the lookup is full, since a module may link to one that is cloned
    // after it.
    for (auto& [m, c] : made) c->cloneConnections(m, lookup);
  }
}

void VoiceList::OpenVoices(TwAudioMaster* master) {
  for (Voice* v : voices) {
    v->master = master;
    if (v->head && !(v->head->flags & UG_FLAG_AUTOMATION_SOURCE)) {
      patchManager = v->head->getPatchManager();
    }
    for (ug_base* m : v->modules) {
      m->master = master;
      // Replaces any number given while building; SendToVoice() later finds a voice's clone by
      // this value.
      m->voiceId = v->index;
      m->open();
    }
    // Set once the voice's modules are open; CloseVoices() and ProgramChange() skip a voice
    // without it.
    v->isOpen = true;
  }
}

void VoiceList::CloseVoices() {
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
    Voice* v = *it;
    if (!v->isOpen) continue;
    for (ug_base* m : v->modules) m->close();
    v->isOpen = false;
  }
}

// ---------------------------------------------------------------------------- run time

TwAudioMaster* VoiceList::Master() const { return voices.front()->master; }

void VoiceList::PushKey(int32_t key) {
  // The stack is a ring of 16: after slot 15 comes slot 0, so a seventeenth key overwrites the
  // oldest.
  keyStackTop = (keyStackTop + 1) & 15;
  keyStack[keyStackTop] = static_cast<int8_t>(key);
}

// Drops the top key and then any below it that are no longer down. With 60, 64 and 67 pushed and
// only 60 held, it clears 67 and 64 and returns 60, leaving the top one slot lower for the push
// that follows. An empty slot ends the search with -1.
int32_t VoiceList::PopToHeldKey() {
  for (int i = 0; i < 16; ++i) {
    keyStack[keyStackTop & 15] = -1;
    keyStackTop = (keyStackTop + 15) & 15;
    const int32_t k = keyStack[keyStackTop];
    if (k < 0) return -1;
    if (held[k]) {
      keyStackTop = (keyStackTop + 15) & 15;  // the note-on pushes it back into its slot
      return k;
    }
  }
  return -1;
}

int32_t VoiceList::LowestHeldKey() const {
  for (int32_t k = 0; k < 128; ++k) {
    if (held[k]) return k;
  }
  return -1;
}

int32_t VoiceList::HighestHeldKey() const {
  for (int32_t k = 127; k >= 0; --k) {
    if (held[k]) return k;
  }
  return -1;
}

// With low priority, lifting 48 while 52 is the lowest held key returns 52. If 40 is held, 48 was
// not the sounding key and the result is -1. High priority mirrors this; for MP_LAST the callers
// use the key stack.
int32_t VoiceList::KeyToReturnTo(int32_t key, int32_t priority) const {
  if (priority == MP_LOW) {
    const int32_t k = LowestHeldKey();
    return k > key ? k : -1;
  }
  if (priority == MP_HIGH) {
    const int32_t k = HighestHeldKey();
    return k >= 0 && k < key ? k : -1;
  }
  return -1;
}

void VoiceList::TellStarted(Voice* v, uint32_t time, bool wasNotSounding, bool newPhrase) {
  if (patchManager) patchManager->onVoiceStarted(time, v->key, wasNotSounding, newPhrase);
}

Voice* VoiceList::NoteOn(uint32_t time, int32_t key, int32_t vel, int32_t mode, int32_t forcedVoice,
                         int32_t channel) {
  if (!validKey(key)) return nullptr;
  if (channel >= 0) channelOfKey[key] = static_cast<uint8_t>(channel & 15);
  vel = vel < 0 ? 0 : (vel > 127 ? 127 : vel);
  const int32_t allocation = mode & 0xFF;
  const int32_t priority = (mode >> 8) & 0xFF;
  const bool mono = allocation >= VA_MONO;
  // Tested before lastKey changes: a VA_MONO note played while an earlier key is still recorded
  // continues the phrase, and other notes start a new one.
  const bool newPhrase = !(allocation == VA_MONO && lastKey != -1);

  lastKey = key;
  // Recorded before the priority tests, so a key that loses now can still take over when the
  // sounding key is lifted.
  velocity[key] = static_cast<uint8_t>(vel);
  held[key] = true;
  PushKey(key);

  if (mono && priority == MP_LOW) {
    for (int32_t k = 0; k < key; ++k) {
      if (held[k]) return voices.front();  // the lower key keeps sounding
    }
  } else if (mono && priority == MP_HIGH) {
    for (int32_t k = key + 1; k < 128; ++k) {
      if (held[k]) return voices.front();
    }
  }

  Voice* v = forcedVoice >= 0 ? GetVoice(forcedVoice) : FindVoice(time, key, mode);
  if (!v) {
    // Zero in waiting[] means no note, so velocity 0 is kept as 1.
    waiting[key] = static_cast<uint8_t>(vel > 0 ? vel : 1);
    return nullptr;
  }
  // Must be read before Start(), which sets state to 1 and clears unplayed.
  const bool wasNotSounding = v->state != 1 || v->unplayed;
  v->Start(time, key);
  TellStarted(v, time, wasNotSounding, newPhrase);
  if (VoiceParameterSetter* s = voiceSetter()) {
    if (wasNotSounding) s->setVoiceActive(time, v->index, 1.0f);
    s->setVoiceId(time, v->index, key);
    s->setVoiceGate(time, v->index, 1.0f);
  }
  waiting[key] = 0;
  if (v->head) {
    v->head->addEvent(
        v->head->master->eventPool().allocate(time, UET_NOTE_ON, channelOfKey[key], key, vel),
        true);
  }
  return v;
}

void VoiceList::EndVoice(Voice* v, uint32_t time, uint32_t releaseAt) {
  v->NoteOff(time);
  MarkReleased(v, releaseAt);
  NoteOff(releaseAt, v->key, 0);
}

void VoiceList::MarkReleased(Voice* v, uint32_t time) {
  v->sustained = false;
  v->state = 2;
  v->releaseTime = Voice::stamp(time);
  v->releaseStamped = true;
  if (VoiceParameterSetter* s = voiceSetter()) {
    s->setVoiceActive(time, v->index, 0.0f);
    s->setVoiceGate(time, v->index, 0.0f);
  }
}

Voice* VoiceList::FindVoice(uint32_t time, int32_t key, int32_t mode) {
  const int32_t allocation = mode & 0xFF;
  if (allocation >= VA_MONO) return voices.front();
  const int32_t count = GetVoiceCount();
  // Advancing one voice per note spreads notes over the voices. If that voice is busy, the loop
  // below takes the free voice with the highest index.
  roundRobin = (roundRobin + 1) % count;
  Voice* candidate = voices[roundRobin]->isFree() ? voices[roundRobin] : nullptr;
  const auto now = static_cast<int32_t>(time);
  int32_t counted = 0;
  Voice* oldest = nullptr;
  Voice* earliestReleased = nullptr;
  for (int32_t i = count - 1; i >= 0; --i) {
    Voice* v = voices[i];
    if (v->isFree()) {
      if (!candidate) candidate = v;
      continue;
    }
    if (v->state == 2) continue;
    if (v->key == key) {
      if (allocation == VA_SOFT_STEAL) {
        candidate = v;  // restarted
        continue;
      }
      if (allocation == VA_HARD_STEAL) {
        // A voice started at time 100 and stolen at 100 gets its active and gate changes at 101,
        // so they do not share a time stamp with those of its start.
        EndVoice(v, time, v->startTime == now ? time + 1 : time);
        continue;
      }
      if (allocation == VA_OVERLAP && v->releaseTime == Voice::kHeld) {
        if (VoiceParameterSetter* s = voiceSetter()) s->setVoiceGate(time, v->index, 0.0f);
        v->NoteOff(time);
      }
    }
    ++counted;
    // Voices started at this very time are passed over, so the notes of one chord do not steal
    // from each other as oldest.
    if (time_diff(now, v->startTime) > 0 &&
        (!oldest || time_diff(oldest->startTime, v->startTime) > 0)) {
      oldest = v;
    }
    if (v->releaseTime != Voice::kHeld &&
        (!earliestReleased || time_diff(earliestReleased->releaseTime, v->releaseTime) > 0)) {
      earliestReleased = v;
    }
  }
  // Voices in state 2 and a voice being restarted are not counted. With polyphony 8, seven counted
  // voices leave room for the note; at eight, one has to end.
  if (static_cast<int16_t>(counted) < static_cast<int16_t>(polyphony)) return candidate;
  // With a reserve, having no free voice means the spare ones are in use too, so the note waits
  // instead of ending another voice.
  if (!candidate && reserve != 0) return nullptr;
  Voice* victim = earliestReleased ? earliestReleased : oldest;
  if (!victim) return nullptr;
  // The victim is told to end, but the note goes to candidate. When that is null, NoteOn() keeps
  // the key waiting until a voice is suspended.
  EndVoice(victim, time, time);
  return candidate;
}

void VoiceList::KeyUp(uint32_t time, int32_t key, float releaseVelocity, bool mono,
                      int32_t priority) {
  if (!validKey(key)) return;
  held[key] = false;
  if (mono && priority != MP_OFF) {
    int32_t back = KeyToReturnTo(key, priority);
    // Under last-key priority, lifting a key that is not the newest returns to nothing, because
    // the newest one is still sounding.
    if (priority == MP_LAST && keyStackTop >= 0 && keyStack[keyStackTop] == key) {
      back = PopToHeldKey();
    }
    if (back >= 0) {
      NoteOn(time, back, velocity[back], voice_mode_word(VA_MONO, priority), -1);
      return;
    }
  }
  if (holdPedal) {
    SustainVoice(key);
    return;
  }
  float v = releaseVelocity * 127.0f;
  v = v < 0.0f ? 0.0f : (v > 127.0f ? 127.0f : v);
  ReleaseKey(time, key, static_cast<int32_t>(v));
}

void VoiceList::ReleaseVoice(Voice* v, uint32_t time) { v->NoteOff(time); }

int32_t VoiceList::ReleaseKey(uint32_t time, int32_t key, int32_t) {
  if (key & 0x8000) {
    // Every voice; notes still waiting for a voice are forgotten too.
    for (Voice* v : voices) {
      v->sustained = false;
      v->releaseTime = Voice::stamp(time);
      v->releaseStamped = true;
      if (v->head) {
        v->head->addEvent(
            v->head->master->eventPool().allocate(time, UET_NOTE_OFF, 0, key & 0xFFFF, 0), true);
      }
    }
    std::memset(waiting, 0, sizeof(waiting));
    return 0;
  }
  if (!validKey(key)) return -1;
  waiting[key] = 0;
  Voice* chosen = nullptr;
  // Prefers a voice whose key is still down. When there is none, the second pass takes a
  // pedal-held voice, or else the one released most recently: with releases at 90 and 95 and the
  // time at 100, the distances -10 and -5 select 95.
  for (int32_t i = GetVoiceCount() - 1; i >= 0; --i) {
    Voice* v = voices[i];
    if (v->state != 1 || v->key != key) continue;
    if (v->releaseTime == Voice::kHeld && !v->sustained) {
      chosen = v;
      break;
    }
  }
  if (!chosen) {
    const auto now = static_cast<int32_t>(time);
    for (int32_t i = GetVoiceCount() - 1; i >= 0; --i) {
      Voice* v = voices[i];
      if (v->state != 1 || v->key != key) continue;
      if (!chosen || v->releaseTime == Voice::kHeld ||
          (chosen->releaseTime != Voice::kHeld &&
           time_diff(v->releaseTime, now) > time_diff(chosen->releaseTime, now))) {
        chosen = v;
      }
    }
  }
  if (!chosen) return -1;
  ReleaseVoice(chosen, time);
  return chosen->index;
}

// Chooses in the same order as ReleaseKey() but does not test state, so it can also return a voice
// that has already ended and last played this key.
int32_t VoiceList::FindVoiceOfKey(int32_t key) const {
  const int32_t count = GetVoiceCount();
  for (int32_t i = count - 1; i >= 0; --i) {
    const Voice* v = voices[i];
    if (v->key == key && v->releaseTime == Voice::kHeld && !v->sustained) return i;
  }
  const TwAudioMaster* m = voices.front()->master;
  const auto now = static_cast<int32_t>(m ? m->pieceEnd : 0);
  int32_t best = -1;
  for (int32_t i = count - 1; i >= 0; --i) {
    const Voice* v = voices[i];
    if (v->key != key) continue;
    if (best < 0 || v->releaseTime == Voice::kHeld ||
        (voices[best]->releaseTime != Voice::kHeld &&
         time_diff(v->releaseTime, now) > time_diff(voices[best]->releaseTime, now))) {
      best = i;
    }
  }
  return best;
}

void VoiceList::NoteOff(uint32_t time, int32_t key, int32_t mode) {
  if (!validKey(key)) return;
  waiting[key] = 0;
  // With no last key, the next VA_MONO note starts a new phrase.
  if (lastKey == key) lastKey = -1;
  held[key] = false;
  const int32_t allocation = mode & 0xFF;
  const int32_t priority = (mode >> 8) & 0xFF;
  if (allocation >= VA_MONO) {
    int32_t back = KeyToReturnTo(key, priority);
    if (keyStackTop >= 0 && keyStack[keyStackTop] == key) {
      const int32_t k = PopToHeldKey();
      // The stack is cleaned up under any priority, but its answer counts only for MP_LAST.
      if (priority == MP_LAST) back = k;
    }
    if (back >= 0) {
      held[back] = true;
      PushKey(back);
      lastKey = back;
      Voice* v = voices.front();
      v->Start(time, back);
      TellStarted(v, time, false, allocation != VA_MONO);
      if (VoiceParameterSetter* s = voiceSetter()) {
        s->setVoiceActive(time, v->index, 1.0f);
        s->setVoiceId(time, v->index, back);
      }
    }
  }
  // After a return to another key, voice 0 already carries that key, so this search does not
  // release it.
  const int32_t i = FindVoiceOfKey(key);
  if (i >= 0) {
    voices[i]->sustained = false;
    voices[i]->releaseTime = Voice::stamp(time);
    voices[i]->releaseStamped = true;
  }
}

void VoiceList::NoteOffAutomation(uint32_t time, int32_t key) {
  for (int32_t i = GetVoiceCount() - 1; i >= 0; --i) {
    Voice* v = voices[i];
    if (v->state != 1 || v->key != key) continue;
    MarkReleased(v, time);
  }
  NoteOff(time, key, 0);
}

void VoiceList::SetHoldPedal(uint32_t time, bool down) {
  if (down) {
    holdPedal = true;
    return;
  }
  if (!holdPedal) return;
  holdPedal = false;
  // Voices whose keys are still down were not marked sustained and play on.
  for (Voice* v : voices) {
    if (v->sustained) v->NoteOff(time);
  }
}

void VoiceList::SustainVoice(int32_t key) {
  const int32_t i = FindVoiceOfKey(key);
  if (i >= 0) voices[i]->sustained = true;
}

void VoiceList::Aftertouch(uint32_t time, int32_t key, int32_t pressure) {
  const int32_t i = FindVoiceOfKey(key);
  if (i < 0) return;
  ug_base* h = voices[i]->head;
  if (h) h->addEvent(h->master->eventPool().allocate(time, UET_AFTERTOUCH, pressure, key), true);
}

void VoiceList::ProgramChange(ug_container* container, int32_t program) {
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
    Voice* v = *it;
    if (!v->isOpen) continue;
    for (ug_base* m : v->modules) {
      if (m->parent == container) m->programChange(m->master->pieceEnd, program);
    }
  }
}

void VoiceList::ReplayHeldKeys(uint32_t time) {
  for (int32_t k = 0; k < 128; ++k) {
    const uint8_t vel = waiting[k];
    if (!vel) continue;
    waiting[k] = 0;
    if (!NoteOn(time, k, vel, VA_HARD_STEAL, -1)) {
      // When this key gets no voice, the higher ones keep waiting as well, until the next replay.
      waiting[k] = vel;
      return;
    }
  }
}

void VoiceList::QueueReplayHeldKeys() {
  bool any = false;
  for (uint8_t w : waiting) any = any || w != 0;
  if (!any) return;
  TwAudioMaster* master = Master();
  if (!master) return;
  ug_base* target = voices.front()->head;
  if (!target || !(target->flags & UG_FLAG_AUTOMATION_SOURCE)) {
    ug_container* c = ownerContainer();
    target = c ? c->getPatchParameterSetter() : nullptr;
  }
  if (!target) return;
  // Replay goes through an event at the end of the piece, because this runs inside Suspend(),
  // where starting notes could resume modules at once.
  target->addEvent(master->eventPool().allocate(master->pieceEnd, UET_REPLAY_HELD_KEYS), true);
}

void VoiceList::SendToVoice(uint32_t time, ug_base* module, int32_t pinIndex, int32_t key,
                            int32_t size, const void* bytes) {
  const int32_t i = FindVoiceOfKey(key);
  if (i < 0 || !module) return;
  // Starts at the prototype and follows its clones to the one whose voiceId OpenVoices() set to
  // the sounding voice's index.
  for (ug_base* m = module->getCloneOriginal(); m; m = m->nextClone) {
    if (m->voiceId == voices[i]->index) {
      m->queuePinEvent(time, pinIndex, DT_FLOAT, bytes, size);
      return;
    }
  }
}

void VoiceList::ClearNoteOfVoice(ug_base* head) {
  for (int32_t i = GetVoiceCount() - 1; i >= 0; --i) {
    if (voices[i]->head == head) {
      voices[i]->key = 0;
      return;
    }
  }
}

// Sounding voices and keyStack[] stay as they are; PopToHeldKey() then finds no key to return to.
void VoiceList::ClearHeldKeys() { std::memset(held, 0, sizeof(held)); }
