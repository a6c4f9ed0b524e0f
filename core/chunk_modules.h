#pragma once
// The module section of the host's chunk: state that modules keep outside patch memory (a hosted
// plug-in's own settings and its controller assignments), carried after the patch memory of a
// container's chunk. Readers that know only patch memory stop before it, so a chunk with the
// section still loads there; a chunk without it loads as before and changes no module's state.
//
// Layout, little-endian, right after the patch memory:
//   int32 tag 0x736D5754 ("TWms"), int32 length of what follows (to the chunk's end),
//   int32 version 1, int32 entry count, then per entry: int32 the module's handle, int32 its
//   position among the modules that may carry state (containers walked depth first, children
//   in order), int32 size, and that many bytes in the module's own form
//   (CUG_with_patches::SaveChunkState).
// An entry goes to the module with its handle, else to the one at its position.
//
// GUI thread.

#include <cstdint>

class CArchive;
class CContainer;

constexpr int32_t kChunkModulesTag = 0x736D5754;
constexpr int32_t kChunkModulesVersion = 1;

// Writes the section for the modules inside `scope` that have state to carry; nothing when none
// has. Raises the archive's exceptions.
void write_chunk_modules(CArchive& ar, CContainer& scope);

// Where the patch memory ended: when a section begins there, reads it whole and checks it, then
// gives each entry to its module. A damaged section is reported to the user and nothing of it is
// applied; an entry that is damaged or has no module is counted and reported, the others still
// apply. Bytes that are not a section are left alone. Never raises. Answers whether an entry
// was given to its module.
bool read_chunk_modules(CArchive& ar, CContainer& scope);
