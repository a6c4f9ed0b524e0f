/*
 * Builds menu values and shows them as a stack of top-level windows, one per open level.
 * trackPopupMenu replaces the stack with a single level-0 window, and pointing at or choosing a
 * sub-menu item pushes a window one level deeper. The display offers mouse input to menuOwnsInput,
 * which picks the window hit; that window tracks the pointer or makes the choice. A choice posts a
 * Command to the owner and then closes the whole stack. Windows leave the stack through
 * deleteLater, since the one being closed may still be running its own handler.
 */
#include "platform/ui/menu.h"

#include <algorithm>

#include "platform/ui/dc.h"
#include "platform/ui/font.h"
#include "platform/ui/window.h"

namespace ui {

using namespace menu_metrics;

void Menu::appendItem(int32_t id, CString text, bool checked, bool disabled) {
  Item item;
  item.id = id;
  item.text = std::move(text);
  item.checked = checked;
  item.disabled = disabled;
  items_.push_back(std::move(item));
}

void Menu::appendSeparator() {
  Item item;
  item.kind = Kind::Separator;
  items_.push_back(std::move(item));
}

Menu& Menu::appendSubMenu(CString text, std::shared_ptr<Menu> sub) {
  Item item;
  item.kind = Kind::SubMenu;
  item.text = std::move(text);
  // Never null, because openSub builds a window from it. The reference returned below is to the
  // shared Menu itself, not into items_, so it survives later appends to this menu.
  item.sub = sub ? std::move(sub) : std::make_shared<Menu>();
  items_.push_back(std::move(item));
  return *items_.back().sub;
}

namespace {

// Fills one rectangle per item, separators included, so that rectangles and items share their
// indexes. Two items with a separator between them are 3 + 20 + 7 + 20 + 3 = 53 high; a widest
// text of 100 gives a width of 100 + 22 + 18 + 8 + 6 = 154.
Size menu_size(const Menu& menu, std::vector<Rect>& itemRects) {
  FontRef font = default_ui_font();
  int32_t textWidth = 0;
  int32_t y = kBorder;
  itemRects.clear();
  for (const Menu::Item& item : menu.items()) {
    int32_t h = item.kind == Menu::Kind::Separator ? kSeparatorHeight : kItemHeight;
    itemRects.push_back({kBorder, y, 0, y + h});
    y += h;
    if (item.kind != Menu::Kind::Separator) {
      textWidth = std::max(textWidth, font->textExtent(item.text).cx);
    }
  }
  int32_t width =
      std::max(kMinWidth, textWidth + kCheckGutter + kArrowGutter + kTextPad + 2 * kBorder);
  // The right edges have to wait until the widest text is known.
  for (Rect& r : itemRects) r.right = width - kBorder;
  return {width, y + kBorder};
}

}  // namespace

// A shown menu: a top-level window in front of all others, owned by its display.
class MenuWindow : public Window {
 public:
  MenuWindow(Display& d, std::shared_ptr<const Menu> menu, Point at, uint32_t owner, int32_t level)
      : Window(d, nullptr, {at.x, at.y, at.x + 1, at.y + 1}, true, true),
        menu_(std::move(menu)),
        owner_(owner),
        level_(level),
        // A menu opened while a button is held (a press that pops it up) takes the release of
        // that press as a choice only once the pointer moved.
        armed_(!d.isKeyDown(VK_LBUTTON) && !d.isKeyDown(VK_RBUTTON)),
        openedAt_(d.cursor()) {
    Size s = menu_size(*menu_, items_);
    Rect screen = d.backend().screenRect();
    Rect r{at.x, at.y, at.x + s.cx, at.y + s.cy};
    // Too far right, the menu slides left until it fits; too low, it flips above the opening
    // point. On a screen 768 high, a menu 53 high opened at y 740 would end at 793, so its top
    // becomes 687. Neither shift goes past the screen's left or top edge.
    if (r.right > screen.right)
      r = r.offset(std::max(screen.left, screen.right - s.cx) - r.left, 0);
    if (r.bottom > screen.bottom) r = r.offset(0, std::max(screen.top, at.y - s.cy) - r.top);
    setRect(r);
  }

