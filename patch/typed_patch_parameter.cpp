/*
 * Converts parameter values between their typed, byte, archive and normalised forms, and moves
 * metadata and value blocks in and out of archives. Both block readers go through readBlock, which
 * takes in the complete block and holds its values to the range before anything changes. They then
 * store into voice 0, send the stored values to the audio side, take over the automation fields
 * and announce the change if it concerns the current program. Scalars keep a fixed byte width,
 * while texts and blobs accept any length.
 */
#include "patch/typed_patch_parameter.h"

#include "core/archive_values.h"
#include "patch/dsp_messages.h"
#include "patch/patch_manager.h"
#include "platform/archive.h"

// ---- values as bytes ----

namespace {
// The bytes are in the machine's own order and are meant to be read back by pod_from with the same
// type.
template <class T>
std::vector<uint8_t> pod_bytes(const T& v) {
  const auto* b = reinterpret_cast<const uint8_t*>(&v);
  return std::vector<uint8_t>(b, b + sizeof(T));
}
// Copied with memcpy because the source need not be aligned for T. Surplus bytes are ignored.
template <class T>
bool pod_from(const void* bytes, int32_t size, T& v) {
  if (!bytes || size < static_cast<int32_t>(sizeof(T))) return false;
  std::memcpy(&v, bytes, sizeof(T));
  return true;
}
}  // namespace

std::vector<uint8_t> patch_value_bytes(float v) { return pod_bytes(v); }
std::vector<uint8_t> patch_value_bytes(int v) { return pod_bytes(v); }
std::vector<uint8_t> patch_value_bytes(bool v) { return {static_cast<uint8_t>(v ? 1 : 0)}; }
// Two bytes per code unit and no terminator: "ab" gives 4 bytes, the empty text none.
std::vector<uint8_t> patch_value_bytes(const CString& v) {
  const auto* b = reinterpret_cast<const uint8_t*>(v.data());
  return std::vector<uint8_t>(b, b + v.size() * sizeof(char16_t));
}
std::vector<uint8_t> patch_value_bytes(const MpBlob& v) {
  const uint8_t* b = v.getData();
  return b ? std::vector<uint8_t>(b, b + v.getSize()) : std::vector<uint8_t>();
}

bool patch_value_from_bytes(const void* bytes, int32_t size, float& v) {
  return pod_from(bytes, size, v);
}
bool patch_value_from_bytes(const void* bytes, int32_t size, int& v) {
  return pod_from(bytes, size, v);
}
bool patch_value_from_bytes(const void* bytes, int32_t size, bool& v) {
  if (!bytes || size < 1) return false;
  v = *static_cast<const uint8_t*>(bytes) != 0;
  return true;
}
// Always succeeds, so an empty slot reads as empty text and not as a missing value. An odd last
// byte is dropped: 5 bytes give two code units.
bool patch_value_from_bytes(const void* bytes, int32_t size, CString& v) {
  if (!bytes || size < 2) {
    v.clear();
    return true;
  }
  v.assign(static_cast<size_t>(size) / 2, u'\0');
  std::memcpy(v.data(), bytes, v.size() * sizeof(char16_t));
  return true;
}
// Null bytes make an empty blob, whatever the size says.
bool patch_value_from_bytes(const void* bytes, int32_t size, MpBlob& v) {
  v.setData(bytes ? size : 0, bytes);
  return true;
}

// Each write form has a read form of the same width below. Changing only one of a pair would shift
// everything read after the value.
void chunk_write_value(CArchive& ar, float v) { ar << v; }
void chunk_write_value(CArchive& ar, int v) { ar << static_cast<int32_t>(v); }
void chunk_write_value(CArchive& ar, bool v) { ar << static_cast<uint8_t>(v ? 1 : 0); }
void chunk_write_value(CArchive& ar, const CString& v) { archive_write_wstring(ar, v); }
void chunk_write_value(CArchive& ar, const MpBlob& v) { archive_write_blob(ar, v); }
void chunk_read_value(CArchive& ar, float& v) { ar >> v; }
void chunk_read_value(CArchive& ar, int& v) { v = ar.Read<int32_t>(); }
void chunk_read_value(CArchive& ar, bool& v) { v = ar.Read<uint8_t>() != 0; }
void chunk_read_value(CArchive& ar, CString& v) { archive_read_wstring(ar, v); }
void chunk_read_value(CArchive& ar, MpBlob& v) { archive_read_blob(ar, v); }

