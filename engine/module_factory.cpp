#include "engine/module_factory.h"

#include "engine/ug_adder2.h"
#include "engine/ug_adder_midi.h"
#include "engine/ug_io_mod.h"

#include <vector>

namespace {

const EngineModuleEntry kEngineModules[] = {
    {u"Float Adder2", &create_ug_adder2},
    {u"MIDI Adder2", &create_ug_adder_midi},
    {u"IO Mod", &create_ug_io_mod},
};

const AudioFactoryLookup* g_lookup = nullptr;

std::vector<EngineModuleEntry>& registrations() {
  static std::vector<EngineModuleEntry> list;
  return list;
}

}  // namespace

const EngineModuleEntry* engine_module_table(size_t* count) {
  *count = sizeof(kEngineModules) / sizeof(kEngineModules[0]);
  return kEngineModules;
}

AudioModuleRegistration::AudioModuleRegistration(const char16_t* id, ug_factory factory) {
  registrations().push_back({id, factory});
}

const EngineModuleEntry* registered_audio_modules(size_t* count) {
  *count = registrations().size();
  return registrations().data();
}

void set_audio_factory_lookup(const AudioFactoryLookup* lookup) { g_lookup = lookup; }

ug_factory find_audio_factory(CStringView id) {
  if (g_lookup) return g_lookup->findAudioFactory(id);
  for (const auto& e : kEngineModules) {
    if (id == e.id) return e.factory;
  }
  for (const auto& e : registrations()) {
    if (id == e.id) return e.factory;
  }
  return nullptr;
}

ug_base* create_audio_module(CStringView id) {
  ug_factory f = find_audio_factory(id);
  return f ? f() : nullptr;
}
