/*
 * Implements byte files over memory and over a POSIX descriptor, and turns errno values into
 * exceptions that carry a cause, the path and the system's text. Both kinds of file keep their own
 * position and share seek_target for its arithmetic, so a seek only sets a number and makes no
 * system call. DiskFile hands that position to pread and pwrite, and knows its length from the
 * fstat at opening and from its own writes. Its reads and writes check the audio thread's mark,
 * wait the test delay, then look at the descriptor, which is -1 once closed.
 */
#include "platform/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/audio_thread.h"

namespace {

const char* cause_text(CFileException::Cause cause) {
  switch (cause) {
    case CFileException::none: return "no error";
    case CFileException::genericException: return "file error";
    case CFileException::fileNotFound: return "file not found";
    case CFileException::badPath: return "bad path";
    case CFileException::tooManyOpenFiles: return "too many open files";
    case CFileException::accessDenied: return "access denied";
    case CFileException::invalidFile: return "invalid file";
    case CFileException::badSeek: return "bad seek";
    case CFileException::hardIO: return "input/output error";
    case CFileException::diskFull: return "disk full";
    case CFileException::endOfFile: return "unexpected end of file";
  }
  return "file error";
}

std::string file_message(CFileException::Cause cause, std::string_view path, int os_error,
                         std::string_view detail) {
  std::string m = ArchiveFileError::ComposeMessage(path, cause_text(cause), detail);
  // Zero means that no system call failed, so there is no system text to add.
  if (os_error != 0) {
    m.append(" (");
    m.append(std::strerror(os_error));
    m.append(")");
  }
  return m;
}

// New position for a seek, or -1 when it would fall before the start or overflow.
int64_t seek_target(int64_t offset, ByteFile::SeekPosition from, uint64_t position,
                    uint64_t length) {
  int64_t base = 0;
  if (from == ByteFile::current)
    base = static_cast<int64_t>(position);
  else if (from == ByteFile::end)
    base = static_cast<int64_t>(length);
  // Tested by subtraction, because the sum itself could overflow. The base is not negative, so a
  // negative offset needs no such test: base 100 with offset -30 gives 70, with offset -150 it
  // gives -50 and so -1.
  if (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) return -1;
  const int64_t target = base + offset;
  return target < 0 ? -1 : target;
}

}  // namespace

CFileException::CFileException(Cause cause, std::string_view path, int os_error,
                               std::string_view detail)
    : ArchiveFileError(file_message(cause, path, os_error, detail)),
      m_cause(cause),
      m_osError(os_error),
      m_fileName(text::from_utf8(path)) {}

std::string ArchiveFileError::ComposeMessage(std::string_view path, std::string_view cause,
                                             std::string_view detail) {
  std::string m;
  if (!path.empty()) {
    m.append(path);
    m.append(": ");
  }
  m.append(cause);
  if (!detail.empty()) {
    m.append(": ");
    m.append(detail);
  }
  return m;
}

CFileException::Cause CFileException::CauseFromErrno(int os_error) {
  switch (os_error) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EISDIR: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST: return accessDenied;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return diskFull;
    default: return genericException;
  }
}

void CFileException::ThrowErrno(std::string_view path, std::string_view detail) {
  // Saved first, because building the exception allocates and may change errno.
  const int e = errno;
  throw CFileException(CauseFromErrno(e), path, e, detail);
}

// ---- MemoryFile ----

MemoryFile::MemoryFile(std::vector<uint8_t> bytes) : m_buffer(std::move(bytes)) {}

// A non-null m_view is what makes the file read-only and selects the view in data(), GetLength()
// and Detach().
MemoryFile::MemoryFile(const uint8_t* data, size_t size) : m_view(data), m_viewSize(size) {
  static const uint8_t empty = 0;
  if (!m_view) m_view = &empty;  // a null view of no bytes is still a read-only file
}

size_t MemoryFile::Read(void* buffer, size_t count) {
  const uint64_t length = GetLength();
  // A seek may leave the position past the end; returning here keeps length - m_position from
  // wrapping round. With length 10 and position 8, a request for 5 bytes copies 2.
  if (m_position >= length || count == 0) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, length - m_position));
  std::memcpy(buffer, data() + m_position, n);
  m_position += n;
  return n;
}

void MemoryFile::Write(const void* buffer, size_t count) {
  if (m_view) throw CFileException(CFileException::accessDenied, {}, 0, "memory file is read only");
  if (count == 0) return;
  const uint64_t end = m_position + count;
  // Checked before resizing, so that an impossible size is reported as a CFileException and not as
  // the vector's own exception.
  if (end > m_buffer.max_size()) throw CFileException(CFileException::diskFull, {});
  // Writing after a seek past the end fills the gap with zeros: with 4 bytes held, 2 bytes written
  // at position 10 make the size 12, and bytes 4 to 9 are zero. A write inside the buffer leaves
  // its size alone.
  if (end > m_buffer.size()) m_buffer.resize(static_cast<size_t>(end));
  std::memcpy(m_buffer.data() + m_position, buffer, count);
  m_position = end;
}

