#pragma once
// The one lookup the engine uses to create modules of its own by registered id ("Float Adder2",
// "MIDI Adder2", "IO Mod", and more as later layers add them). The engine's own modules are in
// a small built-in table; the module registry installs itself as the lookup at start-up and
// takes that table over. Set up before any thread runs; read on the building thread.

#include <cstddef>

#include "platform/text.h"

class ug_base;

using ug_factory = ug_base* (*)();

struct EngineModuleEntry {
  const char16_t* id;
  ug_factory factory;
};

// The engine's own module types.
const EngineModuleEntry* engine_module_table(size_t* count);

class AudioFactoryLookup {
 public:
  virtual ~AudioFactoryLookup() = default;
  // The audio factory registered under the id, or null.
  virtual ug_factory findAudioFactory(CStringView id) const = 0;
};

// Audio module types outside the engine (the built-in module folders) register their factory
// under their unique id from a static initialiser, one per module source file:
//   TW_REGISTER_AUDIO_MODULE(u"SE Oscillator", ug_oscillator)
// The list is created on first use, so initialisers may run in any order. The module registry
// reads it at start-up to complete its catalogue entries.
struct AudioModuleRegistration {
  AudioModuleRegistration(const char16_t* id, ug_factory factory);
};
// The registrations made so far, in registration order.
const EngineModuleEntry* registered_audio_modules(size_t* count);

#define TW_REGISTER_AUDIO_MODULE_CAT2(a, b) a##b
#define TW_REGISTER_AUDIO_MODULE_CAT(a, b) TW_REGISTER_AUDIO_MODULE_CAT2(a, b)
#define TW_REGISTER_AUDIO_MODULE(id, Class)                                              \
  static const AudioModuleRegistration TW_REGISTER_AUDIO_MODULE_CAT(tw_audio_reg_, __LINE__)( \
      id, []() -> ug_base* { return new Class; })

// Installs the lookup (null restores the built-in table).
void set_audio_factory_lookup(const AudioFactoryLookup* lookup);
// The factory for an id through the installed lookup, else the built-in table; null if unknown.
ug_factory find_audio_factory(CStringView id);
// A new module of that id, or null.
ug_base* create_audio_module(CStringView id);
