/*
 * Builds, copies, opens and orders the modules a container holds in its voices. Modules join the
 * first voice through addModule() and its helpers; clone() copies that voice, and
 * cloneConnections() then wires the copies by means of the pairs clone() recorded.
 * prepareStructure() bypasses connected proxy plugs, and sortModules() numbers modules from the
 * sinks upstream, so that a source gets a higher order than the modules it feeds. At run time the
 * container passes parameter messages to its patch manager and program changes to its patch
 * container.
 */
#include "engine/ug_container.h"

#include <algorithm>
#include <deque>

#include "engine/dsp_patch_manager.h"
#include "engine/message_stream.h"
#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"
#include "engine/tw_exception.h"

ug_base* create_ug_container() { return new ug_container; }

ug_container::ug_container() { setProcess<&ug_base::processSleep>(); }

ug_container::~ug_container() {
  // The patch manager's parameters go before the modules their pins point at.
  delete patchManager;
  // Members are destroyed after this body, so a reader of the pointer during that time finds null
  // instead of a freed object.
  patchManager = nullptr;
}

ug_base* ug_container::create() { return create_ug_container(); }

ug_base* ug_container::clone() {
  auto* c = static_cast<ug_container*>(ug_base::clone());
  c->polyphony = polyphony;
  c->reserve = reserve;
  // The whole first voice is per voice now: the originals and their clones alike.
  for (ug_base* m : std::vector<ug_base*>(voices.front()->modules)) {
    m->flags |= UG_FLAG_POLYPHONIC;
    ug_base* mc = m->clone();
    c->addModuleToVoice(c->voices.front(), mc);
    c->firstVoiceClones_.Add(m, mc);
    // A nested container has already cloned its own contents by now. Its pairs are copied up so
    // that a link crossing container borders can be resolved from the outer table too.
    if (auto* inner = dynamic_cast<ug_container*>(mc)) {
      for (const auto& pair : inner->firstVoiceClones_.pairs()) {
        c->firstVoiceClones_.Add(pair.first, pair.second);
      }
    }
  }
  return c;
}

void ug_container::cloneConnections(ug_base* original, CUGLookupList& lookup) {
  ug_base::cloneConnections(original, lookup);
  // Works on a copy, so the caller's table does not gain the pairs of this one container copy.
  CUGLookupList all = lookup;
  for (const auto& pair : firstVoiceClones_.pairs()) all.Add(pair.first, pair.second);
  for (const auto& [m, mc] : firstVoiceClones_.pairs()) {
    // Pairs copied up from a nested container are used for lookup only: that container's own
    // cloneConnections() connects them, and doing it here as well would connect them twice.
    if (mc->parent == this) mc->cloneConnections(m, all);
  }
}

VoiceParameterSetter* ug_container::voiceSetter() {
  return dynamic_cast<VoiceParameterSetter*>(parameterSetter);
}

void ug_container::onMessage(int32_t id, my_input_stream& stream) {
  ug_base::onMessage(id, stream);
  if (id == msg_id::setp || id == msg_id::mono) {
    if (patchManager) patchManager->onContainerMessage(id, stream);
    return;
  }
  if (id == msg_id::setc) {
    const int32_t channel = stream.readInt();
    // A truncated message or a channel outside -1 to 15 is dropped before either module sees it.
    if (stream.overrun() || channel < -1 || channel > 15) return;
    for (ug_base* m : {patchAutomator, automatorOutput}) {
      // Either pointer may be null; dynamic_cast then gives null and the entry is skipped.
      if (auto* f = dynamic_cast<MidiChannelFollower*>(m)) f->setMidiChannel(channel);
    }
  }
}

void ug_container::handleEvent(TonweaverEvent* event) {
  if (event->eventType == UET_PROG_CHANGE) {
    ProgramChange(patchContainer, event->parm1);
    return;
  }
  ug_base::handleEvent(event);
}

