#include "platform/kernel.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <filesystem>

namespace kernel {

namespace {

std::string last_dl_error(const char* fallback) {
  const char* e = ::dlerror();
  return e ? std::string(e) : std::string(fallback);
}

std::string program_path() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// An absolute path that lexical normalisation leaves as it is: no empty, "." or ".." part and
// no separator at the end.
bool absolute_and_normal(const std::string& path) {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  for (const char* part : {"//", "/./", "/../"})
    if (path.find(part) != std::string::npos) return false;
  const auto endsWith = [&](const char* tail, size_t n) {
    return path.size() >= n && path.compare(path.size() - n, n, tail) == 0;
  };
  return !endsWith("/.", 2) && !endsWith("/..", 3);
}

std::string find_own_library_path() {
  Dl_info info{};
  std::string path;
  if (::dladdr(reinterpret_cast<const void*>(&own_library_path), &info) && info.dli_fname)
    path = info.dli_fname;
  // For code linked into the program itself dladdr may answer the name it was started by.
  struct stat status {};
  if (path.empty() || path.find('/') == std::string::npos || ::stat(path.c_str(), &status) != 0)
    path = program_path();
  if (path.empty()) return path;
  // The loader's usual answer, an absolute normal path, as it is (a plug-in opening does not
  // page in the path library for it).
  if (absolute_and_normal(path)) return path;
  std::error_code ec;
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::absolute(p, ec);
  return p.lexically_normal().string();
}

}  // namespace

std::string own_library_path() {
  // Found once: a loaded library does not move, and its folders are asked for often at start.
  static const std::string path = find_own_library_path();
  return path;
}

std::string library_file_path(const std::string& path) {
  return path.find('/') == std::string::npos ? "./" + path : path;
}

void* load_library(const std::string& path, std::string* error) {
  ::dlerror();
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) *error = last_dl_error("cannot load library");
  return library;
}

void* load_library_resident(const std::string& path, std::string* error) {
  ::dlerror();
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library && error) *error = last_dl_error("cannot load library");
  return library;
}

void* find_symbol(void* library, const char* name, std::string* error) {
  if (!library) {
    if (error) *error = "no library";
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(library, name);
  if (!symbol && error) *error = last_dl_error("symbol not found");
  return symbol;
}

void free_library(void* library) {
  if (library) ::dlclose(library);
}

void sleep_ms(uint32_t milliseconds) {
  timespec t{static_cast<time_t>(milliseconds / 1000),
             static_cast<long>(milliseconds % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

uint64_t current_thread_id() { return static_cast<uint64_t>(::syscall(SYS_gettid)); }

uint64_t monotonic_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return uint64_t(t.tv_sec) * 1000 + uint64_t(t.tv_nsec) / 1000000;
}

}  // namespace kernel
