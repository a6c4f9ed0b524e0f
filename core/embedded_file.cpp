/*
 * Reads the files stored in a document and sorts them into two kinds. Module files are written to
 * a folder, offered to the registry and dropped from memory, while media files stay in the list
 * for lookup by name. Extraction first reduces the stored name to a bare file name, then compares
 * times to decide whether to write.
 */
#include "core/embedded_file.h"

#include <sys/stat.h>

#include "core/conversion.h"
#include "core/doc_ob.h"
#include "core/module_registry.h"
#include "platform/files.h"

TW_IMPLEMENT_SERIAL(imbedded_file, CObject, 1)

namespace {

// The last part of a stored name, or empty when it is no plain file name.
std::string safe_file_name(CStringView stored) {
  // Both separators count, whatever the platform: C:\lib\a.dll gives a.dll, and a name ending in a
  // separator gives an empty part, which is refused below.
  const size_t cut = stored.find_last_of(u"\\/");
  const CString last(cut == CStringView::npos ? stored : stored.substr(cut + 1));
  if (last.empty() || last == u"." || last == u".." || last.find(u'\0') != CString::npos) return {};
  return text::to_utf8(last);
}

// Last-write time of a regular file at the path (a symbolic link counts as absent).
int64_t regular_file_time(const std::string& path) {
  struct stat st {};
  // An absent file answers 0, so it is older than any positive reference time.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

void imbedded_file::Serialize(CArchive& ar) {
  require_loading(ar);
  name_ = ar.ReadString();
  int32_t size = 0;
  ar >> size;
  // Tested before the cast below, which would turn -1 into a huge unsigned size.
  if (size < 0)
    throw CArchiveException(CArchiveException::genericException, {}, "negative embedded file size");
  bytes_ = ar.ReadBytes(static_cast<size_t>(size));
}

CString imbedded_file::GetFileName() const { return file_name_of_path(name_); }

std::string extract_path(CStringView name, const std::string& folder, int64_t referenceTime,
                         bool& stale) {
  const std::string fileName = safe_file_name(name);
  stale = false;
  if (fileName.empty()) return {};
  std::string path = folder + fileName;
  // The comparison is strict, so a file with exactly the reference time is kept.
  stale = referenceTime > regular_file_time(path);
  return path;
}

std::string extract_file(CStringView name, std::span<const uint8_t> bytes,
                         const std::string& folder, int64_t referenceTime) {
  bool stale = false;
  const std::string path = extract_path(name, folder, referenceTime, stale);
  if (path.empty()) return {};
  if (stale) {
    try {
      files::write_file_atomic(path, bytes);
    } catch (const std::exception&) {
      // A failed write is reported like a refused name, so callers need to test only for an empty
      // path.
      return {};
    }
  }
  return path;
}

std::string imbedded_file::Extract(const std::string& folder, int64_t referenceTime) const {
  return extract_file(name_, bytes_, folder, referenceTime);
}

EmbeddedFileList read_embedded_files(CArchive& ar) {
  EmbeddedFileList files;
  for (uint32_t n = ar.ReadCount(); n > 0; --n) {
    // A null reference uses up its count but adds no entry, so the list can be shorter than the
    // stored count.
    if (imbedded_file* f = ar.ReadOwnedAs<imbedded_file>()) files.emplace_back(f);
  }
  return files;
}

void EmbeddedFiles::Take(EmbeddedFileList files, ModuleRegistry& registry,
                         const std::string& dataFolder, int64_t libraryTime) {
  // The list was passed by value, so returning here frees the files it holds.
  if (registry.is_loaded() || files.empty() || !files_.empty()) return;
  files_ = std::move(files);
  bool folderMade = false;
  for (auto it = files_.begin(); it != files_.end();) {
    const CString extension = file_extension((*it)->GetFileName());
    if (extension == u"mid" || extension == u"wav" || extension == u"sf2") {
      ++it;
      continue;
    }
    if (!folderMade) {
      try {
        files::create_folders(dataFolder);
      } catch (const std::exception&) {}
      // Set even after a failure, so the folder is tried once per call; a write that then fails
      // gives an empty path.
      folderMade = true;
    }
    const std::string path = (*it)->Extract(dataFolder, libraryTime);
    const size_t slash = path.find_last_of('/');
    const CString name =
        text::from_utf8(slash == std::string::npos ? path : path.substr(slash + 1));
    // An empty path (nothing written) has no module extension: nothing is registered.
    registry.scan_module_file(CString(), name, text::from_utf8(path));
    // Frees the file's bytes and yields the next position, so the iterator is not stepped here as
    // it is for media files.
    it = files_.erase(it);
  }
}

// With duplicate names the first in document order wins. The pointer is borrowed and lasts as long
// as this holder keeps the file.
const imbedded_file* EmbeddedFiles::Find(CStringView fileName) const {
  for (const auto& f : files_)
    if (f->GetFileName() == fileName) return f.get();
  return nullptr;
}
