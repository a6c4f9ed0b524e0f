/*
 * Edits text held as UTF-16 units, with the selection kept as two unit indices, anchor_ and
 * caret_. Messages enter at onMessage: keys go to handleKey, typed characters to edit, and pointer
 * positions through positionAt to the selection. A change of text, font, margins or alignment
 * clears laidOut_, and layout rebuilds lines_ when they are next needed, so code that reads lines_
 * calls layout first, directly or through lineOf. Typed, pasted and deleted text all passes
 * through edit, which keeps the limit, moves the caret and then tells the owner. Painting, hit
 * testing and the caret share the x positions stored in each line.
 */
#include "platform/ui/edit_box.h"

#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/scroll_bar.h"

namespace ui {

namespace {

// A character outside the basic plane is a high unit followed by a low one. The upper bounds are
// exclusive, so the two ranges meet at 0xDC00 without overlapping.
bool high_surrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool low_surrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }
bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }
// Punctuation counts as part of a word: "a,b" is one word for Ctrl with an arrow and for a double
// click.
bool is_word(char16_t c) { return !is_blank(c) && c != u'\n'; }

}  // namespace

// A negative count is taken as 0. If the last unit kept would be the first half of a pair, it is
// dropped as well: "a" followed by a pair, cut to 2 units, leaves just "a".
CString cut_to_units(CStringView text, int32_t units) {
  if (units < 0) units = 0;
  if (int32_t(text.size()) <= units) return CString(text);
  size_t n = size_t(units);
  if (n > 0 && high_surrogate(text[n - 1])) --n;
  return CString(text.substr(0, n));
}

EditBox::EditBox(Display& display, Window* parent, const Rect& rect, uint32_t style)
    : Window(display, parent, rect), style_(style), font_(default_ui_font()) {
  setCursor(Cursor::IBeam);
  setDoubleClicks(true);
  // The bar is made only here, so the style must be given at construction. It starts hidden, and
  // its rectangle is a placeholder until updateBar sets the real one before showing it.
  if (style_ & kVScroll) {
    bar_ = std::make_unique<ScrollBar>(display, this, Rect{0, 0, kScrollBarSize, kScrollBarSize},
                                       true);
    bar_->show(false);
  }
}

// The blink timer runs while the box has the focus, so a box destroyed with the focus still has
// one to stop.
EditBox::~EditBox() { killTimer(kCaretTimer); }

ScrollBar* EditBox::scrollBar() const { return barShown_ ? bar_.get() : nullptr; }

void EditBox::invalidateLayout() {
  laidOut_ = false;
  invalidate();
  // The bar follows the text at once, not first when the box paints.
  if (bar_) layout();
}

