#pragma once
// Saving and restoring a plug-in's state: opaque chunks (effGetChunk and effSetChunk) as raw
// files, and program (.fxp) and bank (.fxb) files in their chunk form (for plug-ins whose
// programs are chunks) or their parameter form (for the others).

#include "tools/twhost/plugin.h"

#include <string>
#include <vector>

namespace twhost {

enum class StateKind { bank, program };

// A copy of the plug-in's chunk (the plug-in owns the memory it hands out).
bool get_chunk(Plugin& plugin, StateKind kind, std::vector<uint8_t>& chunk, std::string& error);
// Hands the plug-in a chunk. Fails when the chunk is empty, or when the plug-in's own chunk was
// another before and is still the same after, and handing the chunk over once more with the
// plug-in's parameters moved away does not bring them back (the plug-in did not take it; a
// chunk that holds the state the plug-in has, a part of it aside, does bring them back); for a
// plug-in without parameters to move, when it also answered 0. What the plug-in says of that
// second hand-over is not shown again.
bool set_chunk(Plugin& plugin, StateKind kind, const std::vector<uint8_t>& chunk,
               std::string& error);

// The .fxp or .fxb bytes of the plug-in's current program or bank.
bool encode_fx(Plugin& plugin, StateKind kind, std::vector<uint8_t>& file, std::string& error);
// Applies .fxp or .fxb bytes (their own magic says which); the file must be for this plug-in.
bool apply_fx(Plugin& plugin, const std::vector<uint8_t>& file, std::string& error);

// A path ending in .fxp or .fxb is such a file (of that kind, whatever `kind` says); any other
// path holds the raw chunk.
bool save_state(Plugin& plugin, const std::string& path, StateKind kind, std::string& error);
bool load_state(Plugin& plugin, const std::string& path, StateKind kind, std::string& error);

struct RoundTrip {
  bool chunks = false;     // through effGetChunk/effSetChunk, else through parameter values
  size_t bytes = 0;        // of the chunk or the fx file
  bool identical = false;  // the state read back after restoring equals the saved one
  int parameters = 0;
  int changed = 0;   // parameters the disturbance moved
  int restored = 0;  // parameters back at their saved value
  struct Miss {
    int index;
    float saved;
    float restored;
  };
  std::vector<Miss> misses;  // the parameters that did not come back
};

// Saves the state, moves every parameter away from its value, restores the state and compares.
bool verify_round_trip(Plugin& plugin, StateKind kind, RoundTrip& result, std::string& error);

}  // namespace twhost
