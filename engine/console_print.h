#pragma once
// Texts for a module's panel console: "prnt" messages (an int32 character count and the UTF-16
// characters, no terminator) addressed to the module's handle, and the time prefix
// "minutes:seconds+samples " that console lines start with. A text without "\n" continues the
// console's current line.
//
// Audio thread (or the thread that drives the engine while no block runs): formatting and
// sending use fixed buffers on the stack and the queue's preallocated room; nothing allocates.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

class InterThreadQueBase;

// One console text being built: printf-style pieces appended into a fixed buffer. A text that
// would grow past the buffer is cut there.
class ConsoleText {
 public:
  static constexpr int32_t kCapacity = 255;

  // Appends "%01d:%02d+%05d ": the minutes, seconds and samples of sample time `time` at the
  // sample rate `rate` (truncated to an integer; minutes beyond 59 do not wrap).
  void appendTimePrefix(uint32_t time, float rate);
  void append(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void appendV(const char* format, va_list args);

  const char* text() const { return buffer_; }
  int32_t size() const { return size_; }
  void clear() {
    size_ = 0;
    buffer_[0] = 0;
  }

 private:
  char buffer_[kCapacity + 1] = {};
  int32_t size_ = 0;
};

// Sends the text as one "prnt" message for `handle`. False when there is no queue or the
// message did not fit (the queue counts it).
bool send_console_text(InterThreadQueBase* queue, int32_t handle, const char* text, int32_t size);
inline bool send_console_text(InterThreadQueBase* queue, int32_t handle, const ConsoleText& text) {
  return send_console_text(queue, handle, text.text(), text.size());
}