void ug_container::open() {
  master->activate(this);
  if (patchAutomator) {
    // The patch container's manager is preferred, then this container's own or inherited one; with
    // none, the channel stays -1. The channel is set before OpenVoices(), so the voices open with
    // it in place.
    dsp_patch_manager* pm = patchContainer ? patchContainer->getPatchManager() : getPatchManager();
    const int32_t channel = pm ? pm->getMidiChannel() : -1;
    for (ug_base* m : {patchAutomator, automatorOutput}) {
      if (auto* f = dynamic_cast<MidiChannelFollower*>(m)) f->setMidiChannel(channel);
    }
  }
  flags |= UG_FLAG_OPEN;
  OpenVoices(master);
  // Runs after the voices are open, so the first parameter update finds opened modules.
  if (patchManager) patchManager->initialUpdate();
}

void ug_container::close() {
  CloseVoices();
  ug_base::close();
}

dsp_patch_manager* ug_container::getPatchManager() {
  return patchManager ? patchManager : ug_base::getPatchManager();
}

void ug_container::addModule(ug_base* module) { addModuleToVoice(voices.front(), module); }

void ug_container::addModuleToVoice(Voice* voice, ug_base* module) {
  module->parent = this;
  // Only fills gaps: a patch container or master chosen by the caller beforehand is kept.
  if (!module->patchContainer) module->patchContainer = patchContainer;
  if (!module->master) module->master = master;
  voice->AddModule(module);
}

void ug_container::addHelperModule(ug_base* module) {
  module->master = master;
  module->patchContainer = patchContainer;
  addModule(module);
  if (master) master->registerAnonymous(module);
  module->createPlugsFromPinList();
  module->setupPlugBuffers();
}

// Needs master to be set, unlike addHelperModule(). The plugs are not made here; createAdder(),
// for one, makes them on the result.
ug_base* ug_container::createEngineModule(CStringView id) {
  ug_base* m = create_audio_module(id);
  if (!m) throw TwException(TW_EXCEPTION_MISSING_MODULE, this, nullptr);
  m->master = master;
  m->patchContainer = patchContainer;
  addModule(m);
  master->registerAnonymous(m);
  return m;
}

ug_base* ug_container::getIoMod() {
  for (ug_base* m : voices.front()->modules) {
    if (m->flags & UG_FLAG_IO_MOD) return m;
  }
  return createEngineModule(u"IO Mod");
}

ug_base* ug_container::getDefaultSource(const ug_base* module) {
  for (ug_base* m : voices.front()->modules) {
    // Skips the asking module, so an IO module is never given itself as its source; a second one
    // is created if need be.
    if ((m->flags & UG_FLAG_IO_MOD) && m != module) return m;
  }
  return createEngineModule(u"IO Mod");
}

ug_base* ug_container::createAdder(PlugDatatype datatype) {
  ug_base* adder = createEngineModule(datatype == DT_MIDI ? u"MIDI Adder2" : u"Float Adder2");
  adder->createPlugsFromPinList();
  adder->setupPlugBuffers();
  return adder;
}

void ug_container::prepareStructure() {
  PrepareChildContainers();
  SetupPolyphony();
  // Comes after the polyphony step, which therefore still sees the container's proxy plugs linked.
  for (auto it = plugs.rbegin(); it != plugs.rend(); ++it) {
    UPlug* p = *it;
    if (!p->proxy || !p->isConnected()) continue;
    if (p->direction == DR_OUT) {
      p->bypass();
    } else {
      p->proxy->bypass();
    }
  }
}

// ---------------------------------------------------------------------------- processing order

