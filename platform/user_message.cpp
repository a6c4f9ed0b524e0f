/*
 * Delivers each message either to the live captures or, when there are none, to a short waiting
 * queue and stderr. One process-wide sink holds the list of captures and the queue, and its single
 * mutex also guards the message list inside every capture. A capture registers itself on
 * construction and leaves on destruction, so show() picks the route by whether the list is empty.
 */
#include "platform/user_message.h"

#include <unistd.h>
#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

namespace user_message {

namespace {

struct Sink {
  std::mutex mutex;
  std::vector<Capture*> captures;
  std::deque<Message> pending;
};

// Built on the first call, which C++ makes safe when several threads arrive at once.
Sink& sink() {
  static Sink s;
  return s;
}

const char* type_name(Type type) {
  switch (type) {
    case Type::plain: return "message";
    case Type::info: return "info";
    case Type::warning: return "warning";
    case Type::error: return "error";
    case Type::question: return "question";
  }
  return "message";
}

}  // namespace

// Choosing the route and storing the message happen under one lock, so a capture cannot appear or
// vanish in between. The stderr text is built and written after the lock is released, so a slow
// stderr does not hold up other threads.
void show(Type type, CStringView text, CStringView caption) {
  Sink& s = sink();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.captures.empty()) {
      for (Capture* c : s.captures)
        c->m_messages.push_back({type, CString(text), CString(caption)});
      return;
    }
    // Appending first and trimming after keeps the newest messages: with eight waiting, a ninth
    // pushes out the oldest.
    s.pending.push_back({type, CString(text), CString(caption)});
    while (s.pending.size() > kPendingMessages) s.pending.pop_front();
  }
  // One write call per message, so that lines of several threads do not interleave.
  std::string line = type_name(type);
  line += ": ";
  if (!caption.empty()) {
    line += text::to_utf8(caption);
    line += ": ";
  }
  line += text::to_utf8(text);
  line += '\n';
  const ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

std::vector<Message> take_pending() {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<Message> out(s.pending.begin(), s.pending.end());
  s.pending.clear();
  return out;
}

// The mask keeps only bits 4 to 7, so button bits do not matter: 0x34 gives 0x30, a warning, while
// 0x50 matches no case and is plain.
Type type_from_style(uint32_t style) {
  switch (style & 0xF0) {
    case 0x10: return Type::error;
    case 0x20: return Type::question;
    case 0x30: return Type::warning;
    case 0x40: return Type::info;
    default: return Type::plain;
  }
}

Capture::Capture() {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.push_back(this);
  // What waited before belongs to no one now: a test starts clean.
  s.pending.clear();
}

Capture::~Capture() {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
}

// Returns a copy made under the lock, as show() may append from another thread meanwhile.
std::vector<Message> Capture::messages() const {
  std::lock_guard<std::mutex> lock(sink().mutex);
  return m_messages;
}

std::vector<CString> Capture::texts() const {
  std::lock_guard<std::mutex> lock(sink().mutex);
  std::vector<CString> out;
  for (const Message& m : m_messages) out.push_back(m.text);
  return out;
}

void Capture::clear() {
  std::lock_guard<std::mutex> lock(sink().mutex);
  m_messages.clear();
}

}  // namespace user_message
