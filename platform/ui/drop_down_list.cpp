/*
 * Draws a closed field with an arrow button and, on demand, a pop-up list of its items, and turns
 * mouse and keyboard input into a choice. The pop-up passes its messages back to the owning
 * control, so items, selection, highlighted row and scroll position live in one place. While open,
 * the pop-up takes the mouse capture and routes presses and moves to its scroll bar by hand. User
 * choices go through choose, which reports a change; setCurSel alone is silent. Whether the list
 * is open follows from list_, which exists only between opening and closing.
 */
#include "platform/ui/drop_down_list.h"

#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/push_button.h"
#include "platform/ui/scroll_bar.h"

namespace ui {

// The dropped list: a pop-up that holds the mouse while it is open, so a press anywhere else
// closes it.
class DropDownList::ListWindow : public Window {
 public:
  ListWindow(DropDownList& owner, const Rect& screen)
      : Window(owner.display(), nullptr, screen, true, true), owner_(owner) {}
  bool onMessage(const Message& m) override { return owner_.listMessage(m); }

 private:
  DropDownList& owner_;
};

DropDownList::DropDownList(Display& display, Window* parent, const Rect& rect)
    : Window(display, parent, rect), font_(default_ui_font()) {}

// Ownership of both windows passes to the display, the bar first because it is a child of the
// list. onCloseUp is not called on this path.
DropDownList::~DropDownList() {
  display().deleteLater(bar_.release());
  display().deleteLater(list_.release());
}

// A null font falls back to the default one, since itemHeight and the painting use font_ without a
// check.
void DropDownList::setFont(FontRef font) {
  font_ = font ? font : default_ui_font();
  invalidate();
}

int32_t DropDownList::addItem(CStringView text, int32_t data) {
  items_.push_back({CString(text), data});
  if (list_) list_->invalidate();
  return int32_t(items_.size()) - 1;
}

// Drops the selection without onSelChange. An open list is closed last, so onCloseUp already sees
// the control empty.
void DropDownList::clear() {
  items_.clear();
  sel_ = hot_ = -1;
  top_ = 0;
  invalidate();
  if (list_) showDropDown(false);
}

// The shared empty string lets an index out of range, such as -1 for no selection, still return a
// valid reference.
const CString& DropDownList::itemText(int32_t i) const {
  static const CString none;
  return i >= 0 && i < count() ? items_[size_t(i)].text : none;
}

int32_t DropDownList::itemData(int32_t i) const {
  return i >= 0 && i < count() ? items_[size_t(i)].data : 0;
}

// An index out of range clears the selection to -1. No notification is sent from here, so program
// code can set the selection without hearing itself.
void DropDownList::setCurSel(int32_t i) {
  if (i < 0 || i >= count()) i = -1;
  if (i == sel_) return;
  sel_ = i;
  hot_ = i;
  if (list_) {
    ensureVisible(i);
    list_->invalidate();
  }
  invalidate();
}

void DropDownList::setDroppedHeight(int32_t height) { droppedHeight_ = std::max(0, height); }

int32_t DropDownList::itemHeight() const { return font_->height() + 2; }

// Rows the list shows at once: as many as fit in the dropped height less the two border pixels,
// but room for at least three. With a height of 100 and rows of 15, 98 / 15 gives 6; ten items
// show 6 rows, two items show 2. An empty list still gets one blank row.
int32_t DropDownList::visibleItems() const {
  const int32_t fit = std::max(3, (droppedHeight_ - 2) / std::max(1, itemHeight()));
  return std::max(1, std::min(count(), fit));
}

Window* DropDownList::listWindow() const { return list_.get(); }

// Scrolls by the least amount that shows row i. With 10 items, 6 visible and top_ at 0, row 9
// gives 9 - 6 + 1 = 4, the last allowed top.
void DropDownList::ensureVisible(int32_t i) {
  if (i < 0) return;
  const int32_t v = visibleItems();
  if (i < top_) top_ = i;
  if (i >= top_ + v) top_ = i - v + 1;
  top_ = std::clamp(top_, 0, std::max(0, count() - v));
  if (bar_) bar_->setPos(top_);
}

void DropDownList::showDropDown(bool on) {
  if (on == isDropped()) return;
  Display::Pass pass(display());
  if (on) {
    const int32_t v = visibleItems();
    const Rect field = screenRect();
    Rect r{field.left, field.bottom, field.right, field.bottom + v * itemHeight() + 2};
    // Above the field when there is no room below.
    const Rect screen = display().backend().screenRect();
    // A field from 500 to 520 with a list 92 high on a screen ending at 600 would reach 612, so
    // the list moves up by 112 to end at the field's top. When neither side has room it stays
    // below.
    if (r.bottom > screen.bottom && field.top - r.height() >= screen.top)
      r = r.offset(0, field.top - r.bottom);
    hot_ = sel_;
    top_ = 0;
    list_ = std::make_unique<ListWindow>(*this, r);
    if (count() > v) {
      bar_ = std::make_unique<ScrollBar>(
          display(), list_.get(),
          Rect{r.width() - 1 - kScrollBarSize, 1, r.width() - 1, r.height() - 1}, true);
      bar_->setRange(0, count() - 1);
      bar_->setPage(v);
    }
    // Runs after the bar is made, because it also sets the bar's position.
    ensureVisible(sel_);
    list_->setCapture();
    invalidate();
  } else {
    // The list may be closing from inside its own handler: its windows go after the pass.
    display().deleteLater(bar_.release());
    display().deleteLater(list_.release());
    invalidate();
    // list_ is already null here, so the handler finds the list closed and may open it again.
    onCloseUp();
  }
}

// The user's way to select: an index out of range is ignored, which lets the key handling pass -1
// for an empty list, and onSelChange runs only when the selection really changes.
void DropDownList::choose(int32_t i) {
  if (i < 0 || i >= count()) return;
  const bool changed = i != sel_;
  setCurSel(i);
  if (changed) onSelChange();
}

bool DropDownList::listMessage(const Message& m) {
  const int32_t ih = std::max(1, itemHeight());
  const int32_t barLeft = bar_ ? bar_->rect().left : list_->clientRect().right;
  auto itemAt = [&](Point p) -> int32_t {
    if (!list_->clientRect().contains(p) || p.x >= barLeft) return -1;
    // Inverts the row layout of paintList: rows start one pixel down. With rows of 15 and top_ at
    // 4, y = 32 gives 4 + 31 / 15 = 6.
    int32_t i = top_ + (p.y - 1) / ih;
    return i >= 0 && i < count() ? i : -1;
  };
  switch (m.type) {
    case MessageType::Paint: paintList(*m.dc); return true;
    case MessageType::MouseMove: {
      // The capture brings the bar's mouse messages to the list, so they are handed on in the
      // bar's own coordinates.
      if (bar_ && bar_->rect().contains(m.point)) {
        bar_->onMessage({m.type, m.point - bar_->rect().topLeft(), m.code, m.keyFlags});
        return true;
      }
      int32_t i = itemAt(m.point);
      if (i >= 0 && i != hot_) {
        hot_ = i;
        list_->invalidate();
      }
      return true;
    }
    case MessageType::LButtonDown: {
      if (bar_ && bar_->rect().contains(m.point)) {
        Message b = m;
        b.point = m.point - bar_->rect().topLeft();
        bar_->onMessage(b);
        if (!list_->hasCapture() && list_) list_->setCapture();
        return true;
      }
      if (list_->clientRect().contains(m.point)) return true;
      // A press outside closes the list; a press on the field only closes it, any other goes
      // on to what lies there.
      const Point screen = list_->clientToScreen(m.point);
      // Worked out before closing, which empties list_. A press on the field is not sent on, as
      // the field would toggle the list open again.
      const bool onField = screenRect().contains(screen);
      showDropDown(false);
      if (!onField) display().mouseButton(1, true, screen);
      return true;
    }
    case MessageType::LButtonUp: {
      if (bar_ && bar_->rect().contains(m.point)) {
        Message b = m;
        b.point = m.point - bar_->rect().topLeft();
        bar_->onMessage(b);
        // The list takes the mouse back once the bar is done with it, so that a later press
        // outside still reaches the list and closes it.
        if (list_ && !list_->hasCapture()) list_->setCapture();
        return true;
      }
      int32_t i = itemAt(m.point);
      // A release off the rows leaves the list open; this includes the release of the click on the
      // field that opened it.
      if (i < 0) return true;
      // Closing first means onCloseUp runs before onSelChange.
      showDropDown(false);
      choose(i);
      return true;
    }
    case MessageType::VScroll: {
      int32_t t = top_;
      const int32_t v = visibleItems();
      switch (m.code) {
        case SB_LINEUP: --t; break;
        case SB_LINEDOWN: ++t; break;
        case SB_PAGEUP: t -= v; break;
        case SB_PAGEDOWN: t += v; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: t = m.pos; break;
        default: return true;
      }
      top_ = std::clamp(t, 0, std::max(0, count() - v));
      if (bar_) bar_->setPos(top_);
      list_->invalidate();
      return true;
    }
    case MessageType::MouseWheel: {
      const int32_t v = visibleItems();
      // One notch forward, 120, moves three rows up; a finer step of 40 moves one.
      top_ = std::clamp(top_ - 3 * m.code / WHEEL_DELTA, 0, std::max(0, count() - v));
      if (bar_) bar_->setPos(top_);
      list_->invalidate();
      return true;
    }
    case MessageType::CaptureChanged:
      // Someone else took the mouse (not our own bar): the list closes.
      if (m.other != list_.get() && m.other != bar_.get()) post({MessageType::Command, {}, -1});
      return true;
    default: return false;
  }
}

bool DropDownList::onMessage(const Message& m) {
  switch (m.type) {
    case MessageType::Paint: paint(*m.dc); return true;
    case MessageType::LButtonDown:
      setFocus();
      showDropDown(!isDropped());
      return true;
    case MessageType::LButtonUp: return true;
    case MessageType::KillFocus:
      showDropDown(false);
      invalidate();
      return true;
    case MessageType::SetFocus: invalidate(); return true;
    case MessageType::KeyDown: {
      const bool alt = display().isKeyDown(VK_MENU);
      // With the list open, keys step from the highlighted row, which the mouse may have moved
      // away from the selection.
      int32_t from = isDropped() ? hot_ : sel_;
      switch (m.code) {
        case VK_F4: showDropDown(!isDropped()); return true;
        case VK_UP:
          if (alt) {
            showDropDown(!isDropped());
            return true;
          }
          choose(std::max(0, from - 1));
          return true;
        case VK_DOWN:
          if (alt) {
            showDropDown(!isDropped());
            return true;
          }
          choose(from < 0 ? 0 : std::min(count() - 1, from + 1));
          return true;
        // A page keeps one row in common: with 6 visible, row 9 goes to 9 - 6 + 1 = 4, and Page
        // Down from 4 returns to 9.
        case VK_PRIOR: choose(std::max(0, from - visibleItems() + 1)); return true;
        case VK_NEXT:
          choose(std::min(count() - 1, std::max(0, from) + visibleItems() - 1));
          return true;
        case VK_HOME: choose(0); return true;
        case VK_END: choose(count() - 1); return true;
        case VK_RETURN:
        // Arrow keys select as they move, even in an open list, so both keys merely close it and
        // Escape does not restore the earlier selection.
        case VK_ESCAPE: showDropDown(false); return true;
        default: return true;
      }
    }
    case MessageType::Char: {
      const char16_t c = char16_t(m.code);
      if (c < 0x20) return true;
      auto fold = [](char16_t x) -> char16_t { return x >= u'a' && x <= u'z' ? x - 32 : x; };
      // Searches from the item after the selection and wraps round, so repeating a letter cycles
      // through its matches: with item 2 of 5 selected the order is 3, 4, 0, 1, 2. Only the
      // letters a to z are matched regardless of case.
      for (int32_t k = 1; k <= count(); ++k) {
        const int32_t i = (std::max(0, sel_) + k) % count();
        if (!items_[size_t(i)].text.empty() && fold(items_[size_t(i)].text[0]) == fold(c)) {
          choose(i);
          break;
        }
      }
      return true;
    }
    case MessageType::Command:
      if (m.code != -1) return false;
      if (list_ && !list_->hasCapture() && !(bar_ && bar_->hasCapture())) showDropDown(false);
      return true;
    default: return false;
  }
}

void DropDownList::paint(DeviceContext& dc) {
  const Rect c = clientRect();
  const bool enabled = isEnabledTree();
  dc.fillSolidRect(c, sys_colour(COLOR_WINDOW));
  dc.draw3dRect(c, sys_colour(COLOR_BTNSHADOW), sys_colour(COLOR_BTNHIGHLIGHT));
  const int32_t arrowW = std::min(kScrollBarSize, c.width() / 2);
  const Rect arrow{c.right - 1 - arrowW, c.top + 1, c.right - 1, c.bottom - 1};
  draw_button_face(dc, arrow, isDropped());
  const Point mid{(arrow.left + arrow.right) / 2, (arrow.top + arrow.bottom) / 2};
  const Colour ac = sys_colour(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  // Four rows of 7, 5, 3 and 1 pixels form the downward arrow.
  for (int32_t i = 0; i < 4; ++i)
    dc.fillSolidRect({mid.x - 3 + i, mid.y - 1 + i, mid.x + 4 - i, mid.y + i}, ac);
  const Rect field{c.left + 2, c.top + 2, arrow.left - 1, c.bottom - 2};
  // Leaves before save, so save and restore stay paired.
  if (field.empty()) return;
  dc.save();
  dc.intersectClip(field);
  // While the list is open the highlight shows there instead of in the field.
  const bool focused = hasFocus() && !isDropped();
  if (focused) dc.fillSolidRect(field, sys_colour(COLOR_HIGHLIGHT));
  dc.selectFont(font_);
  dc.setBkMode(TRANSPARENT);
  dc.setTextColour(sys_colour(!enabled  ? COLOR_GRAYTEXT
                              : focused ? COLOR_HIGHLIGHTTEXT
                                        : COLOR_WINDOWTEXT));
  Rect t = field.inflate(-1, 0);
  dc.drawText(itemText(sel_), t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  dc.restore();
}

void DropDownList::paintList(DeviceContext& dc) {
  const Rect c = list_->clientRect();
  dc.fillSolidRect(c, sys_colour(COLOR_WINDOW));
  dc.frameRect(c, Brush{sys_colour(COLOR_WINDOWFRAME)});
  const int32_t ih = itemHeight();
  const int32_t right = bar_ ? bar_->rect().left : c.right - 1;
  dc.selectFont(font_);
  dc.setBkMode(TRANSPARENT);
  for (int32_t i = top_; i < count() && i < top_ + visibleItems(); ++i) {
    // itemAt relies on this same layout, so a change to the offset or row height must be made in
    // both.
    const int32_t y = 1 + (i - top_) * ih;
    Rect r{1, y, right, y + ih};
    const bool hot = i == hot_;
    if (hot) dc.fillSolidRect(r, sys_colour(COLOR_HIGHLIGHT));
    dc.setTextColour(sys_colour(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    Rect t = r.inflate(-2, 0);
    dc.drawText(items_[size_t(i)].text, t, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
}

}  // namespace ui
