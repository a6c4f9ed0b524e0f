// The chunk the host keeps for the plug-in: the patch memory of the root container, a bank of
// every program or the current program alone. Written in the current format; read in the
// current format and in every older one.
//
// Layout (little-endian): int32 tag, a header that depends on the tag (counts and the ids,
// handles or names of the parameters), int32 program count and the program names, then the
// parameters' texts (old formats) and value blocks. A value read is held to its parameter's
// range (PatchParameter::heldToRange): a chunk cannot set what the parameter's range forbids.

#include <cstring>
#include <memory>
#include <vector>

#include "core/archive_values.h"
#include "core/conversion.h"
#include "core/enum_list.h"
#include "core/handle_registry.h"
#include "core/persistence.h"
#include "core/plug_types.h"
#include "engine/pin_value.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/typed_patch_parameter.h"
#include "platform/archive.h"
#include "platform/user_message.h"

namespace {

enum ChunkTag : int32_t {
  kTagPositional = 852154,    // 0xD00BA: texts by position in the name-sorted list
  kTagLegacyText = 852170,    // 0xD00CA: texts by legacy id
  kTagLegacyBlocks = 852171,  // 0xD00CB: texts and blocks by legacy id, no type ids
  kTagLegacyTyped = 852172,   // 0xD00CC: as 0xD00CB with type ids
  kTagHandles = 852173,       // 0xD00CD: blocks by handle with type ids
  kTagCurrent = kChunkTag,    // 0xD00CE: as 0xD00CD, blocks end with the automation fields
  kTagNamedText = 852218,     // 0xD00FA: texts by parameter name
};

bool known_tag(int32_t tag) {
  switch (tag) {
    case kTagPositional:
    case kTagLegacyText:
    case kTagLegacyBlocks:
    case kTagLegacyTyped:
    case kTagHandles:
    case kTagCurrent:
    case kTagNamedText: return true;
    default: return false;
  }
}

int32_t read_count(CArchive& ar, uint64_t bytesEach) {
  const int32_t n = ar.Read<int32_t>();
  if (n < 0)
    throw CArchiveException(CArchiveException::genericException, {}, "negative count in a chunk");
  ar.CheckAvailable(static_cast<uint64_t>(n) * bytesEach);
  return n;
}

// UTF-16 code unit order; a proper prefix sorts first.
bool name_less(const CString& a, const CString& b) { return a < b; }

// A text of an old chunk converted by the datatype of the parameter's value (patch memory's
// layout: a double parameter's value is a float).
std::vector<uint8_t> text_value_bytes(const CString& text, int32_t datatype, bool& convertible) {
  return patch_value_from_text(static_cast<PlugDatatype>(datatype), text, convertible);
}

void show(CStringView text) { user_message::show(user_message::Type::plain, text); }

}  // namespace

void CPatchManager::SaveChunk(CArchive& ar, bool singleProgram) {
  ar << static_cast<int32_t>(kTagCurrent);
  // A reading the audio side writes (a meter's) is left out: a chunk keeps settings, and one
  // saved again after audio played must not differ.
  std::vector<PatchParameter_base*> persistent;
  for (const Entry& e : entries_) {
    if (e.parameter->isPersistent() && !e.parameter->isAudioOutput())
      persistent.push_back(e.parameter.get());
  }
  ar << static_cast<int32_t>(persistent.size());
  for (PatchParameter_base* p : persistent) ar << p->getHandle();
  const int32_t first = singleProgram ? currentProgram_ : 0;
  const int32_t count = singleProgram ? 1 : 128;
  ar << count;
  for (int32_t i = 0; i < count; ++i) archive_write_wstring(ar, GetProgramName(first + i));
  for (PatchParameter_base* p : persistent) {
    ar << static_cast<int32_t>(p->guiTypeId());
    p->serializeBankValues(ar, singleProgram ? currentProgram_ : -1, kTagCurrent, false);
  }
}