  int32_t level() const { return level_; }
  const Menu& menu() const { return *menu_; }
  int32_t itemAt(Point p) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].contains(p)) return int32_t(i);
    return -1;
  }
  Point itemCentre(int32_t i) const {
    const Rect& r = items_[i];
    return {r.left + kCheckGutter, (r.top + r.bottom) / 2};
  }
  int32_t hot() const { return hot_; }

  bool onMessage(const Message& m) override {
    switch (m.type) {
      case MessageType::Paint: paint(*m.dc); return true;
      case MessageType::MouseMove:
        // Compared in screen coordinates; a move message that reports the opening point again does
        // not arm the menu.
        if (clientToScreen(m.point) != openedAt_) armed_ = true;
        track(itemAt(m.point));
        return true;
      case MessageType::LButtonDown:
      case MessageType::RButtonDown: armed_ = true; return true;
      case MessageType::LButtonUp:
      case MessageType::RButtonUp:
        // The first release only arms the menu, so the next one can choose.
        if (!armed_) {
          armed_ = true;
          return true;
        }
        choose(itemAt(m.point));
        return true;
      case MessageType::KeyDown: key(m.code); return true;
      default: return true;
    }
  }

 private:
  // Pointer, keyboard and choice share this test. It accepts -1, which stands for no item.
  bool selectable(int32_t i) const {
    if (i < 0 || i >= int32_t(items_.size())) return false;
    const Menu::Item& item = menu_->items()[i];
    return item.kind != Menu::Kind::Separator && !item.disabled;
  }

  void setHot(int32_t i) {
    if (i == hot_) return;
    hot_ = i;
    invalidate();
  }

  // Pointing at an item: it lights up; a sub-menu item opens its sub-menu, any other closes
  // the deeper menus.
  void track(int32_t i) {
    setHot(selectable(i) ? i : -1);
    // Deeper menus go first, so that a sub-menu opened next sits directly after this window in the
    // stack.
    closeDeeper();
    if (hot_ >= 0 && menu_->items()[hot_].kind == Menu::Kind::SubMenu) openSub(hot_);
  }

  // menus_ is ordered by level with the deepest last, so popping from the back until this level is
  // reached removes exactly the deeper ones.
  void closeDeeper() {
    auto& menus = display().menus_;
    while (!menus.empty() && static_cast<MenuWindow*>(menus.back().get())->level_ > level_) {
      display().deleteLater(menus.back().release());
      menus.pop_back();
    }
  }

  void openSub(int32_t i) {
    Rect item = items_[i];
    // The sub-menu overlaps this one by 2 pixels at the right. Starting kBorder higher lines its
    // first row up with the item: an item top of 23 gives a window top of 20, and its first row
    // begins at 20 + 3.
    Point at = clientToScreen({clientRect().right - 2, item.top - kBorder});
    Display& d = display();
    d.creatingMenu_ = true;
    // owner_ is handed down, so a choice at any depth reaches the same owner.
    auto sub = std::make_unique<MenuWindow>(d, menu_->items()[i].sub, at, owner_, level_ + 1);
    d.creatingMenu_ = false;
    d.menus_.push_back(std::move(sub));
  }

  void choose(int32_t i) {
    if (!selectable(i)) return;
    const Menu::Item& item = menu_->items()[i];
    if (item.kind == Menu::Kind::SubMenu) {
      track(i);
      return;
    }
    Display& d = display();
    // The owner is kept as an id and looked up only now, so if it is no longer found no command is
    // posted, yet the menus still close.
    if (Window* owner = d.findWindow(owner_)) {
      Message cmd{MessageType::Command, {}, item.id};
      owner->post(cmd);
    }
    d.closeMenus();  // deletes this window after the current pass
  }

  void key(int32_t vk) {
    int32_t n = int32_t(items_.size());
    switch (vk) {
      case VK_ESCAPE:
      case VK_LEFT:
        // Left goes back one level and so does nothing in the first menu, while Escape there
        // closes everything.
        if (level_ == 0 && vk == VK_LEFT) return;
        if (level_ == 0) {
          display().closeMenus();
        } else {
          auto& menus = display().menus_;
          display().deleteLater(menus.back().release());
          menus.pop_back();
        }
        return;
      case VK_UP:
      case VK_DOWN: {
        if (n == 0) return;
        int32_t step = vk == VK_DOWN ? 1 : -1;
        int32_t i = hot_;
        // At most n steps, so a menu with nothing selectable ends the search too. With 5 items,
        // Down from 4 wraps to 0 and Up with no hot item starts at 4. The arrows only light an
        // item up; they do not open its sub-menu.
        for (int32_t tries = 0; tries < n; ++tries) {
          i = (i < 0 && step < 0) ? n - 1 : (i + step + n) % n;
          if (selectable(i)) break;
        }
        if (selectable(i)) setHot(i);
        return;
      }
      case VK_RIGHT:
        if (hot_ >= 0 && menu_->items()[hot_].kind == Menu::Kind::SubMenu) {
          closeDeeper();
          openSub(hot_);
        }
        return;
      case VK_RETURN: choose(hot_); return;
      default: return;
    }
  }

  void paint(DeviceContext& dc) {
    Rect all = clientRect();
    dc.fillSolidRect(all, sys_colour(COLOR_MENU));
    dc.frameRect(all, Brush{sys_colour(COLOR_BTNSHADOW)});
    dc.setBkMode(TRANSPARENT);
    dc.selectFont(default_ui_font());
    for (size_t i = 0; i < items_.size(); ++i) {
      const Menu::Item& item = menu_->items()[i];
      Rect r = items_[i];
      if (item.kind == Menu::Kind::Separator) {
        int32_t y = r.top + r.height() / 2;
        dc.fillSolidRect({r.left + 1, y, r.right - 1, y + 1}, sys_colour(COLOR_BTNSHADOW));
        continue;
      }
      bool hot = int32_t(i) == hot_;
      Colour text = item.disabled ? sys_colour(COLOR_GRAYTEXT)
                    : hot         ? sys_colour(COLOR_HIGHLIGHTTEXT)
                                  : sys_colour(COLOR_MENUTEXT);
      if (hot) dc.fillSolidRect(r, sys_colour(COLOR_HIGHLIGHT));
      dc.setTextColour(text);
      Rect tr{r.left + kCheckGutter, r.top, r.right - kArrowGutter, r.bottom};
      dc.drawText(item.text, tr, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
      if (item.checked) {
        int32_t cx = r.left + 6, cy = r.top + r.height() / 2;
        Pen old = dc.selectPen(Pen{2, text});
        Point tick[3] = {{cx, cy}, {cx + 3, cy + 3}, {cx + 9, cy - 4}};
        dc.polyline(tick, 3);
        dc.selectPen(old);
      }
      if (item.kind == Menu::Kind::SubMenu) {
        int32_t ax = r.right - 12, ay = r.top + r.height() / 2;
        // Four one-pixel columns, 7, 5, 3 and 1 high, form an arrow pointing right.
        for (int32_t k = 0; k < 4; ++k)
          dc.fillSolidRect({ax + k, ay - 3 + k, ax + k + 1, ay + 4 - k}, text);
      }
    }
  }

  std::shared_ptr<const Menu> menu_;
  std::vector<Rect> items_;
  uint32_t owner_;
  int32_t level_;
  bool armed_;
  Point openedAt_;
  int32_t hot_ = -1;
};

