#pragma once
// An edit box: a child window that edits one line of text (scrolled sideways to keep the caret
// in view) or several (wrapped at word boundaries, scrolled up and down). It keeps a caret that
// blinks on the display's timer while the box has the focus, a selection shown while focused,
// the usual keys (arrows, Home, End, with Shift to select and Ctrl to jump words; Backspace,
// Delete; Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Insert, Shift+Insert, Shift+Delete), mouse
// selection (a double click selects a word), the clipboard and the primary selection, and the
// I-beam pointer. Several lines show whole: a line that would be cut at the bottom is not drawn
// (but for the first), and with kVScroll a scroll bar shows while the lines do not all fit. It
// never holds more than its limit of UTF-16 units and never splits a surrogate pair. A user's
// change reaches the owner through onTextChanged; setting the text does not. Subclasses change the
// default processing by overriding onMessage and calling this class's for the rest. Same thread
// rule as the display.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace ui {

class ScrollBar;

class EditBox : public Window {
 public:
  enum Style : uint32_t {
    kMultiline = 0x1,  // several lines, wrapped at word boundaries
    kReadOnly = 0x2,   // shown and selectable, not editable
    kCentre = 0x4,     // alignment of the lines (default left)
    kRight = 0x8,
    kWantReturn = 0x10,  // multi-line: Enter inserts a line break
    kBorder = 0x20,      // a one-pixel frame
    kVScroll = 0x40,     // multi-line: a vertical scroll bar while the lines do not all fit
  };
  static constexpr uint32_t kCaretBlinkMs = 530;
  static constexpr int32_t kCaretTimer = 0x4544;
  static constexpr int32_t kDefaultLimit = 30000;

  EditBox(Display& display, Window* parent, const Rect& rect, uint32_t style = kBorder);
  ~EditBox() override;

  // Replaces the text (cut to the limit), caret at the start, nothing selected, no
  // onTextChanged.
  void setText(CStringView text);
  const CString& text() const { return text_; }
  uint32_t style() const { return style_; }
  void setReadOnly(bool on);
  bool isReadOnly() const { return style_ & kReadOnly; }
  void setMultiline(bool on, bool wantReturn);
  // kCentre, kRight or 0.
  void setAlignment(uint32_t align);
  void setFont(FontRef font);
  FontRef font() const { return font_; }
  void setMargins(int32_t left, int32_t right);
  // The most UTF-16 units the box holds (the text is cut at once when longer).
  void setLimit(int32_t units);
  int32_t limit() const { return limit_; }

  // The selection runs from the anchor to the caret (unit indices; equal: none).
  void setSelection(int32_t anchor, int32_t caret);
  void selectAll() { setSelection(0, int32_t(text_.size())); }
  int32_t selectionStart() const { return std::min(anchor_, caret_); }
  int32_t selectionEnd() const { return std::max(anchor_, caret_); }
  int32_t caret() const { return caret_; }
  CString selectedText() const;
  // Replaces the selection as typing does (within the limit); onTextChanged when it changed.
  void replaceSelection(CStringView text);
  void copy();
  void cut();
  void paste();
  // Scrolls so that the caret shows.
  void scrollCaretIntoView();
  // Whether the caret is drawn now (focused and in the visible phase of its blink).
  bool caretShown() const { return hasFocus() && caretOn_; }
  // The caret's rectangle in client coordinates.
  Rect caretRect();
  // The first line shown (multi-line) and the sideways scroll in pixels (single line).
  int32_t firstVisibleLine() const { return firstLine_; }
  int32_t scrollX() const { return scrollX_; }
  int32_t lineCount();
  // Multi-line: the whole lines the box shows at once (at least one).
  int32_t visibleLines();
  // The vertical scroll bar while it shows (kVScroll), else null.
  ScrollBar* scrollBar() const;

  // A key down that the box's owner takes before the box (true: taken). The up-down control
  // of a buddy box uses it for the arrow keys.
  using KeyHook = std::function<bool(int32_t vk)>;
  void setKeyHook(KeyHook hook) { keyHook_ = std::move(hook); }

  bool onMessage(const Message& m) override;

 protected:
  // The user changed the text (typing, deleting, cutting, pasting).
  virtual void onTextChanged() {}

 private:
  struct Line {
    int32_t start = 0, end = 0;  // units of the text (a line break ends a line, not in it)
    std::vector<int32_t> x;      // x of each position start..end, from the line's left
  };
  void layout();
  void wrap(int32_t width);
  // Shows or hides the scroll bar as the lines need it, and sets its place and range.
  void updateBar();
  // Scrolls the lines to start at `line` (kept within the lines).
  void scrollToLine(int32_t line);
  void invalidateLayout();
  Rect textArea() const;
  int32_t lineOf(int32_t pos);
  int32_t lineLeft(const Line& l);
  int32_t positionAt(Point client);
  Point positionPoint(int32_t pos);
  void moveCaret(int32_t pos, bool extend);
  int32_t prevPos(int32_t pos) const;
  int32_t nextPos(int32_t pos) const;
  int32_t wordStart(int32_t pos) const;
  int32_t wordEnd(int32_t pos) const;
  void edit(CStringView insert, bool notify);
  void restartBlink();
  void offerPrimary();
  bool handleKey(int32_t vk);
  void paint(DeviceContext& dc);

  CString text_;
  uint32_t style_;
  FontRef font_;
  int32_t marginLeft_ = 1, marginRight_ = 1;
  int32_t limit_ = kDefaultLimit;
  int32_t anchor_ = 0, caret_ = 0;
  int32_t firstLine_ = 0;
  int32_t scrollX_ = 0;
  int32_t goalX_ = -1;  // the x the caret keeps while moving up and down
  bool caretOn_ = true;
  char16_t pendingHigh_ = 0;  // the first unit of a pair being typed
  bool selecting_ = false;    // the mouse is selecting
  bool laidOut_ = false;
  int32_t layoutWidth_ = -1;
  std::vector<Line> lines_;
  KeyHook keyHook_;
  std::unique_ptr<ScrollBar> bar_;  // kVScroll
  bool barShown_ = false;
};

// The text cut to at most `units` UTF-16 units without splitting a surrogate pair.
CString cut_to_units(CStringView text, int32_t units);

}  // namespace ui
