/*
 * Reads whole files, answers questions about paths, and replaces files so that a path passes from
 * old content to new in one rename. write_file_atomic and ReplacingFile both write to a temporary
 * from create_temporary_beside, which lies in the target's own folder because rename cannot cross
 * file systems. write_file_atomic does the whole sequence in one call and removes the temporary
 * when a step fails. ReplacingFile spreads it over reads, writes and seeks until Commit or
 * Discard; either sets fd_ to -1, after which the destructor has nothing left to do.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <filesystem>

#include "platform/audio_thread.h"

namespace files {

std::vector<uint8_t> read_file(const std::string& path) {
  DiskFile file(path, DiskFile::modeRead);
  std::vector<uint8_t> bytes(static_cast<size_t>(file.GetLength()));
  // Cuts the buffer to what was really read, in case the file shrank after its length was taken.
  bytes.resize(file.Read(bytes.data(), bytes.size()));
  // A file that grew since it was opened: take the rest too.
  uint8_t chunk[65536];
  for (size_t n; (n = file.Read(chunk, sizeof chunk)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

namespace {

// Creates a new temporary file beside `path` (open for `access`, with the permission bits of an
// existing file at `path`); answers its descriptor and sets `temp`. Throws CFileException.
int create_temporary_beside(const std::string& path, int access, std::string& temp) {
  // Shared by all threads, so that two replacements at once in this process get different names;
  // the process id in the name separates processes.
  static std::atomic<uint32_t> counter{0};
  const std::filesystem::path target(path);
  // A bare file name has no parent and uses the current folder. For "skins/a.bin", process 412 and
  // counter 0 the temporary is "skins/.a.bin.tmp-412-0".
  const std::string folder =
      target.has_parent_path() ? target.parent_path().string() : std::string(".");
  const std::string base = target.filename().string();
  // A path ending in a slash has an empty file name and is refused here too.
  if (base.empty() || base == "." || base == "..")
    throw CFileException(CFileException::badPath, path, 0, "not a file name");
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = folder + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
    // O_EXCL makes the call fail if the name exists, even as a symbolic link, so no existing file
    // is opened or overwritten.
    fd = ::open(temp.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    // A taken name is tried again with the next counter value, until attempt 101 gives up; another
    // error ends the loop at once. The exception names the target, which the caller knows, and not
    // the temporary.
    if (fd < 0 && (errno != EEXIST || attempt > 100)) CFileException::ThrowErrno(path);
  }
  struct stat old {};
  // lstat does not follow a symbolic link, so a link at the path passes on no permissions. The
  // mask drops the file type: mode 0100640 gives 0640. With no regular file there, the new file
  // keeps 0666 less the umask.
  if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd, old.st_mode & 07777) != 0) {
    const int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    throw CFileException(CFileException::CauseFromErrno(e), path, e);
  }
  return fd;
}

}  // namespace

void write_file_atomic(const std::string& path, std::span<const uint8_t> bytes) {
  audio_thread::check_file_call("files::write_file_atomic");
  std::string temp;
  const int fd = create_temporary_beside(path, O_WRONLY, temp);
  // Takes the error as a value, because close and unlink may change errno before the exception is
  // built.
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw CFileException(CFileException::CauseFromErrno(error), path, error);
  };
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the path naming an
  // incomplete file.
  if (::fsync(fd) != 0) fail(errno);
  // fail() is not used from here on, since it would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    throw CFileException(CFileException::CauseFromErrno(e), path, e);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    throw CFileException(CFileException::CauseFromErrno(e), path, e);
  }
}

bool file_exists(const std::string& path) {
  audio_thread::check_file_call("files::file_exists");
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts. A failure of any kind, such
  // as a folder that may not be searched, answers false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folder_exists(const std::string& path) {
  audio_thread::check_file_call("files::folder_exists");
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<int64_t> modification_time_ns(const std::string& path) {
  audio_thread::check_file_call("files::modification_time_ns");
  struct stat st {};
  // Every failure gives an empty result, not only a missing file.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void create_folders(const std::string& path) {
  audio_thread::check_file_call("files::create_folders");
  if (path.empty()) throw CFileException(CFileException::badPath, path, 0, "empty path");
  std::error_code ec;
  // The error_code form keeps std::filesystem from throwing its own exception; folders that
  // already exist are no error.
  std::filesystem::create_directories(path, ec);
  if (ec) throw CFileException(CFileException::CauseFromErrno(ec.value()), path, ec.value());
  if (!folder_exists(path)) throw CFileException(CFileException::badPath, path, ENOTDIR);
}

ReplacingFile::ReplacingFile(const std::string& path) : path_(path) {
  audio_thread::check_file_call("files::ReplacingFile::ReplacingFile");
  // Open for reading as well, so that written bytes can be read back before Commit. If this
  // throws, there is no temporary left to remove.
  fd_ = create_temporary_beside(path, O_RDWR, temp_);
}

ReplacingFile::~ReplacingFile() { Discard(); }

size_t ReplacingFile::Read(void* buffer, size_t count) {
  audio_thread::check_file_call("files::ReplacingFile::Read");
  file_io_delay::wait();
  if (fd_ < 0) throw CFileException(CFileException::invalidFile, path_, 0, "file is closed");
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < count) {
    // As the position is passed with each call, reads and writes share position_ and the
    // descriptor's own offset is not used.
    const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(position_));
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowErrno(path_);
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
    position_ += static_cast<uint64_t>(n);
  }
  return done;
}

void ReplacingFile::Write(const void* buffer, size_t count) {
  audio_thread::check_file_call("files::ReplacingFile::Write");
  file_io_delay::wait();
  if (fd_ < 0) throw CFileException(CFileException::invalidFile, path_, 0, "file is closed");
  size_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, in + done, count - done, static_cast<off_t>(position_));
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowErrno(path_);
    }
    done += static_cast<size_t>(n);
    position_ += static_cast<uint64_t>(n);
  }
  if (position_ > length_) length_ = position_;
}

uint64_t ReplacingFile::Seek(int64_t offset, SeekPosition from) {
  int64_t base = 0;
  if (from == current) base = static_cast<int64_t>(position_);
  if (from == end) base = static_cast<int64_t>(length_);
  // The overflow test stands first, so that base + offset is computed only when it fits. At
  // position 100, an offset of -150 from current gives -50 and throws, leaving the position as it
  // was.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
    throw CFileException(CFileException::badSeek, path_);
  position_ = static_cast<uint64_t>(base + offset);
  return position_;
}

void ReplacingFile::Commit() {
  audio_thread::check_file_call("files::ReplacingFile::Commit");
  if (fd_ < 0) throw CFileException(CFileException::invalidFile, path_, 0, "file is closed");
  const int fd = fd_;
  // Cleared before anything can fail, so that the destructor's Discard does nothing after Commit,
  // whether it succeeded or threw. Each failure below therefore removes the temporary itself.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int e = errno;
    ::unlink(temp_.c_str());
    throw CFileException(CFileException::CauseFromErrno(e), path_, e);
  }
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    const int e = errno;
    ::unlink(temp_.c_str());
    throw CFileException(CFileException::CauseFromErrno(e), path_, e);
  }
}

void ReplacingFile::Discard() noexcept {
  // Makes a second call, or one after Commit, harmless: the temporary has by then been renamed or
  // removed.
  if (fd_ < 0) return;
  audio_thread::check_file_call("files::ReplacingFile::Discard");
  ::close(fd_);
  fd_ = -1;
  ::unlink(temp_.c_str());
}

}  // namespace files