void EditBox::setText(CStringView text) {
  CString t = cut_to_units(text, limit_);
  if (!(style_ & kMultiline)) {
    // A single line ends at the first line break: "ab", a break and "cd" leave "ab".
    size_t nl = t.find_first_of(u"\r\n");
    if (nl != CString::npos) t.resize(nl);
  } else {
    // Only a carriage return directly before a line feed is dropped, so that the pair counts as
    // one break and one caret position.
    CString n;
    for (size_t i = 0; i < t.size(); ++i)
      if (!(t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n')) n += t[i];
    t = std::move(n);
  }
  text_ = std::move(t);
  // The positions are reset before invalidateLayout, because with a bar that call lays out at once
  // and hands firstLine_ to the bar.
  anchor_ = caret_ = 0;
  firstLine_ = 0;
  scrollX_ = 0;
  goalX_ = -1;
  invalidateLayout();
}

// Only the background colour depends on this style, so a repaint is enough and the lines stay
// valid.
void EditBox::setReadOnly(bool on) {
  style_ = on ? (style_ | kReadOnly) : (style_ & ~kReadOnly);
  invalidate();
}

void EditBox::setMultiline(bool on, bool wantReturn) {
  style_ &= ~(kMultiline | kWantReturn);
  if (on) style_ |= kMultiline | (wantReturn ? uint32_t(kWantReturn) : 0u);
  invalidateLayout();
}

void EditBox::setAlignment(uint32_t align) {
  // Bits other than the two alignment bits are ignored, so a caller cannot change other styles
  // here. With neither bit the lines stand at the left; with both, lineLeft centres them.
  style_ = (style_ & ~(kCentre | kRight)) | (align & (kCentre | kRight));
  invalidateLayout();
}

void EditBox::setFont(FontRef font) {
  font_ = font ? font : default_ui_font();
  invalidateLayout();
}

void EditBox::setMargins(int32_t left, int32_t right) {
  marginLeft_ = std::max(0, left);
  marginRight_ = std::max(0, right);
  invalidateLayout();
}

void EditBox::setLimit(int32_t units) {
  limit_ = std::max(0, units);
  if (int32_t(text_.size()) > limit_) {
    text_ = cut_to_units(text_, limit_);
    // The indices must not point past the shortened text, since the line tables and text_ are
    // indexed with them.
    anchor_ = std::min(anchor_, int32_t(text_.size()));
    caret_ = std::min(caret_, int32_t(text_.size()));
    invalidateLayout();
  }
}

// The area depends on barShown_, so layout has to wrap again whenever it changes that flag.
// Margins wider than the box give a width of 0, never a negative one.
Rect EditBox::textArea() const {
  Rect r = clientRect();
  if (style_ & kBorder) r = r.inflate(-1, -1);
  if (barShown_) r.right -= kScrollBarSize;
  r.left += marginLeft_;
  r.right -= marginRight_;
  if (r.right < r.left) r.right = r.left;
  return r;
}

// Rounds down to whole lines: an area 50 high with a font height of 16 shows 3. The result is at
// least 1, so paging always moves and scrolling has a line to show.
int32_t EditBox::visibleLines() {
  return std::max(1, textArea().height() / std::max(1, font_->height()));
}

// Does nothing while the lines are valid for the present width. The first wrap uses the width that
// goes with the bar's current state; if the line count then asks for the other state, the text is
// wrapped once more at the new width.
void EditBox::layout() {
  if (laidOut_ && layoutWidth_ == textArea().width()) return;
  laidOut_ = true;
  wrap(textArea().width());
  // A bar takes width from the lines, which can only make more of them: once needed, it stays
  // needed.
  const bool bar = bar_ && (style_ & kMultiline) && int32_t(lines_.size()) > visibleLines();
  if (bar != barShown_) {
    barShown_ = bar;
    wrap(textArea().width());
  }
  layoutWidth_ = textArea().width();
  updateBar();
}

void EditBox::updateBar() {
  if (!bar_) return;
  if (!barShown_) {
    bar_->show(false);
    return;
  }
  const Rect c = clientRect();
  const int32_t inset = (style_ & kBorder) ? 1 : 0;
  // The bar stands inside the frame, on the strip that textArea leaves free at the right.
  bar_->setRect({c.right - inset - kScrollBarSize, inset, c.right - inset, c.bottom - inset});
  bar_->setRange(0, int32_t(lines_.size()) - 1);
  bar_->setPage(visibleLines());
  bar_->setPos(firstLine_);
  bar_->show(true);
}

void EditBox::scrollToLine(int32_t line) {
  layout();
  // The last page stays full: 30 lines with 10 visible allow a first line of at most 20. When all
  // lines fit, the only first line is 0.
  line = std::clamp(line, 0, std::max(0, int32_t(lines_.size()) - visibleLines()));
  if (line == firstLine_) return;
  firstLine_ = line;
  if (bar_) bar_->setPos(firstLine_);
  invalidate();
}

// Fills lines_ from the text. Each line gets one x for each position from start to end, both
// included, so x is never empty and x.back() is the line's width; lineLeft and the caret code rely
// on that.
void EditBox::wrap(int32_t areaWidth) {
  lines_.clear();
  const int32_t n = int32_t(text_.size());
  if (!(style_ & kMultiline)) {
    Line l{0, n, {}};
    font_->boundaries(text_, l.x);
    lines_.push_back(std::move(l));
    return;
  }
  const int32_t width = std::max(1, areaWidth);
  int32_t p = 0;
  while (true) {
    int32_t end = p;
    while (end < n && text_[end] != u'\n') ++end;
    // Measured once for the whole paragraph; px[k] is the x of position p + k, and the wrapped
    // lines take their widths as differences.
    std::vector<int32_t> px;
    font_->boundaries(CStringView(text_).substr(p, end - p), px);
    // Greedy wrapping: a line takes what fits, broken after the last blank that fits; a word
    // wider than the box is broken between characters.
    int32_t s = p;
    // Example with characters 10 wide and a width of 50: "one two three" fits up to unit 5, the
    // last break is at 4, so the line is 0 to 4 with its blank. The next lines are 4 to 8 and 8 to
    // 13. The loop body runs at least once, so an empty paragraph still gets its line.
    do {
      int32_t e = s;
      int32_t lastBreak = -1;
      while (e < end && px[e + 1 - p] - px[s - p] <= width) {
        ++e;
        if (is_blank(text_[e - 1]) && e < end && !is_blank(text_[e])) lastBreak = e;
      }
      if (e < end) {
        if (lastBreak > s) {
          e = lastBreak;
        } else if (e == s) {
          e = nextPos(s);  // at least one character a line
        } else {
          // Blanks at the break stay on the line.
          while (e < end && is_blank(text_[e])) ++e;
        }
        // The width can run out between the two units of a pair. Taking the second one too keeps
        // the next line from starting inside a character.
        if (e < end && low_surrogate(text_[e])) ++e;
      }
      Line l{s, e, {}};
      l.x.reserve(size_t(e - s + 1));
      // The positions are moved from the paragraph's left to the line's, so every line starts at x
      // 0.
      for (int32_t i = s; i <= e; ++i) l.x.push_back(px[i - p] - px[s - p]);
      lines_.push_back(std::move(l));
      s = e;
    } while (s < end);
    if (end >= n) break;
    p = end + 1;
    if (p > n) break;
  }
  if (lines_.empty()) lines_.push_back(Line{n, n, {0}});
}

int32_t EditBox::lineCount() {
  layout();
  return int32_t(lines_.size());
}

int32_t EditBox::lineOf(int32_t pos) {
  layout();
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    // A position at a wrapped line's end belongs to the next line.
    bool last = i + 1 == lines_.size();
    if (pos >= l.start && (pos < l.end || (pos == l.end && (last || lines_[i + 1].start > pos))))
      return int32_t(i);
  }
  return int32_t(lines_.size()) - 1;
}

int32_t EditBox::lineLeft(const Line& l) {
  const Rect area = textArea();
  const int32_t w = l.x.back();
  if (style_ & kCentre) return area.left + (area.width() - w) / 2;
  if (style_ & kRight) return area.right - w;
  return area.left;
}

// The point is the top left of the caret at that position, in client coordinates. For several
// lines, y lies outside the area when the line is scrolled out of view.
Point EditBox::positionPoint(int32_t pos) {
  layout();
  const int32_t li = lineOf(pos);
  const Line& l = lines_[li];
  const Rect area = textArea();
  const int32_t lh = font_->height();
  int32_t x = lineLeft(l) + l.x[std::clamp(pos, l.start, l.end) - l.start];
  int32_t y;
  if (style_ & kMultiline) {
    y = area.top + (li - firstLine_) * lh;
  } else {
    x -= scrollX_;
    y = area.top + (area.height() - lh) / 2;
  }
  return {x, y};
}

Rect EditBox::caretRect() {
  Point p = positionPoint(caret_);
  return {p.x, p.y, p.x + 1, p.y + font_->height()};
}

// Picks the position whose x is nearest: with positions at 0, 10 and 20, an x of 14 gives the
// second one. A tie keeps the earlier position.
int32_t EditBox::positionAt(Point client) {
  layout();
  const Rect area = textArea();
  const int32_t lh = std::max(1, font_->height());
  int32_t li = 0;
  if (style_ & kMultiline) {
    int32_t dy = client.y - area.top;
    // Dividing a small negative distance would give 0, the first visible line. The explicit -1
    // names the line above it, so dragging above the box scrolls up.
    li = firstLine_ + (dy < 0 ? -1 : dy / lh);
    li = std::clamp(li, 0, int32_t(lines_.size()) - 1);
  }
  const Line& l = lines_[li];
  int32_t x = client.x - lineLeft(l) + ((style_ & kMultiline) ? 0 : scrollX_);
  int32_t best = l.start;
  for (int32_t i = l.start; i <= l.end; ++i) {
    int32_t xi = l.x[i - l.start];
    if (std::abs(xi - x) < std::abs(l.x[best - l.start] - x)) best = i;
  }
  if (best > 0 && best < int32_t(text_.size()) && low_surrogate(text_[best])) --best;
  return best;
}

// Steps over a whole pair at once: in "a", a pair and "b", the position before 3 is 1.
int32_t EditBox::prevPos(int32_t pos) const {
  if (pos <= 0) return 0;
  --pos;
  if (pos > 0 && low_surrogate(text_[pos]) && high_surrogate(text_[pos - 1])) --pos;
  return pos;
}

int32_t EditBox::nextPos(int32_t pos) const {
  const int32_t n = int32_t(text_.size());
  if (pos >= n) return n;
  ++pos;
  if (pos < n && low_surrogate(text_[pos]) && high_surrogate(text_[pos - 1])) ++pos;
  return pos;
}

// Goes back over blanks and line breaks first, then over the word before them: in "one two", 4
// gives 0.
int32_t EditBox::wordStart(int32_t pos) const {
  while (pos > 0 && !is_word(text_[pos - 1])) --pos;
  while (pos > 0 && is_word(text_[pos - 1])) --pos;
  return pos;
}

// Passes the rest of the word and the blanks after it, so the result is where the next word
// starts: in "one two", 0 gives 4.
int32_t EditBox::wordEnd(int32_t pos) const {
  const int32_t n = int32_t(text_.size());
  while (pos < n && is_word(text_[pos])) ++pos;
  while (pos < n && is_blank(text_[pos])) ++pos;
  return pos;
}

// Out of range indices are clamped, and an index inside a pair moves back to its start, so later
// edits cannot split a character. An unchanged selection returns early, without scrolling or
// repainting.
void EditBox::setSelection(int32_t anchor, int32_t caret) {
  const int32_t n = int32_t(text_.size());
  anchor = std::clamp(anchor, 0, n);
  caret = std::clamp(caret, 0, n);
  if (anchor > 0 && anchor < n && low_surrogate(text_[anchor])) --anchor;
  if (caret > 0 && caret < n && low_surrogate(text_[caret])) --caret;
  if (anchor == anchor_ && caret == caret_) return;
  anchor_ = anchor;
  caret_ = caret;
  goalX_ = -1;
  restartBlink();
  scrollCaretIntoView();
  invalidate();
}

CString EditBox::selectedText() const {
  return text_.substr(size_t(selectionStart()), size_t(selectionEnd() - selectionStart()));
}

// Without extend the anchor goes along with the caret, which drops the selection.
void EditBox::moveCaret(int32_t pos, bool extend) {
  const int32_t goal = goalX_;
  setSelection(extend ? anchor_ : pos, pos);
  goalX_ = goal;
  if (extend) offerPrimary();
}

// Replaces the selection with the text and leaves the caret after it; an empty insert deletes the
// selection. The read-only style is not tested here: cut, paste and the keyboard handling test it
// before they call.
void EditBox::edit(CStringView insert, bool notify) {
  CString in(insert);
  if (!(style_ & kMultiline)) {
    size_t nl = in.find_first_of(u"\r\n");
    if (nl != CString::npos) in.resize(nl);
  } else {
    // Both a carriage return with a line feed and one standing alone become a single line feed.
    // This comes before the limit is applied, so dropped units take up no room.
    CString n;
    for (size_t i = 0; i < in.size(); ++i)
      if (in[i] != u'\r')
        n += in[i];
      else if (i + 1 >= in.size() || in[i + 1] != u'\n')
        n += u'\n';
    in = std::move(n);
  }
  const int32_t s = selectionStart(), e = selectionEnd();
  // The units being replaced count as free: with a limit of 10, a text of 8 and 3 selected, 5 can
  // go in.
  const int32_t room = limit_ - (int32_t(text_.size()) - (e - s));
  in = cut_to_units(in, room);
  // Nothing to insert and nothing to delete, for instance when the box is full: the owner is not
  // told of a change.
  if (in.empty() && s == e) return;
  text_.replace(size_t(s), size_t(e - s), in);
  // The caret is set before the layout is rebuilt, since scrollCaretIntoView looks it up in the
  // new lines.
  anchor_ = caret_ = s + int32_t(in.size());
  goalX_ = -1;
  laidOut_ = false;
  restartBlink();
  scrollCaretIntoView();
  invalidate();
  // Comes last, so the owner sees the text, caret and scroll position already settled.
  if (notify) onTextChanged();
}

void EditBox::replaceSelection(CStringView text) { edit(text, true); }

void EditBox::copy() {
  // With nothing selected the clipboard keeps what it holds.
  if (selectionStart() == selectionEnd()) return;
  display().setSelectionText(Selection::Clipboard, selectedText());
}

void EditBox::cut() {
  if (isReadOnly() || selectionStart() == selectionEnd()) return;
  // The copy must come first, because edit removes the selected text.
  copy();
  edit(u"", true);
}

void EditBox::paste() {
  if (isReadOnly()) return;
  CString t = display().selectionText(Selection::Clipboard);
  if (!t.empty()) edit(t, true);
}

// An empty selection offers nothing, so dropping the selection leaves the earlier offer in place.
void EditBox::offerPrimary() {
  if (selectionStart() != selectionEnd())
    display().setSelectionText(Selection::Primary, selectedText());
}

void EditBox::scrollCaretIntoView() {
  layout();
  const Rect area = textArea();
  if (style_ & kMultiline) {
    const int32_t visible = visibleLines();
    const int32_t li = lineOf(caret_);
    int32_t first = firstLine_;
    if (li < first) first = li;
    if (li >= first + visible) first = li - visible + 1;
    scrollToLine(first);
    return;
  }
  const Line& l = lines_[0];
  const int32_t total = l.x.back();
  // The single line starts at unit 0, so the caret index is also the index into its positions.
  const int32_t x = l.x[caret_];
  // Example of moving right with w 100 and a text 300 wide: a caret at 150 with no scroll gives
  // min(201, 75), so the scroll becomes 75 and the caret stands at 75.
  const int32_t w = area.width();
  if (total <= w || (style_ & (kCentre | kRight))) {
    scrollX_ = 0;
    return;
  }
  // A quarter of the box's width at a time, like the classic box, so typing does not scroll on
  // every key.
  if (x - scrollX_ > w) scrollX_ = std::min(total - w + 1, x - w + w / 4);
  // Moving left, a caret at 60 with a scroll of 75 gives 35, which puts the caret a quarter of the
  // width inside the left edge.
  if (x - scrollX_ < 0) scrollX_ = std::max(0, x - w / 4);
  // The extra pixel leaves room for the caret after the last character. The clamp also pulls the
  // scroll back when the text has become shorter.
  scrollX_ = std::clamp(scrollX_, 0, std::max(0, total - w + 1));
}

// Shows the caret at once after a move or an edit, so it does not vanish in the dark phase of its
// blink.
void EditBox::restartBlink() {
  caretOn_ = true;
  if (hasFocus()) setTimer(kCaretTimer, kCaretBlinkMs);
}

bool EditBox::handleKey(int32_t vk) {
  const bool shift = display().isKeyDown(VK_SHIFT);
  const bool ctrl = display().isKeyDown(VK_CONTROL);
  const int32_t n = int32_t(text_.size());
  const bool ro = isReadOnly();
  switch (vk) {
    case VK_LEFT:
      // A plain arrow with a selection only drops it, leaving the caret at that side. With Ctrl or
      // Shift the movement starts from the caret instead.
      if (!shift && selectionStart() != selectionEnd() && !ctrl)
        moveCaret(selectionStart(), false);
      else
        moveCaret(ctrl ? wordStart(caret_) : prevPos(caret_), shift);
      return true;
    case VK_RIGHT:
      if (!shift && selectionStart() != selectionEnd() && !ctrl)
        moveCaret(selectionEnd(), false);
      else
        moveCaret(ctrl ? wordEnd(caret_) : nextPos(caret_), shift);
      return true;
    case VK_HOME: {
      if (ctrl || !(style_ & kMultiline)) {
        moveCaret(0, shift);
      } else {
        moveCaret(lines_[lineOf(caret_)].start, shift);
      }
      return true;
    }
    case VK_END: {
      if (ctrl || !(style_ & kMultiline)) {
        moveCaret(n, shift);
      } else {
        const Line& l = lines_[lineOf(caret_)];
        int32_t e = l.end;
        // A wrapped line's end is the next line's start: stop before its trailing blank.
        if (size_t(lineOf(caret_)) + 1 < lines_.size() && e > l.start &&
            lines_[lineOf(caret_) + 1].start == e && is_blank(text_[e - 1]))
          --e;
        moveCaret(e, shift);
      }
      return true;
    }
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      if (!(style_ & kMultiline)) return vk == VK_UP || vk == VK_DOWN;
      layout();
      const int32_t lh = std::max(1, font_->height());
      const int32_t page = std::max(1, textArea().height() / lh);
      const int32_t step = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -page : page;
      // Past the first or last line the target is the line at that end, so Page Down near the
      // bottom still moves the caret.
      const int32_t li = std::clamp(lineOf(caret_) + step, 0, int32_t(lines_.size()) - 1);
      Point p = positionPoint(caret_);
      // The goal is a client x, alignment included, so the caret aims at the same column on lines
      // of different widths. A negative value means none is set yet.
      if (goalX_ < 0) goalX_ = p.x;
      const int32_t goal = goalX_;
      const Line& l = lines_[li];
      int32_t best = l.start;
      for (int32_t i = l.start; i <= l.end; ++i)
        if (std::abs(lineLeft(l) + l.x[i - l.start] - goal) <
            std::abs(lineLeft(l) + l.x[best - l.start] - goal))
          best = i;
      // The end of a wrapped line counts as the next line's start, so the caret would show one
      // line too low. It stops one character earlier.
      if (best > l.start && best == l.end && size_t(li) + 1 < lines_.size() &&
          lines_[li + 1].start == best)
        best = prevPos(best);
      moveCaret(best, shift);
      goalX_ = goal;
      return true;
    }
    case VK_DELETE:
      if (ro) return true;
      if (shift) {
        cut();
      } else {
        if (selectionStart() == selectionEnd()) {
          if (caret_ >= n) return true;
          // Selects the character after the caret, so that edit deletes it like any selection, a
          // whole pair included.
          anchor_ = nextPos(caret_);
        }
        edit(u"", true);
      }
      return true;
    case VK_INSERT:
      if (ctrl)
        copy();
      else if (shift)
        paste();
      return true;
    default: break;
  }
  if (ctrl) {
    switch (vk) {
      case 'A':
        selectAll();
        offerPrimary();
        return true;
      case 'C': copy(); return true;
      case 'X': cut(); return true;
      case 'V': paste(); return true;
      default: break;
    }
  }
  return false;
}