// What one load has read so far, handed from phase to phase.
struct CPatchManager::ChunkLoad {
  int32_t tag = 0;
  bool singleProgram = false;
  // The header.
  int32_t textCount = 0;
  int32_t blockCount = 0;
  std::vector<int32_t> ids;    // legacy ids or handles, texts' first
  std::vector<CString> names;  // 0xD00FA
  // The programs the stored values go to: the current one alone, or 0..stored-1.
  int32_t first = 0;
  int32_t stored = 0;
  // A program chunk that carries a count other than 1: only each entry's first value is taken.
  bool onlyFirstValue = false;
  int32_t valuesPerEntry = 0;
  // Text and block entries listed, dealt with, and not loaded.
  int32_t listed = 0;
  int32_t processed = 0;
  int32_t failed = 0;
  // A name or a value was taken.
  bool took = false;

  // The program the k-th stored value of an entry goes to, or -1.
  int32_t programOf(int32_t k) const {
    if (singleProgram) return k == 0 ? first : -1;
    return k;
  }
};

bool CPatchManager::LoadChunk(CArchive& ar, bool singleProgram) {
  ChunkLoad load;
  load.singleProgram = singleProgram;
  bool oldVersion = false;
  try {
    load.tag = ar.Read<int32_t>();
    if (!known_tag(load.tag)) return false;  // not ours: nothing changes, nothing is said
    readChunkHeader(ar, load);
    readChunkProgramNames(ar, load);
    readChunkTexts(ar, load);
    oldVersion = !readChunkBlocks(ar, load);
  } catch (const ArchiveFileError&) {
    // The chunk ends early or is damaged: what was applied stays; the entries not reached
    // count as not loaded.
    if (load.listed > load.processed) load.failed += load.listed - load.processed;
  }
  if (oldVersion) return load.took;
  if (load.failed > 0) {
    show(text::wformat("Some parameters could not be loaded. (%d of %d)",
                       static_cast<int>(load.failed), static_cast<int>(load.listed)));
  }
  if (IPluginShell* s = shell()) s->updateHostDisplay();
  return load.took;
}

void CPatchManager::readChunkHeader(CArchive& ar, ChunkLoad& load) {
  switch (load.tag) {
    case kTagPositional:
    case kTagLegacyText:
      load.textCount = read_count(ar, 4);
      for (int32_t i = 0; i < load.textCount; ++i) load.ids.push_back(ar.Read<int32_t>());
      break;
    case kTagLegacyBlocks:
    case kTagLegacyTyped:
      load.textCount = read_count(ar, 4);
      load.blockCount = read_count(ar, 4);
      ar.CheckAvailable(
          (static_cast<uint64_t>(load.textCount) + static_cast<uint64_t>(load.blockCount)) * 4u);
      for (int64_t i = 0; i < static_cast<int64_t>(load.textCount) + load.blockCount; ++i)
        load.ids.push_back(ar.Read<int32_t>());
      break;
    case kTagHandles:
    case kTagCurrent:
      load.blockCount = read_count(ar, 4);
      for (int32_t i = 0; i < load.blockCount; ++i) load.ids.push_back(ar.Read<int32_t>());
      break;
    case kTagNamedText:
      load.textCount = read_count(ar, 1);
      for (int32_t i = 0; i < load.textCount; ++i) load.names.push_back(ar.ReadString());
      break;
  }
  load.listed = load.textCount + load.blockCount;
}