namespace {

constexpr int32_t kUnordered = -1;
constexpr int32_t kInProgress = -2;

// Longest path downstream: a sink gives 0, and a module feeding orders 4 and 8 gives 9. The
// in-progress mark ends the recursion on a loop, and `recorded` lets the caller clear the marks.
int32_t depth_of(ug_base* x, std::vector<ug_base*>& recorded) {
  if (x->sortOrder != kUnordered) return x->sortOrder;
  x->sortOrder = kInProgress;
  recorded.push_back(x);
  int32_t deepest = -1;
  for (auto it = x->plugList().rbegin(); it != x->plugList().rend(); ++it) {
    if ((*it)->direction != DR_OUT) continue;
    for (plug_link* l : (*it)->links) deepest = std::max(deepest, depth_of(l->to->owner, recorded));
  }
  return 1 + deepest;
}

// Orders one module from the modules it feeds; answers its order, or its mark when a module it
// feeds has no order yet.
int32_t compute_sort_order(ug_base* r, std::deque<ug_base*>& work) {
  if (r->sortOrder >= 0) return r->sortOrder;
  int32_t highest = -1;
  int32_t low = 99999;
  ug_base* culprit = nullptr;
  std::vector<ug_base*> upstream;
  for (auto it = r->plugList().rbegin(); it != r->plugList().rend(); ++it) {
    UPlug* p = *it;
    for (plug_link* l : p->links) {
      if (l->from->owner == l->to->owner) culprit = l->from->owner;
      if (p->direction == DR_OUT) {
        const int32_t d = l->to->owner->sortOrder;
        // Nothing upstream has been marked yet, so giving up here leaves no source stuck in
        // progress.
        if (d < 0) return r->sortOrder;
        highest = std::max(highest, d);
      } else {
        ug_base* u = l->from->owner;
        if (u->sortOrder == kUnordered) {
          upstream.push_back(u);
        } else if (u->sortOrder != kInProgress && u->sortOrder < low) {
          low = u->sortOrder;
          culprit = u;
        }
      }
    }
  }
  for (ug_base* u : upstream) {
    // A source linked twice is listed twice; the second look finds it marked and does not queue it
    // again.
    if (u->sortOrder == kUnordered) {
      u->sortOrder = kInProgress;
      work.push_back(u);
    }
  }
  r->sortOrder = highest + ((r->flags & UG_FLAG_AUTOMATION_SOURCE) ? 204 : 4);
  // A source already ordered below this module would run after it, which means a loop: for
  // example, r comes to 8 while its source holds 4.
  if (low < r->sortOrder) throw TwException(TW_EXCEPTION_FEEDBACK, culprit, r);
  return r->sortOrder;
}

}  // namespace

// In a plain chain A to B to C, the walk from A ends at C, which gets 0; B then gets 4 and A gets
// 8. Each pass orders at least one module and given orders are not withdrawn, so the loop ends.
void ug_container::sortModules() {
  std::vector<ug_base*> all;
  CollectModules(all);
  size_t front = 0;
  for (;;) {
    while (front < all.size() && all[front]->sortOrder >= 0) ++front;
    if (front == all.size()) break;

    // a. Walk downstream to a module none of whose receivers is unordered.
    std::vector<ug_base*> marked;
    ug_base* s = all[front];
    for (;;) {
      ug_base* next = nullptr;
      for (auto it = s->plugs.rbegin(); it != s->plugs.rend() && !next; ++it) {
        if ((*it)->direction != DR_OUT) continue;
        for (plug_link* l : (*it)->links) {
          if (l->to->owner->sortOrder == kUnordered) {
            next = l->to->owner;
            break;
          }
        }
      }
      if (!next) break;
      // The mark keeps the walk from circling in a feedback loop; it is cleared before the depth
      // is taken.
      s->sortOrder = kInProgress;
      marked.push_back(s);
      s = next;
    }
    for (ug_base* m : marked) m->sortOrder = kUnordered;

    // b. Its order is its depth.
    std::vector<ug_base*> recorded;
    const int32_t depth = depth_of(s, recorded);
    for (ug_base* m : recorded) m->sortOrder = kUnordered;
    s->sortOrder = depth + ((s->flags & UG_FLAG_AUTOMATION_SOURCE) ? 200 : 0);

    // c. Its sources must run before it.
    std::deque<ug_base*> work;
    for (auto it = s->plugs.rbegin(); it != s->plugs.rend(); ++it) {
      if ((*it)->direction != DR_IN) continue;
      for (plug_link* l : (*it)->links) {
        ug_base* u = l->from->owner;
        if (u == s) throw TwException(TW_EXCEPTION_FEEDBACK, s, s);
        if (u->sortOrder == kUnordered) {
          u->sortOrder = kInProgress;
          work.push_back(u);
        } else if (u->sortOrder != kInProgress && u->sortOrder < s->sortOrder) {
          throw TwException(TW_EXCEPTION_FEEDBACK, s, u);
        }
      }
    }

    // d. Order the sources found, upstream from there.
    while (!work.empty()) {
      ug_base* r = work.front();
      work.pop_front();
      // A module still waiting for a receiver goes back to unordered, so that a later pass, or
      // another receiver's turn, can pick it up again.
      if (compute_sort_order(r, work) == kInProgress) r->sortOrder = kUnordered;
    }
  }
}
