#pragma once
// Operating-system services: this library's own file, shared libraries, sleeping, thread ids and
// a millisecond clock. All functions may be called from any thread.

#include <cstdint>
#include <string>

namespace kernel {

// Absolute path of the shared library (or program) that contains this code, from dladdr; symbolic
// links are not resolved. Empty only if the system cannot tell. Found on the first call (a
// relative name made absolute against the working folder of then) and kept.
std::string own_library_path();

// A library's file name as the loader must be given it to open that file: a name without a slash
// is the file in the current folder ("./name"), where the loader would search its library path
// for it instead; any other path is as it is.
std::string library_file_path(const std::string& path);

// Loads a shared library (symbols resolved at once, kept local). Null on failure, with the
// system's text (dlerror) in `error` when given.
void* load_library(const std::string& path, std::string* error = nullptr);
// The same for a library that stays mapped until the process ends, even after free_library:
// foreign module libraries, whose code may outlive what we hold of them (threads, handlers, the
// allocations of the libraries they bring along).
void* load_library_resident(const std::string& path, std::string* error = nullptr);
// Looks up a symbol. Null when missing, with the system's text in `error` when given.
void* find_symbol(void* library, const char* name, std::string* error = nullptr);
void free_library(void* library);

void sleep_ms(uint32_t milliseconds);
// The calling thread's system-wide id (gettid).
uint64_t current_thread_id();
// Milliseconds of a monotonic clock (unaffected by changes of the wall clock).
uint64_t monotonic_ms();

}  // namespace kernel
