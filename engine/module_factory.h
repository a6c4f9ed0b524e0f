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

// Installs the lookup (null restores the built-in table).
void set_audio_factory_lookup(const AudioFactoryLookup* lookup);
// The factory for an id through the installed lookup, else the built-in table; null if unknown.
ug_factory find_audio_factory(CStringView id);
// A new module of that id, or null.
ug_base* create_audio_module(CStringView id);
