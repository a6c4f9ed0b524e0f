#pragma once
// The bounds on what foreign code may answer: every loop of the hosting layer whose count or end
// comes from an external module library or a hosted plug-in stops at one of these. Each lies far
// above what any real library or plug-in reports, and far below what could hang the host or
// exhaust its memory. A library or plug-in that goes past one is refused with a message naming
// it (the rest of the patch plays without it); a call that goes past one is cut there.

#include <cstdint>

namespace foreign_bounds {

// Module types one version-1/2 library reports through "getModuleProperties". Libraries hold a
// few dozen; each type loads the library and reads its pins, so the scan stays short.
inline constexpr int32_t kModulesPerLibrary = 1024;

// Pins one version-1/2 module lists through its dispatcher. Real modules have a few dozen, a
// large mixer a few hundred; each pin becomes a document plug.
inline constexpr int32_t kPinsPerModule = 4096;

// Parameters of a hosted plug-in. The largest real ones expose some thousands; each is named at
// load and gets an adapter, and the project stores a value per parameter and program.
inline constexpr int32_t kHostedParameters = 65536;

// Programs of a hosted plug-in. Banks hold 128, a few plug-ins some thousands; each program is
// named at load (selected in turn when the plug-in cannot name it by index).
inline constexpr int32_t kHostedPrograms = 16384;

// Values a hosted plug-in's programs hold in all (programs times parameters): what the project,
// bank files and copies store of it, 64 MB as floats.
inline constexpr int64_t kHostedProgramValues = int64_t{1} << 24;

// Audio inputs, and outputs, of a hosted plug-in. Real ones go up to 64 (ambisonics of order 7)
// or some hundreds for routing; each becomes a plug with buffers of its own.
inline constexpr int32_t kHostedChannels = 1024;

// MIDI events one VstEvents record of a hosted plug-in is read for. Far above a block's worth;
// the rest of a longer record is not read.
inline constexpr int32_t kHostedEventsPerCall = 65536;

// Pins a version-2 module's GUI part may add to its module. The same bound as the pins its audio
// part may list.
inline constexpr int32_t kGuiPinsPerModule = kPinsPerModule;

// Entries a version-3 module's GUI may add to one context menu: one per command id it has.
inline constexpr int32_t kMenuItemsPerModule = 499;

// Entries of shared tables one external module may have made in all (4-byte entries: 64 MB).
// Real modules ask for tables of some thousands of entries.
inline constexpr int64_t kSharedTableEntries = int64_t{1} << 24;

}  // namespace foreign_bounds
