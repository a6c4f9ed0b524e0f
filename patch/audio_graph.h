#pragma once
// Building the audio graph of a loaded document: every enabled module gets its audio-side twin
// (in module traversal order, through its type's factory) in the audio container of its
// container; a sub-container without patch memory of its own and without a module that needs
// an audio container of its own is merged into its parent's; containers with patch memory get
// their patch automator pair and their audio-side patch manager with one twin per parameter;
// connections are made only between built twins; the pins of container IO modules become
// proxies that the preparation turns into direct links.
//
// The application calls, on the thread that resumes audio while no block runs:
//
//   std::unique_ptr<ug_container> graph = build_audio_graph(top, master);  // may throw
//   master.attachMainContainer(graph.get());                                // opens it
//   ... audio runs ...
//   graph->close();                  // audio stopped, no block running
//   audioToGui.reset();              // the parameters' waiting reports go
//   release_audio_graph(top, std::move(graph));
//
// `top` is the document's top container ("Main"); its patch manager and those of every
// container inside are served. The document's IDocument::GetDspMessageSink must hand out the
// road to `master` from the build on, so that panel-side changes reach the twins.

#include <cstdint>
#include <memory>
#include <stdexcept>

class CContainer;
class CUG;
class TwAudioMaster;
class ug_base;
class ug_container;

// A document module whose pins do not match its module type (a damaged document): `first`.
inline constexpr int32_t kGraphErrorModuleMismatch = 100;

// The engine refused the graph (TwException, engine/tw_exception.h): a feedback loop (code 1),
// a module the engine needs and cannot make, or a connection that does not lead from an output
// to an input (a damaged document); or a document module does not match its type
// (kGraphErrorModuleMismatch). The audio-side modules the engine named are gone by the time
// this is caught; `first` and `second` are the document modules that stand for them
// (document_module_for), null when there is none, for the feedback report. what() says what
// went wrong in plain words.
class AudioGraphError : public std::runtime_error {
 public:
  AudioGraphError(int32_t code, CUG* first, CUG* second);
  int32_t code;
  CUG* first;
  CUG* second;
};

// Builds, prepares (container borders, polyphony, processing order, voices) and answers the
// audio graph of `top`; null when `top` is disabled (nothing to run). Raises AudioGraphError for
// what the engine refuses and ModuleUnavailableError (core/module_info.h) naming a module type
// whose audio class is not built; in every failure the document forgets its twins, its parameters
// their audio connections, and everything built is deleted before the exception leaves.
std::unique_ptr<ug_container> build_audio_graph(CContainer& top, TwAudioMaster& master);

// Audio stopped and the graph closed: the document forgets its twins, every patch manager
// empties its parameters' audio connections, then the graph is deleted (its patch managers and
// parameters with it). The engine driver must still exist.
void release_audio_graph(CContainer& top, std::unique_ptr<ug_container> graph);

// ---- the steps (the application may call them itself) ----

// The container's twin and, below it, the whole tree (CContainer::CreateDspUnit and
// BuildDspTree): the answer is owned by the caller. Null when the container is disabled.
ug_container* create_container_twin(CContainer& container, TwAudioMaster& master);
// prepareStructure, sortModules, BuildVoices on the root twin. Raises TwException.
void prepare_audio_graph(ug_container& root);
// The document forgets every twin and every patch manager its parameters' audio connections.
void clear_document_twins(CContainer& top);

// The document module standing for an audio-side module, for the feedback report: its own;
// for a patch parameter setter, its first voice's patch automator's; for any other, the first
// module downstream that has one (at most four steps). Null when there is none.
CUG* document_module_for(ug_base* module);
