// Program (fxp) and bank (fxb) files of a module with patch memory, and its program commands.

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/conversion.h"
#include "core/cug.h"
#include "platform/byte_file.h"
#include "platform/files.h"
#include "platform/user_message.h"

namespace {

// Four-character codes of the files, as big-endian words.
constexpr int32_t kChunkMagic = 0x43636E4B;   // "CcnK"
// Stored as the third header word, at offset 8. Loading compares it with the kind asked for, so a
// bank file offered as a program is refused.
constexpr int32_t kProgramKind = 0x46504368;  // "FPCh"
constexpr int32_t kBankKind = 0x46424368;     // "FBCh"
// A file with this id is accepted by every module, as is one with kOwnFamilyId.
constexpr int32_t kAnyPluginId = 0x20202020;  // four blanks
constexpr int32_t kOwnFamilyId = 0x54577672;  // "TWvr"

// The chunk follows its own size word directly: in a program file the size is at 56 and the chunk
// at 60, in a bank file 156 and 160.
constexpr size_t kProgramChunkOffset = 60;
constexpr size_t kBankSizeOffset = 156;
constexpr size_t kBankChunkOffset = 160;
constexpr size_t kNameOffset = 28;
constexpr size_t kNameBytes = 28;

// The caller must have sized the buffer to at least `at + 4` bytes, since nothing is checked here.
// Going through unsigned keeps the bit pattern of negative values: -2 is written as FF FF FF FE.
void put_be32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  b[at] = static_cast<uint8_t>(u >> 24);
  b[at + 1] = static_cast<uint8_t>(u >> 16);
  b[at + 2] = static_cast<uint8_t>(u >> 8);
  b[at + 3] = static_cast<uint8_t>(u);
}

// Inverse of put_be32, with the same demand on the buffer. Each byte is widened to unsigned before
// its shift, because shifting a high byte by 24 as int would reach the sign bit.
int32_t get_be32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(
      (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
      (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]));
}

// A document path reaching the file system: "\" becomes "/".
std::string file_system_path(const CString& path) {
  CString native = path;
  std::replace(native.begin(), native.end(), u'\\', u'/');
  return text::to_utf8(native);
}

void could_not_open(const CFileException& e) {
  // A nonzero system error code gives the system's wording; with zero there, the exception's own
  // text is shown.
  std::string reason = e.m_osError ? std::strerror(e.m_osError) : e.what();
  if (reason.size() > 1024) reason.resize(1024);
  user_message::show(user_message::Type::warning,
                     text::wformat("Couldn't open file: %s", reason.c_str()));
}

void not_compatible(int32_t pluginId) {
  user_message::show(user_message::Type::plain,
                     u"This file not compatible - " + fourcc_to_string(pluginId));
}

}  // namespace

void CUG_with_patches::OpenPatchView() {
  if (IDocument* doc = GetDocument())
    doc->OpenView(this, kPanelView, GetTitle(), GetPatchViewArgument());
}

// Answers 1 for a command handled here and 0 for the rest, so the caller can tell whether to look
// further. The flag passed on is true for a single program and false for the whole bank.
int32_t CUG_with_patches::OnCommand(int32_t, int32_t command) {
  switch (command) {
    case 34909: LoadPatchFile(false, {}); return 1;
    case 34910: SavePatchFile(false, {}); return 1;
    case 34911: LoadPatchFile(true, {}); return 1;
    case 34912: SavePatchFile(true, {}); return 1;
    default: break;
  }
  // The range holds 128 ids, mapped to program indexes from zero: 34928 selects program 0, 34930
  // program 2 and 35055 program 127.
  if (command >= 34928 && command <= 35055) {
    SetCurrentProgram(command - 34928);
    return 1;
  }
  return 0;
}

namespace {
// Null until setPatchCopyDialog is called; until then asking for the dialog does nothing.
CUG_with_patches::PatchCopyDialog g_patch_copy_dialog = nullptr;
}

