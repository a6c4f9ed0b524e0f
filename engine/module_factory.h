#pragma once
// The one lookup the engine uses to create modules by registered id ("Float Adder2",
// "MIDI Adder2", "IO Mod", and more as later layers add them). Every audio class, the engine's
// own table included, joins the module registry (core/module_registry.h) at start-up with the
// pins its object lists; lookups go through the registry unless a test installs a lookup of its
// own. Set up before any thread runs; read on the building thread.

#include <cstddef>
#include <typeinfo>

#include "core/module_flags.h"
#include "core/module_registry.h"
#include "platform/text.h"

class ug_base;

using ug_factory = ug_base* (*)();  // the registry's dsp_factory

struct EngineModuleEntry {
  const char16_t* id;
  ug_factory factory;
  bool catalogued;           // registered with its catalogue data
  ModuleCatalogueData data;  // that data as given (its form: the form it registered as)
};

class AudioFactoryLookup {
 public:
  virtual ~AudioFactoryLookup() = default;
  // The audio factory registered under the id, or null.
  virtual ug_factory findAudioFactory(CStringView id) const = 0;
};

// Audio module types (the engine's own in engine/modules/ and the module folders) register their
// factory under their unique id, from their own source file. A
// built-in type gives its catalogue data with it (core/module_flags.h):
//   TW_REGISTER_AUDIO_MODULE(u"VCA", ug_vca,
//                            {.nameId = 413, .groupId = 303, .flags = kModuleFlagStructureView})
// and becomes a new type of the module registry; without the data, the registration completes
// the catalogue row of that id (or adds a type for an id the catalogue does not know). The
// registration is a constant object enlisted at link time (PendingRegistration,
// core/module_registry.h), so loading the library runs no code for it: it takes effect when its
// id is first looked up in the registry (or every type is listed). The first time the type's
// pins are asked for, one object of the class is made (no engine present; the class must be
// constructible so) and its pins listed.
//
// The macro's registration also gives the class its create(): ug_base::create() makes a new
// object of the object's own class by the factory registered for it, so a module class writes
// create() only when a copy needs more than a new object.
class AudioModuleRegistration final : public PendingRegistration {
 public:
  constexpr AudioModuleRegistration(const char16_t* id, ug_factory factory)
      : PendingRegistration(&apply, id), factory_(factory) {}
  constexpr AudioModuleRegistration(const char16_t* id, ug_factory factory,
                                    const ModuleCatalogueData& data)
      : PendingRegistration(&apply, id), factory_(factory), data_(data), catalogued_(true) {}
  // The macro's: also the factory of the class for ug_base::create().
  constexpr AudioModuleRegistration(const std::type_info& type, const char16_t* id,
                                    ug_factory factory)
      : PendingRegistration(&apply, id), type_(&type), factory_(factory) {}
  constexpr AudioModuleRegistration(const std::type_info& type, const char16_t* id,
                                    ug_factory factory, const ModuleCatalogueData& data)
      : PendingRegistration(&apply, id),
        type_(&type),
        factory_(factory),
        data_(data),
        catalogued_(true) {}

 private:
  static void apply(ModuleRegistry& registry, const PendingRegistration& self, uint32_t order);
  const std::type_info* type_ = nullptr;
  ug_factory factory_;
  ModuleCatalogueData data_;
  bool catalogued_ = false;
};
// The factory registered for a module class by TW_REGISTER_AUDIO_MODULE, or null.
ug_factory registered_class_factory(const std::type_info& type);
// Every registration, in registration order (applies those the registry has not yet applied).
// The list stays valid until the next call.
const EngineModuleEntry* registered_audio_modules(size_t* count);

#define TW_REGISTER_AUDIO_MODULE(id, Class, ...)                                               \
  static constinit const AudioModuleRegistration TW_REGISTRATION_CAT(tw_audio_reg_, __LINE__)( \
      typeid(Class), id,                                                                       \
      []() -> ug_base* { return new Class; } __VA_OPT__(, ModuleCatalogueData __VA_ARGS__));   \
  TW_ENLIST_REGISTRATION(TW_REGISTRATION_CAT(tw_audio_reg_, __LINE__))

// Installs a lookup in place of the registry (null restores the registry).
void set_audio_factory_lookup(const AudioFactoryLookup* lookup);
// The installed lookup, null when the registry answers.
const AudioFactoryLookup* audio_factory_lookup();
// The factory for an id through the installed lookup, else the registry; null when the id is
// unknown or its audio class is not built.
ug_factory find_audio_factory(CStringView id);
// A new module of that id, or null.
ug_base* create_audio_module(CStringView id);
