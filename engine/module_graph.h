#pragma once
// What only the code that builds audio graphs does to modules: polyphony marks, voice ids,
// clones and their connections, and voice mutes between a polyphonic module and the shared
// modules it feeds. Modules themselves never need it (a drum trigger's assignVoiceNumbers()
// excepted). Building thread only, while no block runs.

#include <cstdint>

class CUGLookupList;
class UPlug;
class ug_base;

class ModuleGraph {
 public:
  // Marks every module downstream of `module` as fed by a polyphonic signal (not through MIDI,
  // stopping at aggregators), and its inputs as polyphony-fed.
  static void propagatePolyphonicDown(ug_base* module);
  // Marks the modules upstream of a downstream-marked module as needing voices of their own.
  static void propagatePolyphonicUp(ug_base* module);
  // Gives the modules downstream (same container) or upstream (not through MIDI) a voice id:
  // -1 takes `voice`, another voice makes it shared (0).
  static void setVoiceIdDown(ug_base* module, int32_t voice);
  static void setVoiceIdUp(ug_base* module, int32_t voice);
  // Voice 0's module before the drum trigger or the voice list marks it again.
  static void resetVoiceId(ug_base* module) { setVoiceId(module, -1); }
  static void setVoiceId(ug_base* module, int32_t voice);

  // `copy` (a new module of the same class) joins the clone chain of `original`: same document,
  // handle, order, containers and master, the plugs of the pin list plus a copy of each further
  // plug, the flags without open and suspended.
  static void addClone(ug_base* original, ug_base* copy);
  // Connects `copy` like `original`: inputs from shared modules, outputs to the lookup's clones.
  static void cloneConnections(ug_base* copy, ug_base* original, CUGLookupList& lookup);

  // Puts a voice mute (and an adder where needed) between a polyphonic module and every shared
  // module it feeds. Throws TwException when no voice mute type is available.
  static void insertVoiceMute(ug_base* module);
  // The module fed by the last connected output, or null.
  static ug_base* firstOutputTarget(const ug_base* module);
};