void CUG_with_patches::setPatchCopyDialog(PatchCopyDialog dialog) { g_patch_copy_dialog = dialog; }

void CUG_with_patches::ShowPatchCopyDialog() {
  if (g_patch_copy_dialog) g_patch_copy_dialog(this);
}

// The same file actions as OnCommand under small numbers, plus the copy dialog. Unknown numbers
// are ignored.
void CUG_with_patches::RunPatchCommand(int32_t command) {
  switch (command) {
    case 1: ShowPatchCopyDialog(); break;
    case 2: LoadPatchFile(true, {}); break;
    case 3: SavePatchFile(true, {}); break;
    case 4: LoadPatchFile(false, {}); break;
    case 5: SavePatchFile(false, {}); break;
    default: break;
  }
}

// An empty result means there is no path to use, and SaveFxFile and LoadFxFile give up on it.
// Without a document the path is used as given, with no completion.
CString CUG_with_patches::ResolvePatchPath(bool programOnly, const CString& path) {
  if (path.empty()) return {};
  IDocument* doc = GetDocument();
  return doc ? doc->CompleteFilePath(path, programOnly ? u"fxp" : u"fxb") : path;
}

// True means only that the question was put, not that a file was chosen. `then` runs just for a
// chosen, non-empty name, so the save and load methods that call themselves from it do not ask
// again.
bool CUG_with_patches::AskPatchPath(bool forReading, bool programOnly,
                                    std::function<void(const CString&)> then) {
  IDocument* doc = GetDocument();
  if (!doc) return false;
  CString defaultName;
  // Only saving proposes a name: the title alone for a bank, title and program name joined by " -
  // " for a program.
  if (!forReading)
    defaultName = programOnly ? GetTitle() + u" - " + GetCurrentProgramName() : GetTitle();
  doc->ChooseFile(forReading, programOnly ? u"fxp" : u"fxb", defaultName,
                  [then](bool chosen, const CString& name) {
                    if (chosen && !name.empty()) then(name);
                  });
  return true;
}

// With an empty path the answer is false although nothing has failed: the write is left to the
// second call, made with the chosen path, and its result does not reach the first caller.
bool CUG_with_patches::SavePatchFile(bool programOnly, const CString& path) {
  if (path.empty()) {
    // Asked first; the file is written when the answer comes.
    AskPatchPath(false, programOnly, [this, programOnly](const CString& chosen) {
      SavePatchFile(programOnly, chosen);
    });
    return false;
  }
  if (!UsesChunks()) {
    SaveBankFile(programOnly, path);
    return true;
  }
  return SaveFxFile(programOnly, path);
}

bool CUG_with_patches::LoadPatchFile(bool programOnly, const CString& path) {
  if (path.empty()) {
    AskPatchPath(true, programOnly, [this, programOnly](const CString& chosen) {
      LoadPatchFile(programOnly, chosen);
    });
    return false;
  }
  bool loaded = true;
  if (UsesChunks()) {
    loaded = LoadFxFile(programOnly, path);
  } else {
    LoadBankFile(programOnly, path);
  }
  // Reached after a refused file as well as after a loaded one, but not when the path is still
  // being asked for.
  OnPatchesChanged();
  return loaded;
}

