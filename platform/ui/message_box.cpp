#include "platform/ui/message_box.h"

#include <algorithm>
#include <string>

#include "platform/ui/dc.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/pixels.h"

namespace ui {

namespace {

// The text's place: 200 dialog units wide (less on a narrower screen), a line 8 high; at most
// this many lines show at once (fewer on a lower screen), a longer text scrolls in a read-only
// edit box with a scroll bar.
constexpr int32_t kTextWidth = 200;
constexpr int32_t kLeastTextWidth = 40;
constexpr int32_t kMostLines = 30;

// The lines the text takes in `width` dialog units as a static draws it, plus one for the count
// of repeats.
int32_t text_lines(const FontRef& font, Size base, CStringView text, int32_t width) {
  PixelBuffer scratch(1, 1);
  DeviceContext dc(scratch);
  dc.selectFont(font);
  Rect r{0, 0, dialog_units_to_pixels(0, 0, width, 8, base).width(), 0};
  const int32_t height = dc.drawText(text, r, static_text_format(0) | DT_CALCRECT);
  return std::max(1, height / std::max(1, font->height())) + 1;
}

DialogTemplate message_template(Window& owner, const user_message::Message& m) {
  using K = DialogItem::Kind;
  DialogTemplate t;
  switch (m.type) {
    case user_message::Type::error: t.caption = u"Error"; break;
    case user_message::Type::warning: t.caption = u"Warning"; break;
    case user_message::Type::question: t.caption = u"Question"; break;
    default: t.caption = u"Message"; break;
  }
  if (!m.caption.empty()) t.caption = m.caption + u" - " + t.caption;
  // The box keeps within the screen's work area: its size in pixels with its frame and caption.
  const FontRef font = dialog_font(t);
  const Size base = dialog_base_units(*font);
  const Rect area = owner.display().backend().workArea();
  auto fits = [&](int32_t width, int32_t height) {
    const Rect inside = dialog_units_to_pixels(0, 0, width, height, base);
    return inside.width() + 2 * Dialog::kBorder <= area.width() &&
           inside.height() + 2 * Dialog::kBorder + Dialog::kCaptionHeight <= area.height();
  };
  int32_t width = kTextWidth;
  while (width > kLeastTextWidth && !fits(width + 20, 0)) --width;
  // As many lines as the text takes (no word is cut: a long one is broken), with room for the
  // count of repeats; a text longer than the box can show scrolls, in a box 2 units taller
  // than its whole lines for its frame.
  const int32_t needed = text_lines(font, base, m.text, width);
  int32_t lines = std::min(needed, kMostLines);
  auto textHeight = [&](int32_t n) { return 8 * n + (n < needed ? 2 : 0); };
  while (lines > 1 && !fits(width + 20, textHeight(lines) + 34)) --lines;
  const int32_t height = textHeight(lines);
  t.width = width + 20;
  t.height = height + 34;
  DialogItem text{K::Static, MessageBox::kText, m.text, 10, 8, width, height};
  if (lines < needed) {
    text.kind = K::Edit;
    text.text.clear();  // set whole once the box exists (a dialog's edit box holds 255 units)
    text.style = EditBox::kMultiline | EditBox::kReadOnly | EditBox::kVScroll;
  }
  t.items.push_back(text);
  t.items.push_back({K::DefPushButton, IDOK, u"OK", (t.width - 50) / 2, height + 14, 50, 14});
  return t;
}

}  // namespace

MessageBox::MessageBox(Window& owner, const user_message::Message& message)
    : Dialog(owner, message_template(owner, message)), text_(message.text) {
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
