#include "engine/module_factory.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "core/cug.h"
#include "core/dsp_bridge.h"
#include "core/module_registry.h"
#include "engine/ug_container.h"
#include "engine/uplug.h"

namespace {

const AudioFactoryLookup* g_lookup = nullptr;

// The registrations applied so far (the registry applies one when its id is first looked up),
// each with its place in enlisting order, and the factories of their classes. Written while the
// registry applies a registration, read by any thread that lists them or copies a module: under
// their own lock.
struct Applied {
  std::mutex lock;
  std::vector<std::pair<uint32_t, EngineModuleEntry>> entries;
  std::unordered_map<std::type_index, ug_factory> classFactories;
};

Applied& applied() {
  static Applied a;
  return a;
}

// The module registry describes a type's pins by the list its audio object gives: one object
// is made (no engine present) and listed, then deleted, when the type's pins are first asked for.
void list_pins(ug_factory factory, InterfaceObjectArray& pins) {
  std::unique_ptr<ug_base> probe(factory());
  if (probe) probe->listPins(pins);
}

// What document modules ask of their twins.
class EngineDspBridge final : public DspBridge {
 public:
  UPlug* getPlug(ug_base* twin, int32_t index) override { return twin->getPlug(index); }
  void setPlugDefault(UPlug* plug, const CString& text) override { plug->setDefaultValue(text); }
  void setDocument(ug_base* twin, CUG* document) override { twin->setDocument(document); }
  void queueUiNotify(ug_base* twin, int32_t code, int32_t value) override {
    for (ug_base* m = twin; m; m = m->getNextClone()) m->queueUiNotify(code, value);
  }
};

// The bridge is installed when the library loads; the audio container joins the registry with the
// other registrations (the engine's own module types register themselves from engine/modules/).
const bool g_bridgeInstalled = [] {
  static EngineDspBridge bridge;
  set_dsp_bridge(&bridge);
  return true;
}();

constinit const RegistryHook g_container([](ModuleRegistry& registry) {
  registry.attach_audio_class(u"Container", &create_ug_container, &list_pins);
});
TW_ENLIST_REGISTRATION(g_container);

}  // namespace

void AudioModuleRegistration::apply(ModuleRegistry& registry, const PendingRegistration& self,
                                    uint32_t order) {
  const auto& r = static_cast<const AudioModuleRegistration&>(self);
  const char16_t* id = r.registered_id();
  {
    Applied& a = applied();
    const std::lock_guard hold(a.lock);
    a.entries.push_back({order, {id, r.factory_, r.catalogued_, r.data_}});
    if (r.type_) a.classFactories.emplace(*r.type_, r.factory_);
  }
  if (r.catalogued_) {
    registry.register_audio_class(id, r.factory_, &list_pins, r.data_);
  } else {
    registry.attach_audio_class(id, r.factory_, &list_pins);
  }
}

namespace {

ug_factory applied_class_factory(const std::type_info& type) {
  Applied& a = applied();
  const std::lock_guard hold(a.lock);
  const auto it = a.classFactories.find(type);
  return it == a.classFactories.end() ? nullptr : it->second;
}

}  // namespace

ug_factory registered_class_factory(const std::type_info& type) {
  // A class's registration is usually applied by then (its object was made by id).
  if (ug_factory f = applied_class_factory(type)) return f;
  ModuleRegistry::instance().apply_all();
  return applied_class_factory(type);
}

const EngineModuleEntry* registered_audio_modules(size_t* count) {
  ModuleRegistry::instance().apply_all();
  Applied& a = applied();
  const std::lock_guard hold(a.lock);
  std::sort(a.entries.begin(), a.entries.end(),
            [](const auto& x, const auto& y) { return x.first < y.first; });
  static std::vector<EngineModuleEntry> list;
  list.clear();
  for (const auto& e : a.entries) list.push_back(e.second);
  *count = list.size();
  return list.data();
}

void set_audio_factory_lookup(const AudioFactoryLookup* lookup) { g_lookup = lookup; }

const AudioFactoryLookup* audio_factory_lookup() { return g_lookup; }

ug_factory find_audio_factory(CStringView id) {
  if (g_lookup) return g_lookup->findAudioFactory(id);
  const Module_Info* type = ModuleRegistry::instance().find(id);
  return type ? type->GetDspFactory() : nullptr;
}

ug_base* create_audio_module(CStringView id) {
  ug_factory f = find_audio_factory(id);
  return f ? f() : nullptr;
}
