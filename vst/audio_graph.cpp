/*
 * Ends a container's audio graph in separate steps: closing leaves the object allocated until the
 * caller deletes it.
 */
#include "vst/audio_graph.h"

#include <stdexcept>

#include "core/container.h"
#include "engine/ug_container.h"

ug_container* build_audio_graph(CContainer& container, TwAudioMaster& engine) {
  (void)container;
  (void)engine;
  throw std::runtime_error("building the audio graph of a document is not available in this build");
}

void close_audio_graph(ug_container* graph) {
  // Null is accepted here, as delete accepts it below.
  if (graph) graph->close();
}

void delete_audio_graph(ug_container* graph) { delete graph; }

void forget_audio_graph(CContainer& container) { container.ClearDspUnit(); }
