#pragma once
// The audio graph of a document container, as the application makes and deletes it: the
// document objects create their audio-side twins into audio containers, the structure is
// prepared, the processing order computed (a feedback loop raises TwException) and the voices
// built. Panel side, while no block runs.

class CContainer;
class TwAudioMaster;
class ug_container;

// Builds the container's graph for the engine and answers its audio container (owned by the
// caller: delete_audio_graph). Raises TwException, ModuleUnavailableError or std::exception
// when the graph cannot be built; nothing of it is left then.
ug_container* build_audio_graph(CContainer& container, TwAudioMaster& engine);
// Closes a built graph (its modules stop, the host I/O modules leave the plug-in).
void close_audio_graph(ug_container* graph);
void delete_audio_graph(ug_container* graph);
// Every document object below the container (and the container) forgets its twin.
void forget_audio_graph(CContainer& container);
