/*
 * Keeps a tree of windows in step with a display and routes input, timers, posted messages and
 * painting through it. Back-end input enters through the Display methods, which pick a target from
 * the open menus, the captor, the focus or a hit test and call its onMessage. Windows are looked
 * up by id in windows_, so code that has just run a handler can check whether a window is still
 * alive. Handlers run inside nested Pass scopes, and when the outermost one closes, endPass
 * delivers posted messages and frees doomed windows. Invalidation collects in the top-level
 * window's region until paintTop redraws that area and hands it to the back end.
 */
#include "platform/ui/window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "platform/ui/dc.h"

namespace ui {

// The cast keeps the low 32 bits, so the value wraps about every 49.7 days. Times must be compared
// by their difference, not by size.
uint32_t system_ms() {
  using namespace std::chrono;
  return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Backend::setSelectionText(Selection which, const CString& text) {
  selections_[int32_t(which)] = text;
  // The flag tells an empty text that was set from a selection that was never set.
  held_[int32_t(which)] = true;
}

bool Backend::selectionText(Selection which, CString& out) {
  if (!held_[int32_t(which)]) return false;
  out = selections_[int32_t(which)];
  return true;
}

// ---- Window ----

Window::Window(Display& display, Window* parent, const Rect& rect, bool visible, bool popup,
               Window* owner)
    : display_(display),
      parent_(parent),
      rect_(rect),
      visible_(visible),
      popup_(popup && !parent),
      id_(display.nextId_++) {
  // The owner is kept by id, not by pointer, so owner() gives null once that window has died. Ids
  // start at 1, which leaves 0 to mean no owner.
  if (!parent_ && !popup_ && owner && owner->topLevel()) ownerId_ = owner->topLevel()->id_;
  display_.windows_[id_] = this;
  if (parent_) {
    parent_->children_.insert(parent_->children_.begin(), this);
    if (visible_) invalidate();
  } else {
    // The picture and the invalid region are in place before addTopLevel passes the window to the
    // back end.
    picture_ = std::make_unique<PixelBuffer>(rect_.width(), rect_.height());
    invalid_ = Region(clientRect());
    display_.addTopLevel(this);
  }
}

Window::~Window() {
  // A window that came through deleteLater is already dead and has been through these steps. For
  // others the parent's area must be invalidated before die(), which clears parent_.
  if (!dead_) {
    if (parent_ && isShown()) parent_->invalidate(rect_);
    bool top = !parent_;
    die();
    if (top) display_.backend().topLevelRemoved(*this);
  }
  display_.windows_.erase(id_);
  // A window deleted directly while it waits in doomed_ has to leave the list, or endPass would
  // delete it again.
  auto& d = display_.doomed_;
  d.erase(std::remove(d.begin(), d.end(), this), d.end());
}

void Window::detachFromTree() {
  if (parent_) {
    auto& c = parent_->children_;
    c.erase(std::remove(c.begin(), c.end(), this), c.end());
    parent_ = nullptr;
  } else {
    auto& t = display_.topLevels_;
    t.erase(std::remove(t.begin(), t.end(), this), t.end());
  }
}

// Takes the window and its descendants out of the display without freeing them. The children die
// first, and the loop runs over a copy because each child erases itself from children_ in
// detachFromTree.
void Window::die() {
  if (dead_) return;
  for (Window* c : std::vector<Window*>(children_)) c->die();
  children_.clear();
  detachFromTree();
  dead_ = true;
  display_.removeWindow(this);
}

Window* Window::owner() const { return ownerId_ ? display_.findWindow(ownerId_) : nullptr; }

void Window::setTitle(CStringView title) {
  if (title == CStringView(title_)) return;
  title_ = CString(title);
  if (!parent_ && !dead_) display_.backend().titleChanged(*this);
}

Window* Window::topLevel() {
  // A dead window has no parent_ either, so without this test it would pass for its own top-level
  // window.
  if (dead_) return nullptr;
  Window* w = this;
  while (w->parent_) w = w->parent_;
  return w;
}

Rect Window::screenRect() const {
  Point p = clientToScreen({0, 0});
  return {p.x, p.y, p.x + rect_.width(), p.y + rect_.height()};
}

Point Window::clientToScreen(Point p) const {
  // Adds the origin of each window up to the top. With a child at (10, 5) in a top-level window at
  // (100, 200), client (0, 0) becomes (110, 205).
  for (const Window* w = this; w; w = w->parent_) p = p + w->rect_.topLeft();
  return p;
}

Point Window::screenToClient(Point p) const { return p - clientToScreen({0, 0}); }

void Window::setRect(const Rect& r) {
  if (r == rect_ || dead_) return;
  Display::Pass pass(display_);
  bool sized = r.size() != rect_.size();
  bool moved = r.topLeft() != rect_.topLeft();
  if (parent_) {
    // The old place is invalidated through the parent before rect_ changes, and the new place
    // after it, so both get repainted.
    if (isShown()) parent_->invalidate(rect_);
    rect_ = r;
    if (isShown()) invalidate();
  } else {
    rect_ = r;
    // Only a new size needs a new picture and a full repaint; a plain move keeps the pixels.
    if (sized) {
      picture_ = std::make_unique<PixelBuffer>(rect_.width(), rect_.height());
      invalid_ = Region(clientRect());
    }
    display_.backend().topLevelChanged(*this);
  }
  // The Size handler may end this window's life. Its id then no longer resolves and Move is not
  // sent.
  uint32_t self = id_;
  if (sized) onMessage({MessageType::Size, {rect_.width(), rect_.height()}});
  if (moved && display_.findWindow(self) == this) onMessage({MessageType::Move, rect_.topLeft()});
}

void Window::raise() {
  auto& list = parent_ ? parent_->children_ : display_.topLevels_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  size_t pos = 0;
  // The open menus hold the front places, so another top-level window goes right behind them: with
  // two menus open it lands at index 2.
  if (!parent_) pos = std::min(list.size(), display_.menus_.size());
  list.insert(list.begin() + pos, this);
  invalidate();
}

void Window::lower() {
  auto& list = parent_ ? parent_->children_ : display_.topLevels_;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  list.erase(it);
  list.push_back(this);
  if (parent_)
    parent_->invalidate(rect_);
  else
    invalidate();
}

bool Window::isShown() const {
  for (const Window* w = this; w; w = w->parent_)
    if (!w->visible_ || w->dead_) return false;
  return true;
}

void Window::show(bool visible) {
  if (visible == visible_ || dead_) return;
  // Hiding invalidates before visible_ changes and showing invalidates after it, because
  // invalidate() does nothing for a window that is not shown.
  if (!visible && parent_ && isShown()) parent_->invalidate(rect_);
  visible_ = visible;
  if (visible) invalidate();
  if (!parent_) display_.backend().topLevelChanged(*this);
}

void Window::enable(bool on) {
  if (on == enabled_ || dead_) return;
  Display::Pass pass(display_);
  enabled_ = on;
  invalidate();
  if (on) return;
  // The focus or the capture inside a disabled window leaves it.
  for (Window* f = display_.focus_; f; f = f->parent_) {
    if (f != this) continue;
    Window* to = parent_;
    while (to && !to->isEnabledTree()) to = to->parent_;
    display_.setFocus(to);
    break;
  }
  // The capture is only released; unlike the focus, it is not handed to an ancestor.
  for (Window* c = display_.capture_; c; c = c->parent_)
    if (c == this) {
      display_.releaseCapture();
      break;
    }
}

bool Window::isEnabledTree() const {
  for (const Window* w = this; w; w = w->parent_)
    if (!w->enabled_) return false;
  return true;
}

void Window::setCursor(Cursor shape) {
  if (shape == cursor_) return;
  cursor_ = shape;
  display_.updatePointerShape();
}

void Window::invalidate(const Rect& r) {
  if (!isShown()) return;
  // An empty r stands for the whole client area, while a non-empty r that lies outside it leaves
  // nothing to add.
  Rect area = r.empty() ? clientRect() : r.intersect(clientRect());
  if (area.empty()) return;
  Window* top = this;
  Point off{0, 0};
  while (top->parent_) {
    off = off + top->rect_.topLeft();
    top = top->parent_;
  }
  // Only the top-level window collects a region, so the area is shifted up the tree: (0, 0, 5, 5)
  // in a child at (10, 20) is added as (10, 20, 15, 25). Clipping to the parents in between
  // happens in paintTree.
  Rect inTop = area.offset(off).intersect(top->clientRect());
  if (!inTop.empty()) top->invalid_.add(inTop);
}

void Window::update() {
  if (Window* top = topLevel()) {
    Display::Pass pass(display_);
    display_.paintTop(top);
  }
}

void Window::setCapture() { display_.setCapture(this); }
void Window::releaseCapture() {
  if (display_.capture_ == this) display_.releaseCapture();
}
bool Window::hasCapture() const { return display_.capture_ == this; }
void Window::setFocus() { display_.setFocus(this); }
bool Window::hasFocus() const { return display_.focus_ == this; }

void Window::setTimer(int32_t timerId, uint32_t intervalMs) {
  killTimer(timerId);
  // An interval of 0 becomes 1, so that a timer that has fired is next due after the current time,
  // not at it.
  intervalMs = std::max<uint32_t>(intervalMs, 1);
  display_.timers_.push_back({id_, timerId, intervalMs, display_.nowMs() + intervalMs});
}

void Window::killTimer(int32_t timerId) {
  auto& t = display_.timers_;
  t.erase(std::remove_if(
              t.begin(), t.end(),
              [&](const Display::TimerEntry& e) { return e.windowId == id_ && e.id == timerId; }),
          t.end());
}

void Window::post(const Message& m) {
  if (dead_) return;
  // Inside a running pass the message waits for the outermost one to end. Outside of one, this
  // Pass is the outermost, so the message is handled before post returns.
  Display::Pass pass(display_);
  display_.posted_.emplace_back(id_, m);
}

// ---- Display ----

Display::Display(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

Display::~Display() {
  menus_.clear();
  // Both loops run over copies, since deleting a window edits doomed_ and die() edits topLevels_.
  for (Window* w : std::vector<Window*>(doomed_)) delete w;
  for (Window* w : std::vector<Window*>(topLevels_)) w->die();
}

Display::Pass::Pass(Display& d) : d_(d) { ++d_.depth_; }
Display::Pass::~Pass() {
  if (--d_.depth_ == 0) d_.endPass();
}

void Display::endPass() {
  // Holding the depth above zero keeps passes opened by the handlers below from entering endPass
  // again, and makes deleteLater queue its window.
  ++depth_;
  // Handlers may post or doom more, so this repeats until both lists are empty. Each list is moved
  // out first, because the live one can grow during the loop over it.
  while (!posted_.empty() || !doomed_.empty()) {
    auto posted = std::move(posted_);
    posted_.clear();
    for (auto& [id, m] : posted)
      if (Window* w = findWindow(id)) w->onMessage(m);
    auto doomed = std::move(doomed_);
    doomed_.clear();
    for (Window* w : doomed) delete w;
  }
  --depth_;
  if (userInput_) {
    // Cleared before the call, so that a pass opened by the observer does not report the same
    // input again.
    userInput_ = false;
    if (observer_) observer_->handlingEnded(keys_[VK_LBUTTON] || keys_[VK_RBUTTON]);
  }
}

void Display::noteUserInput() {
  userInput_ = true;
  if (observer_) observer_->userInput();
}

void Display::addTopLevel(Window* w) {
  // A menu being created goes in front of everything, other windows behind the menus already open.
  size_t pos = creatingMenu_ ? 0 : std::min(topLevels_.size(), menus_.size());
  topLevels_.insert(topLevels_.begin() + pos, w);
  backend_->topLevelAdded(*w);
}

void Display::removeWindow(Window* w) {
  // From here on findWindow no longer finds the window. Focus and capture are dropped without
  // sending it KillFocus or CaptureChanged.
  windows_.erase(w->id_);
  if (focus_ == w) focus_ = nullptr;
  if (capture_ == w) {
    capture_ = nullptr;
    backend_->captureChanged(nullptr);
  }
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                               [&](const TimerEntry& e) { return e.windowId == w->id_; }),
                timers_.end());
}

Window* Display::findWindow(uint32_t id) const {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second;
}

Window* Display::windowAt(Point screen) {
  for (Window* top : topLevels_) {
    if (!top->isShown() || !top->rect_.contains(screen)) continue;
    Window* w = top;
    Point p = screen - top->rect_.topLeft();
    for (bool descended = true; descended;) {
      descended = false;
      // Children are listed front first, so the first hit is the one on top. p is kept in the
      // client coordinates of w: screen (115, 212) over a top-level window at (100, 200) is (15,
      // 12), and in its child at (10, 10) it is (5, 2).
      for (Window* c : w->children_) {
        if (c->isShown() && c->rect_.contains(p)) {
          p = p - c->rect_.topLeft();
          w = c;
          descended = true;
          break;
        }
      }
    }
    return w;
  }
  return nullptr;
}

void Display::setFocus(Window* w) {
  if (w == focus_) return;
  // A request for a disabled window is ignored and the focus stays where it was.
  if (w && !w->isEnabledTree()) return;
  Pass pass(*this);
  Window* old = focus_;
  focus_ = w;
  if (old) old->onMessage({MessageType::KillFocus, {}, 0, 0, 1, 0, w});
  // The KillFocus handler may have moved the focus on or killed w, and then SetFocus would be
  // untrue.
  if (w && focus_ == w) w->onMessage({MessageType::SetFocus, {}, 0, 0, 1, 0, old});
}

void Display::setCapture(Window* w) {
  if (w == capture_) return;
  Pass pass(*this);
  Window* old = capture_;
  // The new state is stored before the old captor hears of it, so hasCapture() already answers
  // correctly in its handler.
  capture_ = w;
  backend_->captureChanged(w);
  if (old) old->onMessage({MessageType::CaptureChanged, {}, 0, 0, 1, 0, w});
}

void Display::releaseCapture() {
  if (!capture_) return;
  Pass pass(*this);
  Window* old = capture_;
  capture_ = nullptr;
  backend_->captureChanged(nullptr);
  old->onMessage({MessageType::CaptureChanged, {}});
}

bool Display::isKeyDown(int32_t vk) const { return keys_[vk & 0xFF]; }

uint32_t Display::mouseKeyFlags() const {
  uint32_t f = 0;
  if (keys_[VK_LBUTTON]) f |= MK_LBUTTON;
  if (keys_[VK_RBUTTON]) f |= MK_RBUTTON;
  if (keys_[VK_SHIFT]) f |= MK_SHIFT;
  if (keys_[VK_CONTROL]) f |= MK_CONTROL;
  return f;
}

void Display::bubble(Window* w, const Message& m) {
  while (w) {
    // The ids are read before the call because the handler may remove this window or its parent.
    // Bubbling goes on only while both still resolve to the same windows.
    uint32_t id = w->id_;
    Window* parent = w->parent_;
    uint32_t parentId = parent ? parent->id_ : 0;
    if (w->onMessage(m)) return;
    if (findWindow(id) != w) return;  // gone while handling
    w = parent && findWindow(parentId) == parent ? parent : nullptr;
  }
}

void Display::deliverMouse(MessageType type, Window* target, Point screen) {
  if (!target->isEnabledTree()) return;
  Message m{type, target->screenToClient(screen)};
  m.keyFlags = mouseKeyFlags();
  uint32_t id = target->id_;
  bool handled = target->onMessage(m);
  // A right release that the target leaves unhandled turns into a ContextMenu in screen
  // coordinates, offered to the target first and then to its ancestors.
  if (type == MessageType::RButtonUp && !handled && findWindow(id) == target) {
    Message cm{MessageType::ContextMenu, screen};
    cm.other = target;
    bubble(target, cm);
  }
}

void Display::mouseMove(Point screen) {
  Pass pass(*this);
  noteUserInput();
  cursor_ = screen;
  if (menuOwnsInput(MessageType::MouseMove, screen)) return;
  if (Window* t = capture_ ? capture_ : windowAt(screen))
    deliverMouse(MessageType::MouseMove, t, screen);
  updatePointerShape();
}

void Display::updatePointerShape() {
  Window* w = capture_ ? capture_ : windowAt(cursor_);
  if (!w) return;
  Window* top = w->topLevel();
  Cursor shape = Cursor::Arrow;
  for (Window* o = w; o; o = o->parent_) {
    if (o->cursor_ != Cursor::Inherit) {
      shape = o->cursor_;
      break;
    }
  }
  // The top-level window is compared too, since the back end sets the shape per top-level window;
  // the same shape over another one must be sent again.
  if (shape == shape_ && top->id_ == shapeTop_) return;
  shape_ = shape;
  shapeTop_ = top->id_;
  backend_->setCursor(*top, shape);
}

void Display::setSelectionText(Selection which, CStringView text) {
  backend_->setSelectionText(which, CString(text));
}

CString Display::selectionText(Selection which) {
  CString out;
  if (!backend_->selectionText(which, out)) out.clear();
  return out;
}

void Display::mouseButton(int32_t button, bool down, Point screen) {
  int32_t vk = button == 1 ? VK_LBUTTON : button == 3 ? VK_RBUTTON : 0;
  if (!vk) return;
  Pass pass(*this);
  noteUserInput();
  cursor_ = screen;
  // The key state changes before delivery, so a left press carries MK_LBUTTON and its release does
  // not.
  keys_[vk] = down;
  MessageType type = vk == VK_LBUTTON ? (down ? MessageType::LButtonDown : MessageType::LButtonUp)
                                      : (down ? MessageType::RButtonDown : MessageType::RButtonUp);
  if (menuOwnsInput(type, screen)) return;
  Window* t = capture_ ? capture_ : windowAt(screen);
  if (!t) return;
  if (type == MessageType::LButtonDown && t->isEnabledTree()) {
    // A second press on the same window soon after, near the first, is a double click (once:
    // a third press starts again).
    uint32_t now = nowMs();
    Point d = screen - lastPressPoint_;
    bool near = std::abs(d.x) <= kDoubleClickDistance && std::abs(d.y) <= kDoubleClickDistance;
    // Presses on one spot at 1000, 1300 and 1500 ms give single, double, single, as lastWasDouble_
    // blocks the third. A gap of exactly 500 ms is too long, while an offset of exactly 4 on
    // either axis still counts. The unsigned subtraction holds across a clock wrap.
    bool twice = !lastWasDouble_ && lastPressWindow_ == t->id_ &&
                 now - lastPressTime_ < kDoubleClickMs && near;
    lastPressWindow_ = t->id_;
    lastPressTime_ = now;
    lastPressPoint_ = screen;
    lastWasDouble_ = twice;
    if (twice && t->doubleClicks_) type = MessageType::LButtonDblClk;
  }
  deliverMouse(type, t, screen);
  updatePointerShape();
}

void Display::mouseWheel(Point screen, int32_t delta) {
  Pass pass(*this);
  noteUserInput();
  cursor_ = screen;
  // With a menu open the wheel is dropped and reaches no window.
  if (!menus_.empty()) return;
  Window* t = capture_ ? capture_ : windowAt(screen);
  if (!t) return;
  Message m{MessageType::MouseWheel, screen, delta};
  m.keyFlags = mouseKeyFlags();
  bubble(t, m);
}

void Display::keyDown(int32_t vk) {
  Pass pass(*this);
  noteUserInput();
  bool was = keys_[vk & 0xFF];
  keys_[vk & 0xFF] = true;
  Message m{MessageType::KeyDown, {}, vk, was ? KF_REPEAT : 0u};
  // The innermost open menu takes keys ahead of the focus window. Keys do not bubble, so what the
  // target leaves unhandled ends here.
  Window* t = menus_.empty() ? focus_ : menus_.back().get();
  if (t && t->isEnabledTree()) t->onMessage(m);
}

void Display::keyUp(int32_t vk) {
  Pass pass(*this);
  noteUserInput();
  keys_[vk & 0xFF] = false;
  Message m{MessageType::KeyUp, {}, vk, KF_REPEAT | KF_UP};
  Window* t = menus_.empty() ? focus_ : menus_.back().get();
  if (t && t->isEnabledTree()) t->onMessage(m);
}

void Display::character(char16_t c) {
  Pass pass(*this);
  noteUserInput();
  Message m{MessageType::Char, {}, int32_t(c)};
  Window* t = menus_.empty() ? focus_ : menus_.back().get();
  if (t && t->isEnabledTree()) t->onMessage(m);
}

bool Display::nextTimerDue(uint32_t& due) const {
  if (timers_.empty()) return false;
  uint32_t now = backend_->nowMs();
  int32_t best = INT32_MAX;
  // The signed difference stays right across a clock wrap: with now at 0xFFFFFFF0 and due at 0x10
  // it is 32. An overdue timer gives a negative value, so the result may lie before now.
  for (const TimerEntry& e : timers_) best = std::min(best, int32_t(e.due - now));
  due = now + uint32_t(best);
  return true;
}

void Display::runTimers() {
  Pass pass(*this);
  uint32_t now = nowMs();
  std::vector<TimerEntry> due;
  // The due timers are copied because handlers may set or kill timers while the loop below runs.
  for (const TimerEntry& e : timers_)
    if (int32_t(now - e.due) >= 0) due.push_back(e);
  std::stable_sort(due.begin(), due.end(), [&](const TimerEntry& a, const TimerEntry& b) {
    return int32_t(a.due - now) < int32_t(b.due - now);
  });
  for (const TimerEntry& e : due) {
    auto it = std::find_if(timers_.begin(), timers_.end(), [&](const TimerEntry& t) {
      // Matching the due time as well skips a timer that an earlier handler set again for another
      // time.
      return t.windowId == e.windowId && t.id == e.id && t.due == e.due;
    });
    if (it == timers_.end()) continue;  // killed by an earlier handler
    // Counted from now, so missed ticks are not made up: a 100 ms timer due at 1000 and run at
    // 1350 fires once and is next due at 1450. It is done before the handler, which may kill or
    // replace the timer.
    it->due = now + it->interval;
    if (Window* w = findWindow(e.windowId)) w->onMessage({MessageType::Timer, {}, e.id});
  }
}

void Display::paint() {
  Pass pass(*this);
  for (Window* top : std::vector<Window*>(topLevels_))
    if (findWindow(top->id_) == top) paintTop(top);
}

void Display::paintTop(Window* top) {
  if (!top->isShown() || top->invalid_.empty()) return;
  // The region is emptied before painting, so whatever a Paint handler invalidates is kept for a
  // later paint.
  Region area = std::move(top->invalid_);
  top->invalid_ = Region();
  {
    DeviceContext dc(*top->picture_, area);
    paintTree(top, dc, {0, 0}, top->clientRect());
  }
  backend_->present(*top, area);
}

void Display::paintTree(Window* w, DeviceContext& dc, Point origin, const Rect& visible) {
  // visible and origin are in top-level coordinates, so each level narrows the clip: a child at
  // (10, 10, 50, 50) under a visible area of (0, 0, 40, 40) may paint only (10, 10, 40, 40).
  Rect mine = visible.intersect(w->clientRect().offset(origin));
  if (mine.empty()) return;
  dc.save();
  // The clip is set with the origin at zero because mine is in top-level coordinates. The window's
  // own origin follows, so that it draws from its own (0, 0).
  dc.setViewportOrigin({0, 0});
  dc.resetClip();
  dc.intersectClip(mine);
  dc.setViewportOrigin(origin);
  bool any = !dc.clipBox().empty();
  if (any) {
    Message m{MessageType::Paint, {}};
    m.dc = &dc;
    w->onMessage(m);
  }
  dc.restore();
  // Children are confined to mine, so when nothing in it needs paint the whole subtree can be
  // skipped.
  if (!any) return;
  std::vector<Window*> children(w->children_);
  // Painted from back to front, so that windows nearer the front cover the others.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    Window* c = *it;
    if (findWindow(c->id_) != c || !c->visible_) continue;
    paintTree(c, dc, origin + c->rect_.topLeft(), mine);
  }
}

void Display::idle() {
  // One pass spans all three steps, so posted messages and deferred deletes wait until after
  // painting, and several inputs read here end in a single handlingEnded.
  Pass pass(*this);
  backend_->pumpEvents(*this);
  runTimers();
  paint();
}

void Display::deleteLater(Window* w) {
  if (!w) return;
  if (depth_ == 0) {
    delete w;
    return;
  }
  // The window leaves the tree at once, but its memory stays until endPass, so handlers of it
  // still on the call stack can return.
  if (!w->dead_) {
    if (w->parent_ && w->isShown()) w->parent_->invalidate(w->rect_);
    bool top = !w->parent_;
    w->die();
    if (top) backend_->topLevelRemoved(*w);
  }
  // A second call for the same window must not queue it twice, or it would be deleted twice.
  if (std::find(doomed_.begin(), doomed_.end(), w) == doomed_.end()) doomed_.push_back(w);
}

}  // namespace ui