void Display::trackPopupMenu(const Menu& menu, Point screen, Window* owner) {
  Pass pass(*this);
  // Done before the test for an empty menu, so asking for an empty one still closes those open.
  closeMenus();
  // A menu without items offers nothing: no window opens, no command can come.
  if (menu.empty()) return;
  creatingMenu_ = true;
  // The window keeps its own copy of the menu, so the caller's value may go away; sub-menus are
  // shared with it, not copied.
  auto w = std::make_unique<MenuWindow>(*this, std::make_shared<const Menu>(menu), screen,
                                        owner ? owner->id() : 0, 0);
  creatingMenu_ = false;
  menus_.push_back(std::move(w));
}

void Display::closeMenus() {
  Pass pass(*this);
  while (!menus_.empty()) {
    deleteLater(menus_.back().release());
    menus_.pop_back();
  }
}

std::vector<Window*> Display::openMenus() const {
  std::vector<Window*> out;
  for (const auto& m : menus_) out.push_back(m.get());
  return out;
}

// Answers true when the menus consume the input, which is whenever one is open. A press outside
// closes them and does not reach the window beneath.
bool Display::menuOwnsInput(MessageType type, Point screen) {
  if (menus_.empty()) return false;
  // Deepest first, because a sub-menu overlaps its parent. The loop returns right after delivery,
  // since the handler may push to or empty menus_ and invalidate the iterator.
  for (auto it = menus_.rbegin(); it != menus_.rend(); ++it) {
    Window* w = it->get();
    if (w->rect().contains(screen)) {
      deliverMouse(type, w, screen);
      return true;
    }
  }
  if (type == MessageType::LButtonDown || type == MessageType::RButtonDown) closeMenus();
  return true;
}

// Finding w in menus_ is what makes the downcast valid; for any other window the answer is null.
const Menu* Display::menuOf(const Window* w) const {
  for (const auto& m : menus_)
    if (m.get() == w) return &static_cast<const MenuWindow*>(w)->menu();
  return nullptr;
}

int32_t Display::menuItemAt(const Window* w, Point client) const {
  for (const auto& m : menus_)
    if (m.get() == w) return static_cast<const MenuWindow*>(w)->itemAt(client);
  return -1;
}

// No check is made: the window must be an open menu's and the index must be within its items.
Point menu_item_centre(const Window& menuWindow, int32_t item) {
  return static_cast<const MenuWindow&>(menuWindow).itemCentre(item);
}

}  // namespace ui
