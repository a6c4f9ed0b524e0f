/*
 * Saves and restores per-module state as one tagged block at the end of a chunk. Writing lets each
 * module store into a memory file of its own, keeps those that report something, then emits the
 * lengths and bytes. Reading parses the whole block into entries before any module sees one. Both
 * directions list modules through collect, because the position stored with an entry is an index
 * into that walk and its order must stay the same.
 */
#include "core/chunk_modules.h"

#include <climits>
#include <vector>

#include "core/container.h"
#include "platform/archive.h"
#include "platform/byte_file.h"
#include "platform/text.h"
#include "platform/user_message.h"

namespace {

// The modules that may carry state, in the order their positions count.
void collect(CContainer& container, std::vector<CUG_with_patches*>& modules) {
  // CContainer is itself a CUG_with_patches, so its cast has to come first; a container is entered
  // but never listed.
  for (CDocOb* child : container.Children()) {
    if (auto* sub = dynamic_cast<CContainer*>(child)) {
      collect(*sub, modules);
    } else if (auto* module = dynamic_cast<CUG_with_patches*>(child)) {
      modules.push_back(module);
    }
  }
}

struct Entry {
  int32_t handle = 0;
  int32_t position = 0;
  std::vector<uint8_t> bytes;
};

[[noreturn]] void damaged(const char* what) {
  throw CArchiveException(CArchiveException::genericException, {}, what);
}

// The section after its tag, checked whole before anything is applied.
std::vector<Entry> read_entries(CArchive& ar) {
  const int32_t length = ar.Read<int32_t>();
  if (length < 0 || static_cast<uint64_t>(length) != ar.BytesRemaining())
    damaged("the module section's length is not the rest of the chunk");
  if (ar.Read<int32_t>() != kChunkModulesVersion) damaged("unknown module section version");
  const int32_t count = ar.Read<int32_t>();
  // An entry takes at least 12 bytes (three int32), so 30 remaining bytes allow 2 entries at most.
  // This bounds the vector allocated next.
  if (count < 0 || static_cast<uint64_t>(count) > ar.BytesRemaining() / 12)
    damaged("the module section's entry count exceeds its bytes");
  std::vector<Entry> entries(static_cast<size_t>(count));
  for (Entry& e : entries) {
    e.handle = ar.Read<int32_t>();
    e.position = ar.Read<int32_t>();
    const int32_t size = ar.Read<int32_t>();
    if (size < 0) damaged("negative entry size in the module section");
    e.bytes = ar.ReadBytes(static_cast<size_t>(size));  // endOfFile past the end
  }
  if (ar.BytesRemaining() != 0) damaged("bytes after the module section's last entry");
  return entries;
}

CUG_with_patches* module_for(const Entry& e, const std::vector<CUG_with_patches*>& modules) {
  if (e.handle >= 0)
    for (CUG_with_patches* m : modules)
      if (m->getHandle() == e.handle) return m;
  if (e.position >= 0 && static_cast<size_t>(e.position) < modules.size())
    return modules[static_cast<size_t>(e.position)];
  return nullptr;
}

}  // namespace

void write_chunk_modules(CArchive& ar, CContainer& scope) {
  std::vector<CUG_with_patches*> modules;
  collect(scope, modules);
  std::vector<Entry> entries;
  for (size_t i = 0; i < modules.size(); ++i) {
    MemoryFile file;
    bool carried = false;
    {
      // The inner scope ends the archive's life before Detach takes the file's bytes.
      CArchive entry(file, CArchive::store);
      carried = modules[i]->SaveChunkState(entry);
    }
    if (!carried) continue;
    entries.push_back({modules[i]->getHandle(), static_cast<int32_t>(i), file.Detach()});
  }
  if (entries.empty()) return;
  // The 8 covers version and count; the tag and the length field are not included. Entries of 10
  // and 0 bytes give 8 + 22 + 12 = 42.
  uint64_t length = 8;
  for (const Entry& e : entries) length += 12 + e.bytes.size();
  if (length > INT32_MAX) damaged("the module section is too large for a chunk");
  ar << kChunkModulesTag << static_cast<int32_t>(length) << kChunkModulesVersion
     << static_cast<int32_t>(entries.size());
  for (const Entry& e : entries) {
    ar << e.handle << e.position << static_cast<int32_t>(e.bytes.size());
    if (!e.bytes.empty()) ar.Write(e.bytes.data(), e.bytes.size());
  }
}

bool read_chunk_modules(CArchive& ar, CContainer& scope) {
  std::vector<Entry> entries;
  try {
    // No section: nothing more, or bytes that are not its tag. After the tag, a section too
    // short for its length field is damaged like any other.
    if (ar.BytesRemaining() < 4 || ar.Read<int32_t>() != kChunkModulesTag) return false;
    entries = read_entries(ar);
  } catch (...) {
    user_message::show(user_message::Type::plain,
                       u"The module settings in this chunk are damaged; they were not loaded.");
    return false;
  }
  std::vector<CUG_with_patches*> modules;
  collect(scope, modules);
  int32_t failed = 0;
  for (const Entry& e : entries) {
    CUG_with_patches* module = module_for(e, modules);
    if (!module) {
      ++failed;
      continue;
    }
    try {
      // Each entry is read from its own archive, so a module that reads too little or throws does
      // not shift the entries after it.
      MemoryFile file(e.bytes.data(), e.bytes.size());
      CArchive entry(file, CArchive::load);
      module->LoadChunkState(entry);
    } catch (...) {
      ++failed;
    }
  }
  if (failed > 0) {
    user_message::show(user_message::Type::plain,
                       text::wformat("Some module settings could not be loaded. (%d of %d)",
                                     static_cast<int>(failed), static_cast<int>(entries.size())));
  }
  // With an empty section this is 0 < 0, so the answer is false.
  return failed < static_cast<int32_t>(entries.size());
}
