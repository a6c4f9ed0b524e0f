#pragma once
// Files of the class library: the abstract byte file that archives read and write, a memory file
// and a disk file, and the exceptions of both layers' common base.
// A file object is used by one thread at a time. Disk files are never used on the audio thread
// (platform/audio_thread.h checks it in debug and sanitizer builds); memory files may be.

#include "platform/text.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

// Base of the class library's exceptions. Caught by reference; what() is UTF-8.
class ArchiveFileError : public std::exception {
 public:
  explicit ArchiveFileError(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }
  CString GetErrorMessage() const { return text::from_utf8(m_message); }

  // The message form of the exceptions that concern a file: "path: cause: detail", leaving out
  // an empty path or detail.
  static std::string ComposeMessage(std::string_view path, std::string_view cause,
                                    std::string_view detail);

 private:
  std::string m_message;
};

// A file operation failed. The message names the path (when there is one) and the system's text.
class CFileException : public ArchiveFileError {
 public:
  enum Cause {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    badSeek = 9,
    hardIO = 10,
    diskFull = 13,
    endOfFile = 14,
  };

  // `path` is UTF-8 (the file system's form); `os_error` an errno value or 0.
  CFileException(Cause cause, std::string_view path, int os_error = 0,
                 std::string_view detail = {});

  // The cause that an errno value stands for.
  static Cause CauseFromErrno(int os_error);
  // Throws the exception for the current errno.
  [[noreturn]] static void ThrowErrno(std::string_view path, std::string_view detail = {});

  Cause m_cause;
  int m_osError;
  CString m_fileName;
};

// A random-access byte file.
class ByteFile {
 public:
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  ByteFile() = default;
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  virtual ~ByteFile() = default;

  // Reads up to `count` bytes; answers how many were read (fewer only at the end of the file).
  virtual size_t Read(void* buffer, size_t count) = 0;
  // Writes all `count` bytes or throws CFileException.
  virtual void Write(const void* buffer, size_t count) = 0;
  virtual uint64_t GetPosition() const = 0;
  virtual uint64_t GetLength() const = 0;
  // Moves the position; a position before the start throws CFileException (badSeek). Answers
  // the new position.
  virtual uint64_t Seek(int64_t offset, SeekPosition from) = 0;
  // UTF-8 path for messages; empty for memory files.
  virtual std::string GetFilePath() const { return {}; }

  // Bytes between the position and the end (0 past the end).
  uint64_t BytesRemaining() const {
    const uint64_t length = GetLength(), position = GetPosition();
    return position < length ? length - position : 0;
  }
};

// A file in memory: either an owned buffer that grows as it is written, or a read-only view of
// the caller's bytes (which must outlive the file).
class MemoryFile : public ByteFile {
 public:
  MemoryFile() = default;                           // empty, growable
  explicit MemoryFile(std::vector<uint8_t> bytes);  // owned copy, readable and writable
  MemoryFile(const uint8_t* data, size_t size);     // read-only view; Write throws accessDenied

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  uint64_t GetPosition() const override { return m_position; }
  uint64_t GetLength() const override { return m_view ? m_viewSize : m_buffer.size(); }
  uint64_t Seek(int64_t offset, SeekPosition from) override;

  // The file's bytes (a view; valid until the next write).
  const uint8_t* data() const { return m_view ? m_view : m_buffer.data(); }
  size_t size() const { return static_cast<size_t>(GetLength()); }
  // Takes the owned buffer out (a copy for a read-only view); the file is empty afterwards.
  std::vector<uint8_t> Detach();

 private:
  std::vector<uint8_t> m_buffer;
  const uint8_t* m_view = nullptr;
  size_t m_viewSize = 0;
  uint64_t m_position = 0;
};

// Which file a descriptor has open and how it stood: two opens of one unchanged file give equal
// identities; a file replaced or rewritten since gives another.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A slow file system for tests: every read and write of a disk file (DiskFile,
// files::ReplacingFile) first waits this many milliseconds; 0, the default, waits not at all.
// Any thread.
namespace file_io_delay {
void set_ms(int milliseconds);
int ms();
// Waits the delay (the file functions call it).
void wait();
}  // namespace file_io_delay

// A file on disk (POSIX descriptor, unbuffered). Paths are UTF-8.
class DiskFile : public ByteFile {
 public:
  enum OpenMode {
    modeRead,       // existing file, read only
    modeCreate,     // create or truncate, write only
    modeReadWrite,  // existing file, read and write
  };

  DiskFile(const std::string& path, OpenMode mode);  // throws CFileException
  ~DiskFile() override;

  size_t Read(void* buffer, size_t count) override;
  void Write(const void* buffer, size_t count) override;
  uint64_t GetPosition() const override { return m_position; }
  uint64_t GetLength() const override { return m_length; }
  uint64_t Seek(int64_t offset, SeekPosition from) override;
  std::string GetFilePath() const override { return m_path; }

  // Closes the descriptor, reporting an error of the close (a late write error) as an exception.
  void Close();
  // The open file's identity now; throws CFileException.
  FileIdentity Identity() const;

 private:
  std::string m_path;
  int m_fd = -1;
  uint64_t m_position = 0;
  uint64_t m_length = 0;
};
