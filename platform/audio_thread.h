#pragma once
// The audio thread's mark. The engine marks the thread that runs a block for as long as the block
// runs (audio_thread::Mark); the platform's file functions (platform/byte_file.h, platform/files.h)
// call audio_thread::check_file_call() first, which in builds with TW_AUDIO_THREAD_CHECKS (debug
// and sanitizer builds) prints the function's name and aborts when the calling thread is marked:
// a file call on the audio thread fails the test that made it. Other builds compile the check
// away. The marking itself costs a thread-local counter in every build.

namespace audio_thread {

// Marks the calling thread while it lives; marks nest.
class Mark {
 public:
  Mark();
  ~Mark();
  Mark(const Mark&) = delete;
  Mark& operator=(const Mark&) = delete;
};

// Whether the calling thread is marked.
bool marked();

// Whether the file functions check the mark in this build.
#ifdef TW_AUDIO_THREAD_CHECKS
inline constexpr bool kChecksFileCalls = true;
#else
inline constexpr bool kChecksFileCalls = false;
#endif

// Prints "<function> was called on the audio thread ..." to stderr and aborts.
[[noreturn]] void refuse_file_call(const char* function);

// The check at the top of each platform file function.
inline void check_file_call(const char* function) {
  if constexpr (kChecksFileCalls) {
    if (marked()) refuse_file_call(function);
  }
}

}  // namespace audio_thread
