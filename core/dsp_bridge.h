#pragma once
// What document modules ask of their audio-side twins. This layer sits below the engine and
// holds twins as opaque pointers; the engine installs the bridge from a static initialiser
// (engine/module_factory.cpp). Called on the GUI thread while the graph exists, and on the
// thread that builds the graph.

#include <cstdint>

#include "platform/text.h"

class CUG;
class UPlug;
class ug_base;

class DspBridge {
 public:
  virtual ~DspBridge() = default;
  // The twin's plug at a position, or null.
  virtual UPlug* getPlug(ug_base* twin, int32_t index) = 0;
  // A new default for an audio-side plug (a pin's value changed on the document side).
  virtual void setPlugDefault(UPlug* plug, const CString& text) = 0;
  // The twin points back at its document module (null clears the link).
  virtual void setDocument(ug_base* twin, CUG* document) = 0;
  // Queues a GUI notification to the twin and each of its voice clones.
  virtual void queueUiNotify(ug_base* twin, int32_t code, int32_t value) = 0;
};

void set_dsp_bridge(DspBridge* bridge);
// The installed bridge, or null (a build without the engine).
DspBridge* dsp_bridge();