bool EditBox::onMessage(const Message& m) {
  switch (m.type) {
    case MessageType::Paint: paint(*m.dc); return true;
    case MessageType::Size:
      invalidateLayout();
      // A new size can rewrap the lines or narrow the area, which may push the caret out of view.
      scrollCaretIntoView();
      return true;
    case MessageType::SetFocus:
      restartBlink();
      invalidate();
      return true;
    case MessageType::KillFocus:
      killTimer(kCaretTimer);
      selecting_ = false;
      invalidate();
      return true;
    case MessageType::Timer:
      if (m.code != kCaretTimer) return false;
      caretOn_ = !caretOn_;
      // Only the caret's strip is repainted on each blink, one pixel wider at both sides.
      invalidate(caretRect().inflate(1, 0));
      return true;
    case MessageType::LButtonDown: {
      setFocus();
      const int32_t pos = positionAt(m.point);
      moveCaret(pos, (m.keyFlags & MK_SHIFT) != 0);
      // Set after the caret is placed; from here moves extend the selection from the anchor left
      // by the press, or by an earlier one when Shift is held.
      selecting_ = true;
      setCapture();
      return true;
    }
    case MessageType::LButtonDblClk: {
      setFocus();
      const int32_t pos = positionAt(m.point);
      // Grows both ways from the nearest position, so a click just after a word still selects it,
      // without its trailing blank.
      int32_t s = pos, e = pos;
      while (s > 0 && is_word(text_[s - 1])) --s;
      while (e < int32_t(text_.size()) && is_word(text_[e])) ++e;
      setSelection(s, e);
      offerPrimary();
      return true;
    }
    case MessageType::MouseMove:
      if (selecting_) moveCaret(positionAt(m.point), true);
      return true;
    case MessageType::LButtonUp:
      if (selecting_) {
        // Cleared before the capture is released, so the end of the drag is settled by the time
        // the release takes effect.
        selecting_ = false;
        releaseCapture();
        offerPrimary();
      }
      return true;
    case MessageType::CaptureChanged:
      // Losing the capture to another window ends the drag even though no button release arrives
      // here.
      if (m.other != this) selecting_ = false;
      return true;
    case MessageType::MouseWheel:
      if (!(style_ & kMultiline)) return false;
      // One full WHEEL_DELTA moves three lines, a positive one upwards. Multiplying before
      // dividing lets half a step still move one line.
      scrollToLine(firstLine_ - 3 * m.code / WHEEL_DELTA);
      return true;
    case MessageType::VScroll: {
      if (!(style_ & kMultiline)) return false;
      layout();
      int32_t line = firstLine_;
      switch (m.code) {
        case SB_LINEUP: --line; break;
        case SB_LINEDOWN: ++line; break;
        case SB_PAGEUP: line -= visibleLines(); break;
        case SB_PAGEDOWN: line += visibleLines(); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: line = m.pos; break;
        case SB_TOP: line = 0; break;
        // One past the last line; scrollToLine brings it back to the last full page.
        case SB_BOTTOM: line = int32_t(lines_.size()); break;
        default: return true;
      }
      scrollToLine(line);
      return true;
    }
    case MessageType::KeyDown:
      // The hook comes first, and a key it takes has no effect on the box.
      if (keyHook_ && keyHook_(m.code)) return true;
      handleKey(m.code);
      return true;
    case MessageType::KeyUp: return true;
    case MessageType::Char: {
      const char16_t c = char16_t(m.code);
      if (isReadOnly()) return true;
      // An ordinary character forgets a waiting first half, so that a later second half cannot
      // pair with it.
      if (!low_surrogate(c) && !high_surrogate(c)) pendingHigh_ = 0;
      if (c == u'\b') {
        if (selectionStart() == selectionEnd()) {
          if (caret_ == 0) return true;
          // Selects the character before the caret for edit to delete, as Delete does on the other
          // side.
          anchor_ = prevPos(caret_);
        }
        edit(u"", true);
        return true;
      }
      if (c == u'\r') {
        if ((style_ & kMultiline) && (style_ & kWantReturn)) edit(u"\n", true);
        return true;
      }
      // Other control characters (Ctrl with a letter, Escape, Tab) insert nothing.
      if (c < 0x20 || c == 0x7F) return true;
      // A character outside the basic plane comes as two units: it goes in whole or not at all.
      if (high_surrogate(c)) {
        pendingHigh_ = c;
        return true;
      }
      if (low_surrogate(c)) {
        if (pendingHigh_) {
          char16_t pair[2] = {pendingHigh_, c};
          pendingHigh_ = 0;
          edit(CStringView(pair, 2), true);
        }
        return true;
      }
      pendingHigh_ = 0;
      char16_t unit[1] = {c};
      edit(CStringView(unit, 1), true);
      return true;
    }
    default: return false;
  }
}

