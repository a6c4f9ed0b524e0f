/*
 * Keeps a list of items, a selected index and the index of the first row shown, and draws and
 * hit-tests rows from these. Changes to the items, the font or the size go through layoutBar,
 * which creates, updates or drops the scroll bar. User input ends in choose, which reports a
 * change, or in setTopIndex, which clamps each scroll request and moves the bar along. Rows start
 * one pixel inside the frame, a rule that paint, itemAt and itemCentre share.
 */
#include "platform/ui/list_box.h"

#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/push_button.h"
#include "platform/ui/scroll_bar.h"

namespace ui {

ListBox::ListBox(Display& display, Window* parent, const Rect& rect)
    : Window(display, parent, rect), font_(default_ui_font()) {}

// Defined here because the header only forward-declares ScrollBar, and destroying bar_ needs the
// full type.
ListBox::~ListBox() { display().deleteLater(bar_.release()); }

void ListBox::setFont(FontRef font) {
  font_ = font ? font : default_ui_font();
  layoutBar();
  invalidate();
}

int32_t ListBox::addItem(CStringView text, int32_t data) {
  items_.push_back({CString(text), data});
  layoutBar();
  invalidate();
  return count() - 1;
}

void ListBox::clear() {
  items_.clear();
  sel_ = -1;
  top_ = 0;
  layoutBar();
  invalidate();
}

const CString& ListBox::itemText(int32_t i) const {
  // A static empty string, so that a reference can be returned for an index out of range.
  static const CString none;
  return i >= 0 && i < count() ? items_[size_t(i)].text : none;
}

int32_t ListBox::itemData(int32_t i) const {
  return i >= 0 && i < count() ? items_[size_t(i)].data : 0;
}

void ListBox::setCurSel(int32_t i) {
  if (i < 0 || i >= count()) i = -1;
  if (i == sel_) return;
  sel_ = i;
  ensureVisible(i);
  invalidate();
}

int32_t ListBox::visibleItems() const {
  // The 2 is the frame's pixel at top and bottom: a height of 100 with rows of 16 gives 98 / 16 =
  // 6. The result is at least 1, even in a box too low for one row.
  return std::max(1, (clientRect().height() - 2) / std::max(1, itemHeight()));
}

void ListBox::setTopIndex(int32_t i) {
  // The last page stays full: with 10 items and 4 visible, the top index ranges from 0 to 6.
  i = std::clamp(i, 0, std::max(0, count() - visibleItems()));
  if (i == top_) return;
  top_ = i;
  if (bar_) bar_->setPos(top_);
  invalidate();
}

// Scrolls no further than needed. With 4 rows visible from 0, item 5 gives a top index of 2, which
// makes it the last row shown.
void ListBox::ensureVisible(int32_t i) {
  if (i < 0) return;
  if (i < top_)
    setTopIndex(i);
  else if (i >= top_ + visibleItems())
    setTopIndex(i - visibleItems() + 1);
}

void ListBox::layoutBar() {
  const bool need = count() > visibleItems();
  if (!need) {
    if (bar_) display().deleteLater(bar_.release());
    top_ = 0;
    return;
  }
  const Rect c = clientRect();
  const Rect r{c.right - 1 - kScrollBarSize, 1, c.right - 1, c.bottom - 1};
  if (!bar_) bar_ = std::make_unique<ScrollBar>(display(), this, r, true);
  bar_->setRect(r);
  bar_->setRange(0, count() - 1);
  bar_->setPage(visibleItems());
  bar_->setPos(top_);
}

int32_t ListBox::itemAt(Point p) const {
  const Rect c = clientRect();
  const int32_t right = bar_ ? bar_->rect().left : c.right - 1;
  if (p.x < 1 || p.x >= right || p.y < 1) return -1;
  const int32_t i = top_ + (p.y - 1) / std::max(1, itemHeight());
  // A partial row at the bottom is not painted, so it is not hit either.
  if (i >= top_ + visibleItems()) return -1;
  return i < count() ? i : -1;
}

Point ListBox::itemCentre(int32_t i) {
  ensureVisible(i);
  return {std::min(20, clientRect().width() / 2), 1 + (i - top_) * itemHeight() + itemHeight() / 2};
}

// Unlike setCurSel, an index out of range leaves the selection alone, so a click on blank space
// does not clear it. The selection is set before onSelChange runs, so the handler sees the new
// one.
void ListBox::choose(int32_t i) {
  if (i < 0 || i >= count()) return;
  const bool changed = i != sel_;
  setCurSel(i);
  if (changed) onSelChange();
}

void ListBox::paint(DeviceContext& dc) {
  const Rect c = clientRect();
  dc.fillSolidRect(c, sys_colour(isEnabledTree() ? COLOR_WINDOW : COLOR_BTNFACE));
  dc.draw3dRect(c, sys_colour(COLOR_BTNSHADOW), sys_colour(COLOR_BTNHIGHLIGHT));
  const int32_t ih = itemHeight();
  const int32_t right = bar_ ? bar_->rect().left : c.right - 1;
  dc.selectFont(font_);
  dc.setBkMode(TRANSPARENT);
  for (int32_t i = top_; i < count() && i < top_ + visibleItems(); ++i) {
    const int32_t y = 1 + (i - top_) * ih;
    Rect r{1, y, right, y + ih};
    const bool selected = i == sel_;
    if (selected) dc.fillSolidRect(r, sys_colour(COLOR_HIGHLIGHT));
    dc.setTextColour(sys_colour(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    Rect t = r.inflate(-2, 0);
    dc.drawText(items_[size_t(i)].text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (selected && hasFocus()) draw_focus_rect(dc, r);
  }
}

bool ListBox::onMessage(const Message& m) {
  switch (m.type) {
    case MessageType::Paint: paint(*m.dc); return true;
    case MessageType::Size: layoutBar(); return false;
    case MessageType::LButtonDown:
      setFocus();
      choose(itemAt(m.point));
      return true;
    case MessageType::LButtonDblClk: {
      setFocus();
      const int32_t i = itemAt(m.point);
      choose(i);
      // onSelChange may have moved the selection during choose; the double click is then not
      // reported.
      if (i >= 0 && i == sel_) onDoubleClick();
      return true;
    }
    // A delta of 120 scrolls up 3 rows and -240 scrolls down 6.
    case MessageType::MouseWheel: setTopIndex(top_ - m.code / WHEEL_DELTA * 3); return true;
    // t may leave the valid range here, as SB_BOTTOM does with count(); setTopIndex clamps it.
    case MessageType::VScroll: {
      int32_t t = top_;
      switch (m.code) {
        case SB_LINEUP: --t; break;
        case SB_LINEDOWN: ++t; break;
        case SB_PAGEUP: t -= visibleItems(); break;
        case SB_PAGEDOWN: t += visibleItems(); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: t = m.pos; break;
        case SB_TOP: t = 0; break;
        case SB_BOTTOM: t = count(); break;
        default: return true;
      }
      setTopIndex(t);
      return true;
    }
    case MessageType::KeyDown: {
      if (count() == 0) return false;
      // One row less than a full page, so a row of context remains: with 6 visible, Page Down goes
      // from item 7 to 12.
      const int32_t page = std::max(1, visibleItems() - 1);
      int32_t i = sel_;
      switch (m.code) {
        case VK_UP: i = std::max(0, sel_ - 1); break;
        case VK_DOWN: i = std::min(count() - 1, sel_ + 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = count() - 1; break;
        case VK_PRIOR: i = std::max(0, sel_ - page); break;
        case VK_NEXT: i = std::min(count() - 1, sel_ + page); break;
        default: return false;
      }
      choose(i);
      return true;
    }
    case MessageType::Char: {
      if (m.code < 0x20 || count() == 0) return false;
      const char16_t want = char16_t(m.code);
      auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
      // The search starts after the selection, wraps, and tries the selected item last: with 5
      // items and item 2 selected, the order is 3, 4, 0, 1, 2. With no selection it starts at 0.
      for (int32_t k = 1; k <= count(); ++k) {
        const int32_t i = (std::max(sel_, -1) + k) % count();
        const CString& t = items_[size_t(i)].text;
        if (!t.empty() && lower(t[0]) == lower(want)) {
          choose(i);
          break;
        }
      }
      return true;
    }
    case MessageType::SetFocus:
    // The focus rectangle depends on hasFocus, so a focus change needs a repaint.
    case MessageType::KillFocus: invalidate(); return true;
    default: return false;
  }
}

}  // namespace ui
