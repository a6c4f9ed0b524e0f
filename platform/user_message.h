#pragma once
// Messages to the user. Where a desktop program would show a message box, the system calls
// user_message::show: the message is recorded (captures see it) and written to stderr; the call
// never waits for anyone. The last few messages also wait for an editor to show them (the
// editor takes them in its idle pass, see ui/message_box.h). Any thread.

#include "platform/text.h"

#include <cstdint>
#include <vector>

namespace user_message {

enum class Type { plain, info, warning, error, question };

struct Message {
  Type type;
  CString text;
  CString caption;
};

void show(Type type, CStringView text, CStringView caption = {});

// The type that a message-box style word's icon bits stand for (0x10 error, 0x20 question,
// 0x30 warning, 0x40 information, none plain), for messages that carry such a word.
Type type_from_style(uint32_t style);

// The messages waiting to be shown, oldest first, taken out of the queue (at most
// kPendingMessages; older ones were dropped).
inline constexpr size_t kPendingMessages = 8;
std::vector<Message> take_pending();

// While a capture lives, every message is appended to it (and to every other live capture)
// instead of being written to stderr or waiting for an editor; a new capture also drops the
// messages that were waiting (a test starts clean). Tests install one to check exact
// texts.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Message> messages() const;
  std::vector<CString> texts() const;
  void clear();

 private:
  friend void show(Type, CStringView, CStringView);
  std::vector<Message> m_messages;  // guarded by the sink's lock
};

}  // namespace user_message