// ---- ranged normalisation ----

namespace {
float limit_normalised(float q) {
  if (q > 1.0f) return 1.0f;
  // Written as a negated test because NaN fails every ordered comparison; a plain q < 0 would let
  // it through.
  if (!(q >= 0.0f)) return 0.0f;  // negative or undefined
  return q;
}
}  // namespace

// Equal bounds need no special case: a value on the bound divides 0 by 0 and gives 0, one above it
// gives infinity and so 1, one below gives 0.
float ranged_to_normalised(float v, float minimum, float maximum) {
  return limit_normalised((v - minimum) / (maximum - minimum));
}

float ranged_to_normalised(int v, int minimum, int maximum) {
  // For -10 to 10, the value 5 gives 15 / 20 = 0.75. Across the full int range the divisor is
  // 4294967295, which an int cannot hold.
  const int64_t num = static_cast<int64_t>(v) - minimum;
  const int64_t den = static_cast<int64_t>(maximum) - minimum;
  return limit_normalised(static_cast<float>(num) / static_cast<float>(den));
}

// The position is not limited: 1.5 over 0 to 10 gives 15.
float ranged_from_normalised(float x, float minimum, float maximum) {
  return minimum + (maximum - minimum) * x;
}

float ranged_held(float v, float minimum, float maximum) {
  // NaN is replaced first, because it would fail both comparisons in the last line and come out
  // unchanged.
  if (std::isnan(v)) v = !std::isnan(minimum) ? minimum : !std::isnan(maximum) ? maximum : 0.0f;
  if (std::isnan(minimum) || std::isnan(maximum)) return v;
  // Sorting the bounds lets a reversed range work: 7 held between 5 and 1 gives 5.
  const float lo = minimum < maximum ? minimum : maximum;
  const float hi = minimum < maximum ? maximum : minimum;
  return v < lo ? lo : v > hi ? hi : v;
}

int ranged_held(int v, int minimum, int maximum) {
  const int lo = minimum < maximum ? minimum : maximum;
  const int hi = minimum < maximum ? maximum : minimum;
  return v < lo ? lo : v > hi ? hi : v;
}

int ranged_from_normalised(float x, int minimum, int maximum) {
  if (std::isnan(x)) return minimum;
  // A double holds every int32 exactly, so the bounds lose nothing. From -10 to 0, the position
  // 0.25 gives -7.5, which truncates to -7.
  const double r = static_cast<double>(minimum) +
                   (static_cast<double>(maximum) - minimum) * static_cast<double>(x);
  // Converting a double outside the int range is undefined behaviour, so the limits are applied
  // before the cast.
  if (r >= 2147483647.0) return std::numeric_limits<int>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(r);  // truncates toward zero
}

// ---- metadata ----

template <class T, class Meta>
void PatchParameter<T, Meta>::writeMetadata(MessagePayload& out) {
  // Bool and blob parameters write nothing, so a reader has to know the type to know what follows.
  if constexpr (std::is_same_v<Meta, MetaData_ranged<float>>) {
    out.writeFloat(meta_.minimum);
    out.writeFloat(meta_.maximum);
  } else if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) {
    out.writeInt(meta_.minimum);
    out.writeInt(meta_.maximum);
  } else if constexpr (kEnum) {
    out.writeWString(meta_.getEnumList());
  } else if constexpr (kFilename) {
    out.writeWString(meta_.getFileExtension());
  }
}

template <class T, class Meta>
void PatchParameter<T, Meta>::sendMetadataToDsp() {
  if constexpr (kEnum) {
    if (!manager_ || !dspSink()) return;
    const CString list = meta_.getEnumList();
    // The list's values, made here, go ahead of it: the twin takes them with the list.
    if (TwinRooms* rooms = twinRooms()) {
      TwinRooms::Room& room = rooms->make();
      room.table = enum_table_of(list);
      room.text = list;
      // A list belongs to the whole parameter; the zeros only fill the voice and program fields
      // that value rooms use.
      handRoom(TwinRooms::kRoomEnumList, 0, 0, room);
    }
    // The list is sent even when there is no room ledger to put its table in.
    MessagePayload p;
    p.writeWString(list);
    sendToDsp(patch_msg::meta, p);
  }
}

