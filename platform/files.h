#pragma once
// Whole-file helpers over the file system. Paths are UTF-8 with "/" separators (convert document
// paths first). Failures raise CFileException naming the path. Any thread.

#include "platform/byte_file.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace files {

// The whole file.
std::vector<uint8_t> read_file(const std::string& path);

// Writes the file under a temporary name in the same folder, then renames it over `path`, so that
// readers see either the old or the new file, never a part. A symbolic link at `path` is replaced,
// not followed. An existing file's permission bits are kept.
void write_file_atomic(const std::string& path, std::span<const uint8_t> bytes);

// A regular file (links followed) / a folder exists at the path.
bool file_exists(const std::string& path);
bool folder_exists(const std::string& path);

// Last modification time in nanoseconds since the epoch; none when there is no such file.
std::optional<int64_t> modification_time_ns(const std::string& path);

// Creates the folder and any missing parents. An existing folder is fine.
void create_folders(const std::string& path);

// A new version of the file at `path`: written under a temporary name in the same folder and put
// in place by Commit() (a rename, so readers see either the old file or the whole new one). A
// version that is not committed (Discard(), or the object destroyed) is removed and leaves the
// old file as it was. A symbolic link at `path` is replaced, not followed; an existing file's
// permission bits are kept. Used by one thread at a time.
class ReplacingFile : public ByteFile {
 public:
  // Creates the temporary file; throws CFileException naming `path`.
  explicit ReplacingFile(const std::string& path);
  ~ReplacingFile() override;

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  uint64_t GetPosition() const override { return position_; }
  uint64_t GetLength() const override { return length_; }
  uint64_t Seek(int64_t offset, SeekPosition from) override;
  // The path the file will have.
  std::string GetFilePath() const override { return path_; }
  const std::string& TemporaryPath() const { return temp_; }

  // Closes the file and renames it over `path`; throws CFileException (the temporary file is
  // removed then).
  void Commit();
  // Closes and removes the temporary file. No effect once committed or discarded.
  void Discard() noexcept;

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  uint64_t position_ = 0;
  uint64_t length_ = 0;
};

}  // namespace files