uint64_t MemoryFile::Seek(int64_t offset, SeekPosition from) {
  const int64_t target = seek_target(offset, from, m_position, GetLength());
  if (target < 0) throw CFileException(CFileException::badSeek, {});
  m_position = static_cast<uint64_t>(target);
  return m_position;
}

std::vector<uint8_t> MemoryFile::Detach() {
  std::vector<uint8_t> out;
  if (m_view)
    out.assign(m_view, m_view + m_viewSize);
  else
    out.swap(m_buffer);
  // Dropping the view also ends the read-only state: the file is then an empty, growable one.
  m_view = nullptr;
  m_viewSize = 0;
  m_position = 0;
  return out;
}

// ---- slow file system ----

namespace file_io_delay {

namespace {
std::atomic<int> g_delayMs{0};
}  // namespace

void set_ms(int milliseconds) { g_delayMs.store(milliseconds > 0 ? milliseconds : 0); }
// Relaxed order is enough, since the delay is a lone number that publishes no other data.
int ms() { return g_delayMs.load(std::memory_order_relaxed); }
void wait() {
  if (const int d = ms(); d > 0) std::this_thread::sleep_for(std::chrono::milliseconds(d));
}

}  // namespace file_io_delay

// ---- DiskFile ----

DiskFile::DiskFile(const std::string& path, OpenMode mode) : m_path(path) {
  audio_thread::check_file_call("DiskFile::DiskFile");
  // Keeps the descriptor from being inherited by a program started with exec.
  int flags = O_CLOEXEC;
  switch (mode) {
    case modeRead: flags |= O_RDONLY; break;
    case modeCreate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case modeReadWrite: flags |= O_RDWR; break;
  }
  // A signal can interrupt the opening before it is done; it is then simply tried again.
  do {
    m_fd = ::open(path.c_str(), flags, 0666);
  } while (m_fd < 0 && errno == EINTR);
  if (m_fd < 0) CFileException::ThrowErrno(m_path);
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) {
    // The close may overwrite errno, so the value is kept. The descriptor must be closed here
    // because the destructor does not run for an object whose constructor throws.
    const int e = errno;
    ::close(m_fd);
    m_fd = -1;
    throw CFileException(CFileException::CauseFromErrno(e), m_path, e);
  }
  // Opening a folder read-only succeeds on POSIX systems, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    throw CFileException(CFileException::badPath, m_path, EISDIR);
  }
  m_length = static_cast<uint64_t>(st.st_size);
}

DiskFile::~DiskFile() {
  // A file already closed returns before the check, so destroying it is allowed even on a marked
  // thread.
  if (m_fd < 0) return;
  audio_thread::check_file_call("DiskFile::~DiskFile");
  ::close(m_fd);
}

void DiskFile::Close() {
  if (m_fd < 0) return;
  audio_thread::check_file_call("DiskFile::Close");
  const int fd = m_fd;
  // Cleared before the close, so that the destructor cannot close the same number again after an
  // exception, when it may already belong to another file.
  m_fd = -1;
  if (::close(fd) != 0 && errno != EINTR) CFileException::ThrowErrno(m_path);
}

FileIdentity DiskFile::Identity() const {
  audio_thread::check_file_call("DiskFile::Identity");
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) CFileException::ThrowErrno(m_path);
  // The time is joined into one count of nanoseconds: 2 s and 5 ns give 2000000005.
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
          static_cast<uint64_t>(st.st_size),
          int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

size_t DiskFile::Read(void* buffer, size_t count) {
  audio_thread::check_file_call("DiskFile::Read");
  file_io_delay::wait();
  if (m_fd < 0) throw CFileException(CFileException::invalidFile, m_path, 0, "file is closed");
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // One call may deliver less than asked, so the loop goes on with the rest: after 60 of 100
    // bytes it asks for 40 at the advanced position. If a later call fails, the position stays
    // after the bytes already read.
    const ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(m_position));
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowErrno(m_path);
    }
    // Zero bytes mean the end of the file; the caller sees it as a short count.
    if (n == 0) break;
    done += static_cast<size_t>(n);
    m_position += static_cast<uint64_t>(n);
  }
  return done;
}

void DiskFile::Write(const void* buffer, size_t count) {
  audio_thread::check_file_call("DiskFile::Write");
  file_io_delay::wait();
  if (m_fd < 0) throw CFileException(CFileException::invalidFile, m_path, 0, "file is closed");
  size_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(m_fd, in + done, count - done, static_cast<off_t>(m_position));
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowErrno(m_path);
    }
    done += static_cast<size_t>(n);
    m_position += static_cast<uint64_t>(n);
  }
  // Overwriting inside the file keeps the length: 10 bytes written at 20 leave a length of 100,
  // while written at 95 they make it 105.
  m_length = std::max(m_length, m_position);
}

uint64_t DiskFile::Seek(int64_t offset, SeekPosition from) {
  const int64_t target = seek_target(offset, from, m_position, m_length);
  if (target < 0) throw CFileException(CFileException::badSeek, m_path);
  // A position past the end is accepted; the length changes only when something is written there.
  m_position = static_cast<uint64_t>(target);
  return m_position;
}
