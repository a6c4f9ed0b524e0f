/*
 * Walks and rewires the graph of modules through their plugs and links to prepare it for several
 * voices. The marking passes recurse along links and across module halves, keeping their progress
 * in the modules' flags and voice ids, which also ends them on feedback loops. The downstream
 * polyphony pass has to run before the upstream one, which enters only modules the first has
 * marked. Cloning and voice mute insertion then work on plugs and links directly, and the
 * aggregator flag set at a merge point stops later downstream marks and voice ids there.
 */
#include "engine/module_graph.h"

#include <vector>

#include "engine/module_factory.h"
#include "engine/module_roles.h"
#include "engine/tw_audio_master.h"
#include "engine/tw_exception.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "engine/voice_list.h"

namespace {

// The plugs of "TW Voice Mute" (a type of a module library) that the engine connects.
enum VoiceMutePlug : int32_t { kVoiceMuteIn = 0, kVoiceMuteOut = 2, kVoiceMuteMute = 3 };

// The other half of a module pair where marks continue (ModuleHalves).
ug_base* downstream_half(ug_base* m) {
  // The cast gives null for a module without this role, so callers simply find no other half to
  // continue into.
  auto* halves = dynamic_cast<ModuleHalves*>(m);
  return halves ? halves->downstreamHalf() : nullptr;
}
ug_base* upstream_half(ug_base* m) {
  auto* halves = dynamic_cast<ModuleHalves*>(m);
  return halves ? halves->upstreamHalf() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------- polyphony

void ModuleGraph::propagatePolyphonicDown(ug_base* m) {
  // The mark is set before the recursion, so a feedback loop ends when it comes back to a marked
  // module. An aggregator is not marked itself, though its input has already been flagged as
  // polyphony-fed by the caller.
  if (m->flags & (UG_FLAG_POLY_DOWNSTREAM | UG_FLAG_POLYPHONIC_AGGREGATOR)) return;
  m->flags |= UG_FLAG_POLY_DOWNSTREAM;
  for (UPlug* p : m->plugs) {
    if (p->direction != DR_OUT || p->datatype == DT_MIDI) continue;
    for (plug_link* l : p->links) {
      l->to->flags |= UPF_POLY_FED;
      propagatePolyphonicDown(l->to->owner);
    }
  }
  if (ug_base* half = downstream_half(m)) propagatePolyphonicDown(half);
}

void ModuleGraph::propagatePolyphonicUp(ug_base* m) {
  // Both conditions matter: a module outside the downstream marks is not entered, and one already
  // marked upstream ends a loop. Unlike the downstream pass, this one also follows MIDI links.
  if (!(m->flags & UG_FLAG_POLY_DOWNSTREAM) || (m->flags & UG_FLAG_POLY_UPSTREAM)) return;
  m->flags |= UG_FLAG_POLY_UPSTREAM;
  for (UPlug* p : m->plugs) {
    if (p->direction != DR_IN) continue;
    for (plug_link* l : p->links) propagatePolyphonicUp(l->from->owner);
  }
  if (ug_base* half = upstream_half(m)) propagatePolyphonicUp(half);
}

void ModuleGraph::setVoiceIdDown(ug_base* m, int32_t voice) {
  if (m->voiceId == 0 || m->voiceId == voice || (m->flags & UG_FLAG_POLYPHONIC_AGGREGATOR)) return;
  // An id changes at most twice, from -1 to a voice and then to 0, so the recursion ends even on
  // loops. A module reached by voice 1 and later by voice 2 goes -1, 1, 0, and the second walk
  // carries on with voice 2 to turn the modules after it shared as well.
  m->voiceId = m->voiceId == -1 ? voice : 0;
  for (UPlug* p : m->plugs) {
    if (p->direction != DR_OUT) continue;
    for (plug_link* l : p->links) {
      ug_base* to = l->to->owner;
      if (to->parent == m->parent) setVoiceIdDown(to, voice);
    }
  }
  if (ug_base* half = downstream_half(m)) setVoiceIdDown(half, voice);
}

void ModuleGraph::setVoiceIdUp(ug_base* m, int32_t voice) {
  if (m->voiceId == 0 || m->voiceId == voice || (m->flags & UG_FLAG_POLYPHONIC_AGGREGATOR)) return;
  m->voiceId = m->voiceId == -1 ? voice : 0;
  for (UPlug* p : m->plugs) {
    if (p->direction != DR_IN) continue;
    for (plug_link* l : p->links) {
      if (l->from->datatype != DT_MIDI) setVoiceIdUp(l->from->owner, voice);
    }
  }
  if (ug_base* half = upstream_half(m)) setVoiceIdUp(half, voice);
}

// Sets the id without walking on, and can take a module out of the shared state 0, which the two
// walks above never leave.
void ModuleGraph::setVoiceId(ug_base* m, int32_t voice) { m->voiceId = voice; }

void ModuleGraph::addClone(ug_base* original, ug_base* c) {
  ug_base* last = original;
  while (last->nextClone) last = last->nextClone;
  last->nextClone = c;
  c->cloneOriginal = original;
  c->docObject = original->docObject;
  c->handle = original->handle;
  c->sortOrder = original->sortOrder;
  c->parent = original->parent;
  c->patchContainer = original->patchContainer;
  c->master = original->master;
  c->createPlugsFromPinList();
  // The pin list may give fewer plugs than the original has by now: with 3 from the list and 5 on
  // the original, plugs 3 and 4 are copied, so indices match in both modules. Buffers are set up
  // only once all plugs exist.
  for (size_t i = c->plugs.size(); i < original->plugs.size(); ++i) {
    c->addPlug(new UPlug(c, *original->plugs[i]));
  }
  c->setupPlugBuffers();
  // Assigned last and as a whole, so it replaces any flag the copy gained during the steps above.
  c->flags = original->flags & ~(UG_FLAG_OPEN | UG_FLAG_SUSPENDED);
}

void ModuleGraph::cloneConnections(ug_base* copy, ug_base* original, CUGLookupList& lookup) {
  for (UPlug* op : original->plugs) {
    const std::vector<plug_link*> links = op->links;
    for (plug_link* l : links) {
      if (l->to == op && l->from->owner != original) {
        // A polyphonic source is skipped here because its link is made from the output side, when
        // the source's own copy is connected. A link from the module to itself is likewise left to
        // its output plug.
        if (!(l->from->owner->flags & UG_FLAG_POLYPHONIC)) {
          if (UPlug* mine = copy->getPlug(op->index)) connect_plugs(l->from, mine);
        }
      } else if (l->from == op) {
        ug_base* target = lookup.Lookup(l->to->owner);
        UPlug* mine = copy->getPlug(op->index);
        UPlug* theirs = target ? target->getPlug(l->to->index) : nullptr;
        if (mine && theirs) connect_plugs(mine, theirs);
      }
    }
  }
}

void ModuleGraph::insertVoiceMute(ug_base* m) {
  ug_container* parent = m->parent;
  // A voice mute is itself polyphonic and feeds a shared module, so without the test of its own
  // flag a pass over it would put another mute behind it.
  if (!(m->flags & UG_FLAG_POLYPHONIC) || (m->flags & UG_FLAG_VOICE_MUTE) || !parent) return;
  for (UPlug* p : m->plugs) {
    if (p->direction != DR_OUT || p->datatype != DT_VOLTS) continue;
    // The loop runs over a copy of the list because plug_link_remove() takes links out of the
    // plug's own. The target input is also kept in a variable, so the link is not needed after its
    // removal.
    const std::vector<plug_link*> links = p->links;
    for (plug_link* l : links) {
      ug_base* downstream = l->to->owner;
      if (downstream->flags & UG_FLAG_POLYPHONIC) continue;
      UPlug* input = l->to;
      UPlug* out = p;
      if (!(downstream->flags & UG_FLAG_VOICE_MONITOR_IGNORE)) {
        ug_base* mute = create_audio_module(u"TW Voice Mute");
        if (!mute) throw TwException(TW_EXCEPTION_NO_VOICE_MUTE, m, downstream);
        mute->master = m->master;
        mute->patchContainer = m->patchContainer;
        m->master->registerAnonymous(mute);
        mute->flags |= UG_FLAG_POLYPHONIC | UG_FLAG_VOICE_MUTE;
        parent->addModule(mute);
        mute->createPlugsFromPinList();
        mute->setupPlugBuffers();
        // Tested before the direct link is removed, so that link is still in place when this
        // throws.
        if (!mute->getPlug(kVoiceMuteIn) || !mute->getPlug(kVoiceMuteOut)) {
          throw TwException(TW_EXCEPTION_NO_VOICE_MUTE, m, downstream);
        }
        Voice* first = parent->GetVoice(0);
        if (first && first->head && (first->head->flags & UG_FLAG_MUTE_VOICES) &&
            mute->getPlug(kVoiceMuteMute)) {
          mute->getPlug(kVoiceMuteMute)->setDefaultValue(u"1");
        }
        plug_link_remove(l);
        connect_plugs(out, mute->getPlug(kVoiceMuteIn));
        out = mute->getPlug(kVoiceMuteOut);
      } else {
        plug_link_remove(l);
      }
      if (input->flags & UPF_MULTI_INPUT) {
        input->redirect = nullptr;
        connect_plugs(out, input);
        // Voices merge at this input, so the module becomes the aggregator itself; an input that
        // takes a single link gets an adder in front, which carries the flag instead.
        downstream->flags |= UG_FLAG_POLYPHONIC_AGGREGATOR;
      } else {
        ug_base* adder = parent->createAdder(DT_VOLTS);
        connect_plugs(out, adder->getPlug(AudioJoin::kInPlug));
        connect_plugs(adder->getPlug(AudioJoin::kOutPlug), input);
        input->redirect = adder->getPlug(AudioJoin::kInPlug);
        adder->flags |= UG_FLAG_POLYPHONIC_AGGREGATOR;
        if (downstream->flags & UG_FLAG_VOICE_MONITOR_IGNORE) {
          adder->flags |= UG_FLAG_VOICE_MONITOR_IGNORE;
        }
      }
    }
  }
}

ug_base* ModuleGraph::firstOutputTarget(const ug_base* m) {
  // Searches from the last plug backwards: with outputs 1 and 3 connected, the answer is the
  // module at the first link of plug 3.
  for (auto it = m->plugs.rbegin(); it != m->plugs.rend(); ++it) {
    const UPlug* p = *it;
    if (p->direction == DR_OUT && !p->links.empty()) return p->links.front()->to->owner;
  }
  return nullptr;
}
