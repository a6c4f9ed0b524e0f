#pragma once
// Whole-file helpers over the file system. Paths are UTF-8 with "/" separators (convert document
// paths first). Failures raise CFileException naming the path. Any thread.

#include "platform/cfile.h"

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

}  // namespace files
