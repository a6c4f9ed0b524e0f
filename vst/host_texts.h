#pragma once
// Texts and codes the plug-in hands its host: UTF-16 texts cut to a number of characters and
// narrowed (UTF-8, cut on a code-point boundary, always terminated) into the host's fixed
// buffers; host texts widened from at most a buffer's bytes; the speaker arrangement type of a
// channel count. Any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/text.h"

// The first `maxChars` UTF-16 units of the text (one fewer when that would split a surrogate
// pair), narrowed into `bytes` bytes.
void host_text(CStringView text, int32_t maxChars, char* out, int32_t bytes);
// A zero-terminated host text read within `bytes` bytes, widened (invalid UTF-8 becomes U+FFFD).
CString widen_host_text(const char* text, int32_t bytes);
// A capability text read within `bytes` bytes.
std::string_view host_capability(const char* text, int32_t bytes);

// The arrangement type for a channel count: 0 -> -1 (empty), 1 mono, 2 stereo, 3 (3.0 music) 7,
// 4 -> 9, 5 -> 13, 6 -> 15, 7 -> 19, 8 -> 22, 9 -> 27, 10 -> 28, others -2 (user defined).
int32_t speaker_arrangement_type_for(int32_t channels);

// A host text of at most 31 bytes that one thread at a time writes and any thread reads without
// waiting: a count around the words tells a reader that met a write to read again.
class SharedHostText {
 public:
  static constexpr int32_t kBytes = 32;
  // The writer (one at a time): a terminated text, cut to 31 bytes.
  void store(const char* text);
  // Any thread, never waiting: the text into `out` (kBytes bytes, always terminated). A reader
  // that keeps meeting writes gives up after a few tries with what it read last.
  void load(char* out) const;

 private:
  std::atomic<uint32_t> sequence_{0};
  std::array<std::atomic<uint64_t>, kBytes / 8> words_{};
};