void CPatchManager::readChunkProgramNames(CArchive& ar, ChunkLoad& load) {
  // A program chunk applies to the current program. One that carries a count other than 1 is
  // still read whole (its other programs are read and dropped), so the blocks that follow are
  // read where they are.
  const int32_t programCount = ar.Read<int32_t>();
  load.stored = programCount < 0 ? 0 : programCount;
  ar.CheckAvailable(static_cast<uint64_t>(load.stored));  // a name takes at least one byte
  load.first = load.singleProgram ? currentProgram_ : 0;
  load.onlyFirstValue = load.singleProgram && programCount != 1;
  load.valuesPerEntry = load.singleProgram && programCount == 1 ? 1 : load.stored;
  const int32_t namesToRead = load.singleProgram && programCount == 1 ? 1 : load.stored;
  // The names are stored one by one and announced once, also when the chunk ends among them:
  // the list control rebuilds every name at each announcement.
  bool named = false;
  bool currentNamed = false;
  try {
    for (int32_t i = 0; i < namesToRead; ++i) {
      const CString name = ar.ReadString();
      if (load.singleProgram ? i != 0 : i >= 128) continue;
      const int32_t program = load.singleProgram ? load.first : i;
      names_[program] = name;
      named = true;
      currentNamed = currentNamed || program == currentProgram_;
    }
  } catch (...) {
    if (named) refreshProgramNames(currentNamed);
    load.took = load.took || named;
    throw;
  }
  if (named) refreshProgramNames(currentNamed);
  load.took = load.took || named;
}

void CPatchManager::readChunkTexts(CArchive& ar, ChunkLoad& load) {
  const int32_t tag = load.tag;
  if (tag == kTagHandles || tag == kTagCurrent || load.textCount <= 0) return;
  std::vector<PatchParameter_base*> candidates;
  for (const Entry& e : entries_) {
    PatchParameter_base* p = e.parameter.get();
    if (!p->hasLegacyTextValue()) continue;
    auto pos = candidates.begin();
    while (pos != candidates.end() && name_less((*pos)->getName(), p->getName())) ++pos;
    candidates.insert(pos, p);
  }
  size_t cursor = 0;
  for (int32_t j = 0; j < load.textCount; ++j) {
    PatchParameter_base* chosen = nullptr;
    if (!candidates.empty()) {
      auto matches = [&](PatchParameter_base* p) {
        if (tag == kTagPositional) return true;
        if (tag == kTagNamedText) return p->getName() == load.names[static_cast<size_t>(j)];
        return p->getLegacyId() == load.ids[static_cast<size_t>(j)];
      };
      if (matches(candidates[cursor])) {
        chosen = candidates[cursor];
      } else if (tag != kTagPositional) {
        for (PatchParameter_base* p : candidates) {
          if (matches(p)) {
            chosen = p;
            break;
          }
        }
      }
      if (chosen) cursor = (cursor + 1) % candidates.size();
    }
    // The entry's texts are read whole before any is applied: one that ends early changes
    // nothing.
    std::vector<CString> texts;
    for (int32_t k = 0; k < load.valuesPerEntry; ++k) texts.push_back(ar.ReadString());
    if (!chosen) ++load.failed;
    for (int32_t k = 0; chosen && k < load.valuesPerEntry; ++k) {
      const int32_t program = load.programOf(k);
      if (program < 0 || program >= 128 || program >= chosen->slotCount()) continue;
      bool convertible = false;
      std::vector<uint8_t> bytes = text_value_bytes(texts[static_cast<size_t>(k)],
                                                    chosen->getFieldType(FT_VALUE), convertible);
      if (!convertible) continue;
      chosen->holdToRange(bytes);
      chosen->setField(FT_VALUE, bytes.data(), static_cast<int32_t>(bytes.size()), 0, program);
      load.took = true;
    }
    ++load.processed;
  }
}

