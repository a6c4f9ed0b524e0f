#include "platform/ui/message_box.h"

#include <algorithm>
#include <string>

namespace ui {

namespace {

DialogTemplate message_template(const user_message::Message& m) {
  using K = DialogItem::Kind;
  DialogTemplate t;
  switch (m.type) {
    case user_message::Type::error: t.caption = u"Error"; break;
    case user_message::Type::warning: t.caption = u"Warning"; break;
    case user_message::Type::question: t.caption = u"Question"; break;
    default: t.caption = u"Message"; break;
  }
  if (!m.caption.empty()) t.caption = m.caption + u" - " + t.caption;
  // Lines of about 50 characters, each 8 dialog units high, with room for the count.
  int32_t lines = 1;
  int32_t column = 0;
  for (char16_t c : m.text) {
    if (c == u'\n' || ++column > 50) {
      ++lines;
      column = 0;
    }
  }
  lines = std::min(lines + 1, 30);
  t.width = 220;
  t.height = 8 * lines + 34;
  t.items = {
      {K::Static, MessageBox::kText, m.text, 10, 8, 200, 8 * lines},
      {K::DefPushButton, IDOK, u"OK", 85, 8 * lines + 14, 50, 14},
  };
  return t;
}

}  // namespace

MessageBox::MessageBox(Window& owner, const user_message::Message& message)
    : Dialog(owner, message_template(message)), text_(message.text) {
  setModal(false);
}

void MessageBox::repeat() {
  ++count_;
  setItemText(kText, text_ + u"\n(" + text::from_utf8(std::to_string(count_)) + u" times)");
  raise();
}

MessageBox* MessageBox::Show(Window& owner, const user_message::Message& message) {
  for (Dialog* d : openDialogs(owner.display())) {
    auto* box = dynamic_cast<MessageBox*>(d);
    if (box && box->text_ == message.text) {
      box->repeat();
      return box;
    }
  }
  auto* box = new MessageBox(owner, message);
  box->start(nullptr);
  return box;
}

void MessageBox::ShowPending(Window& owner) {
  for (const user_message::Message& m : user_message::take_pending()) Show(owner, m);
}

}  // namespace ui
