/*
 * Builds console text piece by piece in a fixed buffer, then widens each byte to one UTF-16 unit
 * and queues it as a single message.
 */
#include "engine/console_print.h"

#include <cstdio>

#include "engine/message_stream.h"

void ConsoleText::appendTimePrefix(uint32_t time, float rate) {
  // A rate below 1 counts as 1, so the divisions never meet zero. At 44100, time 2650000 is 60 s
  // and 4000 samples: "1:00+04000 ".
  const uint32_t r = rate >= 1.0f ? static_cast<uint32_t>(rate) : 1u;
  const uint32_t seconds = time / r;
  append("%01u:%02u+%05u ", seconds / 60u, seconds % 60u, time % r);
}

void ConsoleText::append(const char* format, ...) {
  va_list args;
  va_start(args, format);
  appendV(format, args);
  va_end(args);
}

void ConsoleText::appendV(const char* format, va_list args) {
  if (size_ >= kCapacity) return;
  const int n =
      std::vsnprintf(buffer_ + size_, static_cast<size_t>(kCapacity - size_ + 1), format, args);
  if (n < 0) {
    buffer_[size_] = 0;
    return;
  }
  // vsnprintf returns the length it wanted, not what it stored, so a cut text must be clamped to
  // the capacity.
  size_ = n > kCapacity - size_ ? kCapacity : size_ + n;
}

bool send_console_text(InterThreadQueBase* queue, int32_t handle, const char* text, int32_t size) {
  if (!queue || size < 0) return false;
  char16_t units[ConsoleText::kCapacity + 1];
  if (size > ConsoleText::kCapacity) size = ConsoleText::kCapacity;
  // The texts are formatted from numbers and ASCII names; other bytes are shown as they are
  // (Latin-1).
  for (int32_t i = 0; i < size; ++i) units[i] = static_cast<unsigned char>(text[i]);
  my_msg_que_output_stream s(queue, handle, msg_id::prnt);
  s.writeInt(4 + 2 * size);
  s.writeInt(size);
  s.write(units, 2 * size);
  return s.send();
}