bool CUG_with_patches::SaveFxFile(bool programOnly, const CString& path) {
  const CString target = ResolvePatchPath(programOnly, path);
  if (target.empty()) return false;

  // The chunk first: a module that gives none leaves the file system untouched.
  const uint8_t* chunk = nullptr;
  const int32_t chunkSize = GetChunk(&chunk, programOnly);
  if (chunkSize <= 0 || !chunk) {
    user_message::show(user_message::Type::plain, u"Save Disabled by plugin");
    return false;
  }

  const size_t chunkOffset = programOnly ? kProgramChunkOffset : kBankChunkOffset;
  // The zero fill matters: it ends and pads the program name, and leaves the header bytes not
  // written below at zero. Its length is exactly the chunk's offset, so appending the chunk puts
  // it in the right place.
  std::vector<uint8_t> bytes(chunkOffset, 0);
  put_be32(bytes, 0, kChunkMagic);
  put_be32(bytes, 4, 0);  // byte size: written as 0
  put_be32(bytes, 8, programOnly ? kProgramKind : kBankKind);
  put_be32(bytes, 12, 1);
  put_be32(bytes, 16, GetUniqueId());
  put_be32(bytes, 20, GetPluginVersion());
  if (programOnly) {
    put_be32(bytes, 24, 1);
    char name[20] = {};
    to_narrow(GetCurrentProgramName(), name, sizeof(name));
    // The name is copied without its terminator. A name that fits the 20-byte buffer cannot reach
    // the size word at 56, as its field runs from 28 to 55.
    std::memcpy(bytes.data() + kNameOffset, name, std::strlen(name));
    put_be32(bytes, 56, chunkSize);
  } else {
    put_be32(bytes, 24, GetProgramCount());
    put_be32(bytes, kBankSizeOffset, chunkSize);
  }
  bytes.insert(bytes.end(), chunk, chunk + chunkSize);

  try {
    files::write_file_atomic(file_system_path(target), bytes);
  } catch (const CFileException& e) {
    could_not_open(e);
    return false;
  }
  return true;
}

// All checks come before the first change to the module, so a refused file alters neither the
// program name nor the chunk.
bool CUG_with_patches::LoadFxFile(bool programOnly, const CString& path) {
  const CString source = ResolvePatchPath(programOnly, path);
  if (source.empty()) return false;

  std::vector<uint8_t> bytes;
  try {
    bytes = files::read_file(file_system_path(source));
  } catch (const CFileException& e) {
    could_not_open(e);
    return false;
  }

  const size_t chunkOffset = programOnly ? kProgramChunkOffset : kBankChunkOffset;
  // Guards the fixed-offset reads that follow. The id occupies bytes 16 to 19, so a shorter file
  // can name it in the message only from 20 bytes on; otherwise 0 is passed.
  if (bytes.size() < chunkOffset) {
    not_compatible(bytes.size() >= 20 ? get_be32(bytes, 16) : 0);
    return false;
  }
  const int32_t pluginId = get_be32(bytes, 16);
  // The byte-size word is not checked: files in the wild carry any value there.
  if (get_be32(bytes, 0) != kChunkMagic ||
      get_be32(bytes, 8) != (programOnly ? kProgramKind : kBankKind)) {
    not_compatible(pluginId);
    return false;
  }
  const int32_t own = GetUniqueId();
  // A foreign id is refused unless the file or the module carries the family id, or the file's id
  // is blank. A module whose own id is kOwnFamilyId therefore takes files with any id.
  if (pluginId != own && pluginId != kAnyPluginId && pluginId != kOwnFamilyId &&
      own != kOwnFamilyId) {
    not_compatible(pluginId);
    return false;
  }
  const int32_t chunkSize = get_be32(bytes, programOnly ? 56 : kBankSizeOffset);
  // The sign is tested before the cast, which would turn a negative size into a huge one. The
  // subtraction cannot wrap after the length check above. A 100-byte program file allows a chunk
  // of up to 40 bytes; extra bytes after the chunk are accepted.
  if (chunkSize < 0 || static_cast<uint64_t>(chunkSize) > bytes.size() - chunkOffset) {
    not_compatible(pluginId);
    return false;
  }

  if (programOnly) {
    // The field may be filled to its last byte with no terminator, so the length is capped at 28.
    const char* name = reinterpret_cast<const char*>(bytes.data() + kNameOffset);
    SetCurrentProgramName(to_wide_string(std::string_view(name, strnlen(name, kNameBytes))));
  }
  SetChunk(bytes.data() + chunkOffset, chunkSize, programOnly);
  return true;
}
