#pragma once
// Files a project carries inside its document: module libraries (written into the plug-in's
// data folder and registered when the project loads) and the MIDI, WAV and SoundFont files its
// modules play (kept in memory and opened from there when no disk file of that name exists).
// GUI thread (the project load); the kept data files are read-only afterwards.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/text.h"

class ModuleRegistry;

class imbedded_file : public CObject {
  TW_DECLARE_SERIAL(imbedded_file)

 public:
  imbedded_file() = default;
  imbedded_file(CString name, std::vector<uint8_t> bytes)
      : name_(std::move(name)), bytes_(std::move(bytes)) {}

  // Load only: the name, the int32 size, the bytes. A size that is negative or larger than the
  // bytes left refuses the document (end of file).
  void Serialize(CArchive& ar) override;

  // Writes the file into `folder` (UTF-8, ending in "/") unless a file there is at least as new
  // as `referenceTime` (nanoseconds since the epoch), and answers its path. Only the stored
  // name's last part counts, and a name that would leave the folder or is empty is refused;
  // a refused name or a failed write answers an empty path. The write goes to a temporary name
  // and is renamed over the target, replacing (never following) a symbolic link.
  std::string Extract(const std::string& folder, int64_t referenceTime) const;

  const CString& GetName() const { return name_; }
  // The stored name after its last backslash.
  CString GetFileName() const;
  int32_t GetSize() const { return static_cast<int32_t>(bytes_.size()); }
  const std::vector<uint8_t>& GetBytes() const { return bytes_; }

 private:
  CString name_;
  std::vector<uint8_t> bytes_;
};

// Where imbedded_file::Extract puts a file named `name` in `folder` (empty for a refused name),
// and whether it would write it (`stale`: no regular file there at least as new as
// `referenceTime`).
std::string extract_path(CStringView name, const std::string& folder, int64_t referenceTime,
                         bool& stale);
// imbedded_file::Extract for a file named `name` holding `bytes`, with the same rules.
std::string extract_file(CStringView name, std::span<const uint8_t> bytes,
                         const std::string& folder, int64_t referenceTime);

using EmbeddedFileList = std::vector<std::unique_ptr<imbedded_file>>;

// The document's list of embedded files (a count, then imbedded_file references).
EmbeddedFileList read_embedded_files(CArchive& ar);

// What the application keeps of a project's embedded files.
class EmbeddedFiles {
 public:
  // Once per process (nothing while the registry is marked loaded) and once per holder (a
  // holder that has files drops a second list): every file that is not "mid", "wav" or "sf2"
  // is extracted into the data folder (created on the first such file) with the library's
  // last-write time as reference, handed to the registry's scan_module_file and dropped; the
  // media files stay.
  void Take(EmbeddedFileList files, ModuleRegistry& registry, const std::string& dataFolder,
            int64_t libraryTime);
  // The kept file whose name (after its last backslash) equals `fileName`, or null.
  const imbedded_file* Find(CStringView fileName) const;
  const EmbeddedFileList& Files() const { return files_; }

 private:
  EmbeddedFileList files_;
};
