#include "engine/voice_list.h"

#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

Voice::~Voice() {
  for (auto it = modules.rbegin(); it != modules.rend(); ++it) delete *it;
}

void Voice::AddModule(ug_base* module) {
  modules.push_back(module);
  if (!(module->flags & UG_FLAG_POLYPHONIC_SOURCE)) return;
  if (!head) {
    head = module;
    return;
  }
  if (module->master) {
    module->message(
        u"You have several 'MIDI to CV', 'Soundfont Player', or 'Drum Trigger' modules "
        u"together. Put each in it's own container.");
    module->master->setAttentionFlags();
  }
}

void Voice::CollectModules(std::vector<ug_base*>& out) const {
  for (ug_base* m : modules) {
    if (auto* c = dynamic_cast<ug_container*>(m)) c->CollectModules(out);
    out.push_back(m);
  }
}

void Voice::Suspend(uint32_t time) {
  if (!isReleased() || state == 0) return;
  for (ug_base* m : modules) {
    if (m->flags & UG_FLAG_POLYPHONIC) m->suspend();
  }
  state = 0;
  releaseTime = 0;
}

ug_base* CUGLookupList::Lookup(ug_base* module) const {
  for (const auto& [original, clone] : pairs_) {
    if (original == module) return clone;
  }
  return (module->flags & UG_FLAG_POLYPHONIC) ? nullptr : module;
}

VoiceList::VoiceList() { voices.push_back(new Voice(0)); }

VoiceList::~VoiceList() {
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) delete *it;
}

void VoiceList::CollectModules(std::vector<ug_base*>& out) const {
  for (const Voice* v : voices) v->CollectModules(out);
}

void VoiceList::PrepareChildContainers() {
  for (Voice* v : voices) {
    for (ug_base* m : v->modules) {
      if (auto* c = dynamic_cast<ug_container*>(m)) c->prepareStructure();
    }
  }
}

void VoiceList::SetupPolyphony() {
  // Polyphony marks, voice mutes and voice monitors come with voice allocation.
}

void VoiceList::BuildVoices() {
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
    Voice* v = *it;
    std::vector<ug_base*> sorted;
    sorted.reserve(v->modules.size());
    for (ug_base* m : v->modules) {
      auto pos = sorted.begin();
      while (pos != sorted.end() && (*pos)->sortOrder < m->sortOrder) ++pos;
      sorted.insert(pos, m);
    }
    v->modules = std::move(sorted);
    for (ug_base* m : v->modules) {
      if (auto* c = dynamic_cast<ug_container*>(m)) c->BuildVoices();
    }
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
      m->voiceId = v->index;
      m->open();
    }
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

void VoiceList::ProgramChange(ug_container* container, int32_t program) {
  for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
    Voice* v = *it;
    if (!v->isOpen) continue;
    for (ug_base* m : v->modules) {
      if (m->parent == container) m->programChange(m->master->pieceEnd, program);
    }
  }
}
