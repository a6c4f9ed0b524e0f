#pragma once
// What the engine's graph code needs of module types it creates by id or meets in a graph. The
// engine's own module types (engine/modules/) implement these; engine/ proper reaches them only
// through the factory (engine/module_factory.h) and these roles, never by their classes.
// Building thread, except where a role says otherwise.

#include <cstdint>

class UPlug;
class Voice;
class ug_base;

// "Float Adder2" (and the modules built on it): sums every audio signal that reaches one input.
class AudioJoin {
 public:
  static constexpr int32_t kOutPlug = 0;
  static constexpr int32_t kInPlug = 1;  // further sources land on copies of this plug

  virtual ~AudioJoin() = default;
  // Connects a new source: to the input plug while it is free, else to a new copy of it.
  virtual void addInput(UPlug* source) = 0;
};

// "VoiceMonitor": inserted where a voice's audio leaves the polyphonic part of a container.
class VoiceWatcher {
 public:
  static constexpr int32_t kInPlug = AudioJoin::kInPlug;

  virtual ~VoiceWatcher() = default;
  virtual void watchVoice(Voice* voice) = 0;
};

// "Voice Combiner": sums the voices of a polyphonic signal; needs no voice monitor.
class VoiceCombining {
 public:
  virtual ~VoiceCombining() = default;
};

// A note source heading each voice of a container.
class VoiceHead {
 public:
  virtual ~VoiceHead() = default;
  // A drum trigger numbers the voices of its outputs (ModuleGraph::setVoiceIdDown on the modules
  // of each output group); the voice list then moves those modules into their voices.
  virtual void assignVoiceNumbers() {}
};

// One document module that is two modules on the audio side ("Feedback Delay", whose halves let
// a feedback loop be ordered). The graph build asks the first half (the one the type's factory
// makes) for its second half, gives that plugs made from the document module's pins, joins the
// halves and adds the second beside the first. Polyphony marks and voice ids cross between the
// halves, so that the pair is treated as one connected module.
class ModuleHalves {
 public:
  virtual ~ModuleHalves() = default;
  // Building thread, first half: a new second half, not yet joined (null: none).
  virtual ug_base* createSecondHalf() { return nullptr; }
  // Building thread, first half: joins `second` (made by createSecondHalf, its plugs made);
  // connections drawn from the first half's outputs then reach the second half's.
  virtual void joinSecondHalf(ug_base* second) {}
  // Where marks going downstream, and marks going upstream, continue (null: nowhere).
  virtual ug_base* downstreamHalf() const { return nullptr; }
  virtual ug_base* upstreamHalf() const { return nullptr; }
};