bool CPatchManager::readChunkBlocks(CArchive& ar, ChunkLoad& load) {
  const int32_t tag = load.tag;
  for (int32_t i = 0; i < load.blockCount; ++i) {
    PatchParameter_base* p =
        chunkBlockParameter(load, load.ids[static_cast<size_t>(load.textCount + i)]);
    const int32_t storedType = tag == kTagLegacyBlocks ? -1 : ar.Read<int32_t>();
    if (p && p->isAudioOutput()) {
      // A reading that older chunks kept: read and dropped, the display is the audio side's.
      ++load.processed;
      if (skipChunkBlock(ar, load, storedType == -1 ? p->guiTypeId() : storedType) ==
          BlockSkip::next)
        continue;
      return true;
    }
    if (p && (storedType == -1 || storedType == p->guiTypeId())) {
      readChunkBlockInto(ar, load, *p);
      ++load.processed;
      load.took = true;
      continue;
    }
    ++load.failed;
    ++load.processed;
    switch (skipChunkBlock(ar, load, storedType)) {
      case BlockSkip::next: continue;
      case BlockSkip::stop: return true;
      case BlockSkip::oldVersion: return false;
    }
  }
  return true;
}

PatchParameter_base* CPatchManager::chunkBlockParameter(const ChunkLoad& load, int32_t id) const {
  if (load.tag == kTagHandles || load.tag == kTagCurrent) {
    HandleRegistry* registry = handleRegistry();
    return registry ? dynamic_cast<PatchParameter_base*>(registry->find(id)) : nullptr;
  }
  for (const Entry& e : entries_) {
    if (!e.parameter->hasLegacyTextValue() && e.parameter->getLegacyId() == id)
      return e.parameter.get();
  }
  return nullptr;
}

void CPatchManager::readChunkBlockInto(CArchive& ar, ChunkLoad& load, PatchParameter_base& p) {
  const bool legacy = load.tag == kTagLegacyBlocks || load.tag == kTagLegacyTyped;
  if (legacy && p.guiTypeId() == 0) {
    // Old enumeration blocks: int32 count, then int16 values, read whole before any is applied.
    const int32_t c = read_count(ar, 2);
    std::vector<int16_t> values;
    for (int32_t k = 0; k < c; ++k) values.push_back(ar.Read<int16_t>());
    CString list;
    if (auto* e = dynamic_cast<PatchParameterEnum*>(&p)) list = e->metadata().getEnumList();
    for (int32_t k = 0; k < c; ++k) {
      int32_t v = values[static_cast<size_t>(k)];
      const int32_t program = load.onlyFirstValue ? (k == 0 ? load.first : -1) : load.first + k;
      if (program < 0 || program >= p.slotCount()) continue;
      if (load.singleProgram && program != load.first) continue;
      if (v == 0 && !it_enum_list(list).findValue(0)) v = enum_list_first_value(list);
      p.setField(FT_VALUE, &v, 4, 0, program);
    }
  } else if (load.singleProgram || load.onlyFirstValue) {
    // A program chunk changes the current program alone, whatever its blocks hold.
    p.readBlockIntoProgram(ar, load.tag, load.first);
  } else {
    p.serializeBankValues(ar, load.stored == 1 ? load.first : -1, load.tag, true);
  }
}

CPatchManager::BlockSkip CPatchManager::skipChunkBlock(CArchive& ar, ChunkLoad& load,
                                                       int32_t storedType) {
  if (storedType == -1) {
    show(u"Parameters could not be loaded (old file version)");
    return BlockSkip::oldVersion;
  }
  if ((load.tag == kTagLegacyTyped || load.tag == kTagLegacyBlocks) && storedType == 0) {
    const int32_t c = read_count(ar, 2);
    for (int32_t k = 0; k < c; ++k) ar.Read<int16_t>();
    return BlockSkip::next;
  }
  // A block of a type this patch does not have (or an unknown handle): read into a temporary
  // of the stored type and dropped. A type nobody knows cannot be skipped.
  std::unique_ptr<PatchParameter_base> temporary =
      PersistenceRegistry::instance().create_as<PatchParameter_base>(storedType);
  if (!temporary || temporary->isHostControl()) {
    load.failed += load.listed - load.processed;
    return BlockSkip::stop;
  }
  temporary->setPatchManager(this);
  temporary->allocateStorage(true, kParameterPrograms);
  temporary->serializeBankValues(ar, 0, load.tag, false);
  return BlockSkip::next;
}
