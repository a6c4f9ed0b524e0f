#pragma once
// Message boxes of our own: a message to the user shown over a window (an editor) in a small
// dialog that waits for nobody and leaves the window usable; OK closes it. One box per distinct
// text: the same text again counts up in the open box ("(3 times)") instead of opening another.
// The box is as tall as its text takes, a word wider than the box broken between characters, so
// that no text is cut; a text too long to show at once scrolls in a read-only edit box with a
// scroll bar, whole lines showing. The box keeps within the screen's work area, its size too.
//
// Same thread rule as the display.

#include <cstdint>

#include "platform/text.h"
#include "platform/ui/dialog.h"
#include "platform/user_message.h"

namespace ui {

class MessageBox : public Dialog {
 public:
  enum Ids { kText = 100 };
  MessageBox(Window& owner, const user_message::Message& message);

  // Shows the message over the owner, or counts it in the open box of the same text.
  static MessageBox* Show(Window& owner, const user_message::Message& message);
  // Shows every message waiting in the user-message sink over the owner.
  static void ShowPending(Window& owner);

  const CString& text() const { return text_; }
  int32_t count() const { return count_; }
  void repeat();

 private:
  CString text_;
  int32_t count_ = 1;
};

}  // namespace ui