template <class T, class Meta>
void PatchParameter<T, Meta>::serializeMetadata(CArchive& ar) {
  // Minimum comes before maximum in both directions. Loading sets the metadata on this side only
  // and sends nothing to the twin.
  if constexpr (kRanged) {
    if (ar.IsStoring()) {
      ar << meta_.minimum << meta_.maximum;
    } else {
      ar >> meta_.minimum >> meta_.maximum;
    }
  } else if constexpr (kEnum) {
    if (ar.IsStoring()) {
      archive_write_wstring(ar, meta_.getEnumList());
    } else {
      CString list;
      archive_read_wstring(ar, list);
      meta_.setEnumList(list);
    }
  } else if constexpr (kFilename) {
    if (ar.IsStoring()) {
      archive_write_wstring(ar, meta_.getFileExtension());
    } else {
      CString extension;
      archive_read_wstring(ar, extension);
      meta_.setFileExtension(extension);
    }
  }
}

// ---- chunk value block ----

template <class T, class Meta>
void PatchParameter<T, Meta>::serializeBankValues(CArchive& ar, int32_t program, int32_t chunkTag,
                                                  bool apply) {
  // The programs the block covers. A parameter that ignores program changes stays at 0 to 0
  // whatever is asked; otherwise -1 means the whole bank, and 5 means 5 to 5.
  int32_t first = 0;
  int32_t last = 0;
  if (!ignoresProgramChange()) {
    if (program == -1) {
      last = kParameterPrograms - 1;
    } else {
      first = last = program;
    }
  }

  if (ar.IsStoring()) {
    // The count goes first, so one reader handles both a single program and a whole bank. Only
    // voice 0 is saved.
    ar << static_cast<int32_t>(last - first + 1);
    for (int32_t p = first; p <= last; ++p) chunk_write_value(ar, getValue(0, p));
    ar << automationId_;
    archive_write_wstring(ar, sysex_);
    return;
  }

  // The whole block is read before anything of it is applied: a block that ends early or is
  // damaged changes nothing, so that the parameter keeps one value that every view of it shows.
  PatchStorageBase* s0 = storage(0);
  // Without a storage this is 0, so no value is kept and the loop below never touches the null
  // pointer.
  const int64_t slots = s0 ? s0->count() : 0;
  ReadBlock block = readBlock(ar, chunkTag, [&](int32_t i) {
    // Added in 64 bits, because the index runs up to a count taken from the archive.
    const int64_t p = static_cast<int64_t>(first) + i;
    return p >= 0 && p < slots;  // else read and dropped
  });
  auto send = [&](int32_t p) {
    // With apply false the values are stored without any message or notification.
    if (!apply) return;
    // Raised for this one send only, so that later sends do not carry the mark.
    notFromAudio_ = true;
    sendPpc(p, 0, true);
    notFromAudio_ = false;
  };
  for (size_t k = 0; k < block.values.size(); ++k) {
    // For a first program of 0 or more, the kept values are an unbroken run from the start of the
    // block, so k is also the place in it: with first = 5, the value at k = 0 goes to program 5.
    const auto p = static_cast<int32_t>(first + static_cast<int64_t>(k));
    s0->set(block.values[k].data(), static_cast<int32_t>(block.values[k].size()), p);
    send(p);
  }
  // A single value read for the whole bank (a parameter that ignored program changes when it
  // was saved) fills every program. A block of several values keeps them where they are.
  if (program == -1 && !ignoresProgramChange() && block.count == 1 && block.count < slots && s0) {
    // A copy, because the loop also writes slot 0, the very bytes this would otherwise point into.
    // Null data gives an empty value.
    const std::vector<uint8_t> value(s0->data(0),
                                     s0->data(0) ? s0->data(0) + s0->size(0) : s0->data(0));
    for (int32_t p = 0; p < slots; ++p) {
      s0->set(value.data(), static_cast<int32_t>(value.size()), p);
      send(p);
    }
  }
  // A block read under another tag has no automation fields and leaves the present ones alone.
  if (block.automation) {
    automationId_ = block.automationId;
    sysex_ = std::move(block.sysex);
    if (apply) {
      sendAutomationId();
      sendAutomationSysex();
    }
  }
  const int32_t current = manager_ ? manager_->GetProgram() : 0;
  // Listeners are told only when the program they follow was covered: loading program 5 while 3 is
  // current changes the storage silently.
  if (apply && (ignoresProgramChange() || (current >= first && current <= last))) {
    notifyFieldChanged(FT_VALUE, 0);
    notifyFieldChanged(FT_NORMALIZED, 0);
    notifyFieldChanged(FT_AUTOMATION, 0);
    notifyFieldChanged(FT_AUTOMATION_SYSEX, 0);
  }
}