void EditBox::paint(DeviceContext& dc) {
  layout();
  const Rect c = clientRect();
  const bool enabled = isEnabledTree();
  const Colour back = sys_colour(enabled && !isReadOnly() ? COLOR_WINDOW : COLOR_BTNFACE);
  dc.fillSolidRect(c, back);
  if (style_ & kBorder) dc.frameRect(c, Brush{sys_colour(COLOR_WINDOWFRAME)});
  const Rect area = textArea();
  dc.save();
  // The clip keeps text scrolled sideways off the frame.
  dc.intersectClip(style_ & kBorder ? c.inflate(-1, -1) : c);
  dc.selectFont(font_);
  const Colour fore = sys_colour(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT);
  const bool focused = hasFocus();
  const int32_t ss = selectionStart(), se = selectionEnd();
  const int32_t lh = font_->height();
  // Whole lines only: the lines past the last that fits are not drawn.
  const int32_t visible = visibleLines();
  for (size_t i = 0; i < lines_.size(); ++i) {
    const Line& l = lines_[i];
    int32_t y;
    int32_t x0 = lineLeft(l);
    if (style_ & kMultiline) {
      if (int32_t(i) < firstLine_ || int32_t(i) >= firstLine_ + visible) continue;
      y = area.top + (int32_t(i) - firstLine_) * lh;
    } else {
      y = area.top + (area.height() - lh) / 2;
      x0 -= scrollX_;
    }
    // The line in up to three runs: before, inside and after the selection.
    int32_t cuts[4] = {l.start, std::clamp(ss, l.start, l.end), std::clamp(se, l.start, l.end),
                       l.end};
    // Without the focus the whole line becomes the first run, so the selection is kept but not
    // shown.
    if (!focused) cuts[1] = cuts[2] = l.end;
    for (int32_t r = 0; r < 3; ++r) {
      const int32_t a = cuts[r], b = cuts[r + 1];
      if (a >= b) continue;
      const bool sel = r == 1;
      // Both edges come from the line's stored positions, so splitting the line at a selection
      // does not shift its characters.
      const int32_t xa = x0 + l.x[a - l.start], xb = x0 + l.x[b - l.start];
      if (sel) dc.fillSolidRect({xa, y, xb, y + lh}, sys_colour(COLOR_HIGHLIGHT));
      dc.setBkMode(TRANSPARENT);
      dc.setTextColour(sel ? sys_colour(COLOR_HIGHLIGHTTEXT) : fore);
      CString run = text_.substr(size_t(a), size_t(b - a));
      if (!run.empty() && run.back() == u'\n') run.pop_back();
      dc.textOut(xa, y, run);
    }
  }
  if (caretShown()) dc.fillSolidRect(caretRect(), fore);
  dc.restore();
}

}  // namespace ui
