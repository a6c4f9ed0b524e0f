/*
 * Keeps a per-thread count of live marks and ends the process, naming the file function, when one
 * is called on a marked thread.
 */
#include "platform/audio_thread.h"

#include <cstdio>
#include <cstdlib>

namespace audio_thread {

namespace {
thread_local int t_marks = 0;
}  // namespace

Mark::Mark() { ++t_marks; }
Mark::~Mark() { --t_marks; }

bool marked() { return t_marks > 0; }

void refuse_file_call(const char* function) {
  std::fprintf(stderr,
               "tonweaver: %s was called on the audio thread: files are opened, read and written "
               "by the file worker only\n",
               function);
  std::fflush(stderr);
  std::abort();
}

}  // namespace audio_thread
