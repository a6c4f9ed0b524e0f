#include "platform/ui/message_box.h"

#include <algorithm>
#include <string>

#include "platform/ui/dc.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/pixels.h"

namespace ui {

namespace {

// The text's place: 200 dialog units wide, a line 8 high; at most this many lines show at once
// (a longer text scrolls in a read-only edit box).
constexpr int32_t kTextWidth = 200;
constexpr int32_t kMostLines = 30;

// The lines the text takes in the text's place as a static draws it, plus one for the count of
// repeats.
int32_t text_lines(const DialogTemplate& t, CStringView text) {
  const FontRef font = dialog_font(t);
  const int32_t width =
      dialog_units_to_pixels(0, 0, kTextWidth, 8, dialog_base_units(*font)).width();
  PixelBuffer scratch(1, 1);
  DeviceContext dc(scratch);
  dc.selectFont(font);
  Rect r{0, 0, width, 0};
  const int32_t height = dc.drawText(text, r, static_text_format(0) | DT_CALCRECT);
  return std::max(1, height / std::max(1, font->height())) + 1;
}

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
  // As many lines as the text takes (no word is cut: a long one is broken), with room for the
  // count of repeats; a text longer than the box can show scrolls.
  const int32_t needed = text_lines(t, m.text);
  const int32_t lines = std::min(needed, kMostLines);
  t.width = kTextWidth + 20;
  t.height = 8 * lines + 34;
  DialogItem text{K::Static, MessageBox::kText, m.text, 10, 8, kTextWidth, 8 * lines};
  if (needed > kMostLines) {
    text.kind = K::Edit;
    text.text.clear();  // set whole once the box exists (a dialog's edit box holds 255 units)
    text.style = EditBox::kMultiline | EditBox::kReadOnly;
  }
  t.items.push_back(text);
  t.items.push_back({K::DefPushButton, IDOK, u"OK", 85, 8 * lines + 14, 50, 14});
  return t;
}

}  // namespace

MessageBox::MessageBox(Window& owner, const user_message::Message& message)
    : Dialog(owner, message_template(message)), text_(message.text) {
  setModal(false);
  if (EditBox* box = edit(kText)) {
    // The whole text, and the count of repeats after it.
    box->setLimit(
        std::max(EditBox::kDefaultLimit, int32_t(std::min<size_t>(text_.size() + 64, INT32_MAX))));
    box->setText(text_);
  }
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