// Reads to the end of the block even for values that keep turns down, so the archive is left at
// whatever follows it.
template <class T, class Meta>
template <class Keep>
typename PatchParameter<T, Meta>::ReadBlock PatchParameter<T, Meta>::readBlock(CArchive& ar,
                                                                               int32_t chunkTag,
                                                                               Keep keep) const {
  ReadBlock block;
  block.count = ar.Read<int32_t>();
  if (block.count < 0)
    throw CArchiveException(CArchiveException::genericException, {},
                            "negative value count in a chunk");
  ar.CheckAvailable(static_cast<uint64_t>(block.count));  // every value takes at least one byte
  for (int32_t i = 0; i < block.count; ++i) {
    T v{};
    chunk_read_value(ar, v);
    // Holding happens here, before storage: a saved 12 under a range of 0 to 10 is kept as 10.
    if (keep(i)) block.values.push_back(patch_value_bytes(heldToRange(v)));
  }
  // Reading these fields under another tag would consume data that belongs to the next item in the
  // archive.
  if (chunkTag == kChunkTag) {
    block.automation = true;
    block.automationId = ar.Read<int32_t>();
    archive_read_wstring(ar, block.sysex);
  }
  return block;
}

template <class T, class Meta>
void PatchParameter<T, Meta>::readBlockIntoProgram(CArchive& ar, int32_t chunkTag,
                                                   int32_t program) {
  // Such a parameter has only slot 0, so the requested program is replaced before the slot is
  // checked.
  if (ignoresProgramChange()) program = 0;
  PatchStorageBase* s0 = storage(0);
  const bool exists = s0 && program >= 0 && program < s0->count();
  // Read whole first, as serializeBankValues reads.
  ReadBlock block = readBlock(ar, chunkTag, [&](int32_t i) { return i == 0 && exists; });
  // Only the first value of the block is used, whichever program it was saved from. Nothing is
  // stored or sent when the target slot does not exist.
  if (!block.values.empty()) {
    s0->set(block.values[0].data(), static_cast<int32_t>(block.values[0].size()), program);
    notFromAudio_ = true;
    sendPpc(program, 0, true);
    notFromAudio_ = false;
  }
  // Automation belongs to the parameter and not to a program, so it is taken over even when no
  // value was stored.
  if (block.automation) {
    automationId_ = block.automationId;
    sysex_ = std::move(block.sysex);
    sendAutomationId();
    sendAutomationSysex();
  }
  if (program == effectiveProgram()) {
    notifyFieldChanged(FT_VALUE, 0);
    notifyFieldChanged(FT_NORMALIZED, 0);
    notifyFieldChanged(FT_AUTOMATION, 0);
    notifyFieldChanged(FT_AUTOMATION_SYSEX, 0);
  }
}

// The header declares these instantiations extern and the bodies above are visible only here, so a
// new type needs a line in both places.
template class PatchParameter<float, MetaData_ranged<float>>;
template class PatchParameter<int, MetaData_ranged<int>>;
template class PatchParameter<int, MetaData_enum>;
template class PatchParameter<bool, MetaData_none>;
template class PatchParameter<CString, MetaData_filename>;
template class PatchParameter<MpBlob, MetaData_none>;

// The panel-side parameter types under their persistent ids.
TW_PERSISTENT_TYPE(PatchParameterEnum, 0)
TW_PERSISTENT_TYPE(PatchParameterText, 1)
TW_PERSISTENT_TYPE(PatchParameterBool, 4)
TW_PERSISTENT_TYPE(PatchParameterFloat, 6)
TW_PERSISTENT_TYPE(PatchParameterInt, 8)
TW_PERSISTENT_TYPE(PatchParameterBlob, 10)
