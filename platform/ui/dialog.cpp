/*
 * Builds dialogs from templates, lays out their controls and runs them without blocking: start
 * shows the dialog and returns, and end later hands the result to the completion. Small subclasses
 * of the controls tie them to the dialog: keys pass through navigationKey before the control sees
 * them, and clicks, edits and selections arrive at command with the item's id. There onCommand has
 * the first say, then onOK and onCancel. Open dialogs are listed in g_open, shared by all threads
 * under g_mutex, which is how end finds other modal dialogs of the same owner.
 */
#include "platform/ui/dialog.h"

#include <algorithm>
#include <mutex>

#include "platform/ui/dc.h"
#include "platform/ui/drop_down_list.h"
#include "platform/ui/edit_box.h"
#include "platform/ui/list_box.h"
#include "platform/ui/push_button.h"
#include "platform/ui/up_down.h"

namespace ui {

namespace {

// Every open dialog of the process (displays of several threads).
std::mutex g_mutex;
// Entered by the constructor and removed by the destructor, so it also holds dialogs that have
// ended but are not yet deleted. Both this and g_hook are touched only with g_mutex held.
std::vector<Dialog*> g_open;
Dialog::Hook g_hook;

constexpr char16_t kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A button that lets the dialog take Tab, Enter and Escape first and reports its clicks to
// command. Like the other control classes here it keeps a reference to the dialog, which therefore
// must outlive it.
class DlgButton : public PushButton {
 public:
  DlgButton(Dialog& d, const Rect& r, CStringView caption, int32_t id, bool isDefault)
      : PushButton(d.display(), &d, r, caption), dialog_(d), id_(id), default_(isDefault) {}
  bool isDefault() const { return default_; }
  bool onMessage(const Message& m) override {
    if (dialog_.navigationKey(*this, m)) return true;
    return PushButton::onMessage(m);
  }

 protected:
  void onClicked() override { dialog_.command(id_, BN_CLICKED); }

 private:
  Dialog& dialog_;
  int32_t id_;
  bool default_;
};

class DlgEdit : public EditBox {
 public:
  DlgEdit(Dialog& d, const Rect& r, uint32_t style, int32_t id)
      : EditBox(d.display(), &d, r, style | kBorder), dialog_(d), id_(id) {}
  bool onMessage(const Message& m) override {
    if (dialog_.navigationKey(*this, m)) return true;
    return EditBox::onMessage(m);
  }
  // Lets Dialog::typeInto report a change from outside, as onTextChanged is protected.
  void changed() { onTextChanged(); }

 protected:
  void onTextChanged() override { dialog_.command(id_, EN_CHANGE); }

 private:
  Dialog& dialog_;
  int32_t id_;
};

class DlgList : public ListBox {
 public:
  DlgList(Dialog& d, const Rect& r, int32_t id) : ListBox(d.display(), &d, r), dialog_(d), id_(id) {
    // Double clicks have to be asked for; onDoubleClick below turns them into LBN_DBLCLK.
    setDoubleClicks(true);
  }
  bool onMessage(const Message& m) override {
    if (dialog_.navigationKey(*this, m)) return true;
    return ListBox::onMessage(m);
  }

 protected:
  void onSelChange() override { dialog_.command(id_, LBN_SELCHANGE); }
  void onDoubleClick() override { dialog_.command(id_, LBN_DBLCLK); }

 private:
  Dialog& dialog_;
  int32_t id_;
};

class DlgDropDown : public DropDownList {
 public:
  DlgDropDown(Dialog& d, const Rect& r, int32_t id)
      : DropDownList(d.display(), &d, r), dialog_(d), id_(id) {}
  bool onMessage(const Message& m) override {
    // Enter and Escape close a dropped list first.
    if (!isDropped() && dialog_.navigationKey(*this, m)) return true;
    return DropDownList::onMessage(m);
  }

 protected:
  // Uses the same code as a list box, so onCommand can treat both kinds alike.
  void onSelChange() override { dialog_.command(id_, LBN_SELCHANGE); }

 private:
  Dialog& dialog_;
  int32_t id_;
};

// An up-down control that remembers the id of its edit box, because a step is reported under the
// edit's id and not its own. Without a buddy the id stays -1 and steps are not reported.
class DlgUpDown : public UpDown {
 public:
  DlgUpDown(Dialog& d, const Rect& r, uint32_t style)
      : UpDown(d.display(), &d, r, style & DialogItem::kSetBuddyInt,
               style & DialogItem::kArrowKeys),
        dialog_(d) {}
  int32_t buddyId = -1;

 protected:
  // A step wrote the buddy's text: the buddy's owner hears of the change as from typing.
  void onScroll(int32_t, int32_t) override {
    if (buddyId >= 0) dialog_.command(buddyId, EN_CHANGE);
  }

 private:
  Dialog& dialog_;
};

}  // namespace

Size dialog_base_units(const Font& font) {
  // The average width of the 52 letters, rounded: dividing by 26 gives twice the average, and
  // adding 1 before halving rounds it. 338 pixels give 13, then 14 / 2 = 7, for an average of 6.5.
  const int32_t width = font.textExtent(kLetters).cx;
  return {(width / 26 + 1) / 2, font.height()};
}

Rect dialog_units_to_pixels(int32_t x, int32_t y, int32_t width, int32_t height, Size base) {
  // Rounds to the nearest pixel, halves away from zero: 7 units at a base width of 6 are 42 / 4 =
  // 10.5, computed as 44 / 4 = 11, and -7 gives -11. The product is 64-bit so that it can't
  // overflow.
  auto scale = [](int32_t v, int32_t mul, int32_t div) {
    const int64_t p = int64_t(v) * mul;
    return int32_t((p >= 0 ? p + div / 2 : p - div / 2) / div);
  };
  // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
  // Sizes are scaled apart from positions, so controls of equal template size come out equal in
  // pixels wherever they stand.
  const int32_t left = scale(x, base.cx, 4), top = scale(y, base.cy, 8);
  return {left, top, left + scale(width, base.cx, 4), top + scale(height, base.cy, 8)};
}

FontRef dialog_font(const DialogTemplate& t) {
  LogicalFont f;
  // Points at 96 pixels an inch, as the em height.
  f.height = -((std::max(1, t.pointSize) * 96 + 36) / 72);
  f.face = u"Arial";
  return FontSystem::instance().create(f);
}

// ---- Dialog ----

Dialog::Dialog(Window& owner, const DialogTemplate& t)
    : Window(owner.display(), nullptr, Rect{0, 0, 1, 1}, false, false, &owner),
      template_(t),
      font_(dialog_font(t)),
      base_(dialog_base_units(*font_)),
      ownerId_(owner.topLevel() ? owner.topLevel()->id() : 0) {
  // The window starts as one pixel, since its real size depends on the font's base units. The
  // template's size covers the inside only; borders and caption are added to it.
  const Rect inside = dialog_units_to_pixels(0, 0, t.width, t.height, base_);
  const int32_t caption = t.caption.empty() ? 0 : kCaptionHeight;
  const int32_t w = inside.width() + 2 * kBorder;
  const int32_t h = inside.height() + 2 * kBorder + caption;
  // Centred over the owner's top-level window, within the screen's work area.
  const Rect over = owner.topLevel() ? owner.topLevel()->screenRect() : Rect{0, 0, w, h};
  const Rect screen = display().backend().workArea();
  int32_t left = over.left + (over.width() - w) / 2;
  int32_t top = over.top + (over.height() - h) / 2;
  // The left and top limits are applied last, so a dialog larger than the work area keeps its
  // top-left corner, with the caption, on the screen.
  left = std::max(screen.left, std::min(left, screen.right - w));
  top = std::max(screen.top, std::min(top, screen.bottom - h));
  setTitle(t.caption);
  setRect({left, top, left + w, top + h});
  build();
  {
    // Listed only after build, so openDialogs never hands out a dialog that still lacks its
    // controls.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open.push_back(this);
  }
}

Dialog::~Dialog() {
  {
    // Taken off the list before anything is torn down, so that other threads walking g_open no
    // longer meet it.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end());
  }
  // The controls are deleted here, while the dialog they refer to still exists.
  for (Entry& e : items_) delete e.window;
  items_.clear();
}

Rect Dialog::templateArea() const {
  const int32_t caption = template_.caption.empty() ? 0 : kCaptionHeight;
  const Rect c = clientRect();
  return {kBorder, kBorder + caption, c.right - kBorder, c.bottom - kBorder};
}

void Dialog::build() {
  const Point origin = templateArea().topLeft();
  Window* previousEdit = nullptr;
  int32_t previousEditId = -1;
  // The template's order matters: it becomes the tab order, and an up-down with kAutoBuddy is tied
  // to the nearest edit box before it.
  for (const DialogItem& it : template_.items) {
    const Rect r = dialog_units_to_pixels(it.x, it.y, it.width, it.height, base_).offset(origin);
    Window* w = nullptr;
    switch (it.kind) {
      case DialogItem::Kind::PushButton:
      case DialogItem::Kind::DefPushButton: {
        auto* b =
            new DlgButton(*this, r, it.text, it.id, it.kind == DialogItem::Kind::DefPushButton);
        b->setFont(font_);
        w = b;
        break;
      }
      case DialogItem::Kind::Edit: {
        auto* e = new DlgEdit(*this, r, it.style, it.id);
        e->setFont(font_);
        e->setLimit(255);
        if (!it.text.empty()) e->setText(it.text);
        w = e;
        previousEdit = e;
        previousEditId = it.id;
        break;
      }
      case DialogItem::Kind::ListBox: {
        auto* l = new DlgList(*this, r, it.id);
        l->setFont(font_);
        w = l;
        break;
      }
      case DialogItem::Kind::DropDown: {
        auto* l = new DlgDropDown(*this, r, it.id);
        l->setFont(font_);
        w = l;
        break;
      }
      case DialogItem::Kind::Static: {
        auto* s = new StaticText(display(), this, r, it.text, it.style);
        s->setFont(font_);
        w = s;
        break;
      }
      case DialogItem::Kind::UpDown: {
        auto* u = new DlgUpDown(*this, r, it.style);
        if ((it.style & DialogItem::kAutoBuddy) && previousEdit) {
          // The cast holds because previousEdit is only ever set from a DlgEdit.
          u->setBuddy(static_cast<EditBox*>(previousEdit));
          u->buddyId = previousEditId;
        }
        w = u;
        break;
      }
    }
    // Hidden items are created and listed all the same, so showItem can bring them up later.
    if (it.hidden) w->show(false);
    items_.push_back({it.id, it.kind, w});
  }
}

void Dialog::start(Completion done) {
  if (started_) return;
  started_ = true;
  done_ = std::move(done);
  Display::Pass pass(display());
  // Runs before the dialog is visible, so the controls can be filled first. It may also call end,
  // in which case the dialog is never shown and the owner not disabled.
  onInitDialog();
  if (ended_) return;
  // The owner is kept as an id and looked up each time, because its window may be gone by now.
  if (Window* owner = display().findWindow(ownerId_); owner && modal_) owner->enable(false);
  show(true);
  raise();
  // The first control that takes the focus, unless onInitDialog gave it to one.
  Window* f = display().focus();
  if (!f || f->parent() != this) tabFrom(nullptr, true);
  // The hook is copied under the lock but called without it: a hook that calls openDialogs would
  // otherwise lock g_mutex twice and hang.
  Hook hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_hook;
  }
  if (hook) hook(*this);
}

void Dialog::end(int32_t result) {
  // Only the first call counts. ended_ is set before anything else, so commands that arrive during
  // the closing are ignored.
  if (ended_) return;
  ended_ = true;
  result_ = result;
  Display::Pass pass(display());
  // The owner stays disabled while another modal dialog of the same owner on this display is still
  // open; the last one to end enables it.
  bool others = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Dialog* d : g_open)
      if (d != this && !d->ended_ && d->modal_ && &d->display() == &display() &&
          d->ownerId_ == ownerId_)
        others = true;
  }
  Window* owner = display().findWindow(ownerId_);
  if (owner && modal_ && !others) {
    owner->enable(true);
    owner->setFocus();
  }
  show(false);
  // The completion is moved to a local and called last, once the dialog is hidden and set for
  // deletion, so it may open a new one. done_ is cleared explicitly because a moved-from
  // std::function has no defined content.
  Completion done = std::move(done_);
  done_ = nullptr;
  display().deleteLater(this);
  if (done) done(result);
}

Window* Dialog::item(int32_t id) const {
  // With duplicate ids the first in template order wins.
  for (const Entry& e : items_)
    if (e.id == id) return e.window;
  return nullptr;
}

// These accessors answer null both for an unknown id and for an item of another kind.
EditBox* Dialog::edit(int32_t id) const { return dynamic_cast<EditBox*>(item(id)); }
ListBox* Dialog::listBox(int32_t id) const { return dynamic_cast<ListBox*>(item(id)); }
PushButton* Dialog::button(int32_t id) const { return dynamic_cast<PushButton*>(item(id)); }
UpDown* Dialog::upDown(int32_t id) const { return dynamic_cast<UpDown*>(item(id)); }
DropDownList* Dialog::dropDown(int32_t id) const { return dynamic_cast<DropDownList*>(item(id)); }

void Dialog::showItem(int32_t id, bool on) {
  if (Window* w = item(id)) {
    // The focus moves on before the control disappears, as a hidden one could no longer receive
    // keys.
    if (!on && w->hasFocus()) tabFrom(w, true);
    w->show(on);
  }
}

bool Dialog::itemShown(int32_t id) const {
  Window* w = item(id);
  return w && w->isVisible();
}

CString Dialog::itemText(int32_t id) const {
  Window* w = item(id);
  // Edit boxes, buttons and static texts have a text; other kinds and unknown ids give an empty
  // string.
  if (auto* e = dynamic_cast<EditBox*>(w)) return e->text();
  if (auto* b = dynamic_cast<PushButton*>(w)) return b->caption();
  if (auto* s = dynamic_cast<StaticText*>(w)) return s->text();
  return {};
}

void Dialog::setItemText(int32_t id, CStringView text) {
  Window* w = item(id);
  if (auto* e = dynamic_cast<EditBox*>(w)) e->setText(text);
  if (auto* b = dynamic_cast<PushButton*>(w)) b->setCaption(text);
  if (auto* s = dynamic_cast<StaticText*>(w)) s->setText(text);
}

bool Dialog::itemInt(int32_t id, int32_t& value) const {
  // Accepts blanks, an optional sign, digits and blanks, nothing else: " -12 " gives -12, while
  // "", "+" and "12a" fail. value is written only on success.
  const CString t = itemText(id);
  size_t i = 0;
  while (i < t.size() && t[i] == u' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
  if (i >= t.size() || t[i] < u'0' || t[i] > u'9') return false;
  int64_t v = 0;
  for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9'; ++i) {
    v = v * 10 + (t[i] - u'0');
    // Checked at every digit, so a long run of digits can't overflow v. The sign is applied later,
    // which makes the accepted range symmetrical around zero.
    if (v > INT32_MAX) return false;
  }
  while (i < t.size() && t[i] == u' ') ++i;
  if (i != t.size()) return false;
  value = int32_t(negative ? -v : v);
  return true;
}

void Dialog::setItemInt(int32_t id, int32_t value) {
  setItemText(id, text::from_utf8(std::to_string(value)));
}

Rect Dialog::itemRect(int32_t id) const {
  Window* w = item(id);
  return w ? w->rect() : Rect{};
}

void Dialog::clickButton(int32_t id) {
  Display::Pass pass(display());
  // Goes straight to command, without looking at whether the button exists, is shown or is
  // enabled.
  command(id, BN_CLICKED);
}

void Dialog::typeInto(int32_t id, CStringView text) {
  Display::Pass pass(display());
  if (auto* e = dynamic_cast<DlgEdit*>(item(id))) {
    e->setFocus();
    // Everything is selected first, so the new text replaces the old instead of being inserted.
    e->selectAll();
    e->replaceSelection(text);
    // Typing nothing that leaves the field empty is still reported as EN_CHANGE.
    if (e->text().empty() && text.empty()) e->changed();
  }
}

void Dialog::chooseItem(int32_t listId, int32_t index) {
  Display::Pass pass(display());
  if (auto* l = listBox(listId)) {
    // Choosing the item already selected sends no command. Otherwise the command is sent by hand
    // after the selection is set.
    if (index == l->curSel()) return;
    l->setCurSel(index);
    command(listId, LBN_SELCHANGE);
  }
}

std::vector<Dialog*> Dialog::openDialogs(Display& display) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Copied under the lock, leaving out those that have ended and merely wait for deletion.
  std::vector<Dialog*> out;
  for (Dialog* d : g_open)
    if (&d->display() == &display && !d->ended_) out.push_back(d);
  return out;
}

void Dialog::cancelAll(Display& display) {
  // Works on a copy: end locks g_mutex itself, and a completion may open or close dialogs
  // meanwhile.
  for (Dialog* d : openDialogs(display)) d->end(IDCANCEL);
}

void Dialog::setTestHook(Hook hook) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = std::move(hook);
}

void Dialog::command(int32_t id, int32_t code) {
  if (ended_) return;
  Display::Pass pass(display());
  // onCommand answering true means that it dealt with the command. ended_ is checked again because
  // the handler may have called end, after which onOK or onCancel must not run.
  if (onCommand(id, code) || ended_) return;
  if (code != BN_CLICKED) return;
  if (id == IDOK) onOK();
  if (id == IDCANCEL) onCancel();
}

bool Dialog::takesFocus(const Entry& e) const {
  // An up-down is reached through its edit box, so Tab passes over it as it does over static text.
  if (e.kind == DialogItem::Kind::Static || e.kind == DialogItem::Kind::UpDown) return false;
  return e.window->isVisible() && e.window->isEnabled();
}

void Dialog::tabFrom(Window* from, bool forward) {
  const int32_t n = int32_t(items_.size());
  if (n == 0) return;
  // Stays -1 for a null or unknown start, so that going forward begins at item 0.
  int32_t at = -1;
  for (int32_t i = 0; i < n; ++i)
    if (items_[size_t(i)].window == from) at = i;
  for (int32_t k = 1; k <= n; ++k) {
    // Wraps round at both ends: with three items, forward from 2 gives (2 + 1 + 3) % 3 = 0 and
    // backward from 0 gives (0 - 1 + 6) % 3 = 2. If no other item takes the focus, it stays where
    // it is.
    const int32_t i = forward ? (at + k + n) % n : (at - k + 2 * n) % n;
    const Entry& e = items_[size_t(i)];
    if (e.window != from && takesFocus(e)) {
      e.window->setFocus();
      // Selecting the text lets typing replace it at once; read-only fields are left alone.
      if (auto* edit = dynamic_cast<EditBox*>(e.window); edit && !edit->isReadOnly())
        edit->selectAll();
      return;
    }
  }
}

bool Dialog::navigationKey(Window& from, const Message& m) {
  // One key press can bring both a KeyDown and a Char. Actions happen on KeyDown, and the matching
  // Char is swallowed here so that the control doesn't also act on it.
  if (m.type == MessageType::Char) {
    // The characters of the keys taken below.
    if (m.code == u'\t' || m.code == u'\x1b') return true;  // Tab, Escape
    if (m.code == u'\r') {
      auto* e = dynamic_cast<EditBox*>(&from);
      // Only a multi-line edit box that wants Return gets the character, matching the KeyDown case
      // below.
      return !(e && (e->style() & EditBox::kMultiline) && (e->style() & EditBox::kWantReturn));
    }
    for (const Entry& e : items_)
      if (e.window == &from) return onItemChar(e.id, m);
    return false;
  }
  if (m.type != MessageType::KeyDown) return false;
  switch (m.code) {
    case VK_TAB: tabFrom(&from, !display().isKeyDown(VK_SHIFT)); return true;
    case VK_ESCAPE: command(IDCANCEL, BN_CLICKED); return true;
    case VK_RETURN: {
      if (auto* e = dynamic_cast<EditBox*>(&from);
          e && (e->style() & EditBox::kMultiline) && (e->style() & EditBox::kWantReturn))
        return false;
      // A button with the focus is pressed itself, ahead of the default button.
      for (const Entry& e : items_)
        if (e.window == &from &&
            (e.kind == DialogItem::Kind::PushButton || e.kind == DialogItem::Kind::DefPushButton)) {
          command(e.id, BN_CLICKED);
          return true;
        }
      // Elsewhere Enter presses the default button, the last one if the template has several, or
      // IDOK if it has none.
      int32_t id = IDOK;
      for (const Entry& e : items_)
        if (e.kind == DialogItem::Kind::DefPushButton) id = e.id;
      command(id, BN_CLICKED);
      return true;
    }
    default: return false;
  }
}

void Dialog::paint(DeviceContext& dc) {
  const Rect c = clientRect();
  dc.fillSolidRect(c, sys_colour(COLOR_BTNFACE));
  // Two nested one-pixel frames make the raised edge, the second drawn one pixel further in.
  dc.draw3dRect(c, sys_colour(COLOR_3DLIGHT), sys_colour(COLOR_3DDKSHADOW));
  dc.draw3dRect(c.inflate(-1, -1), sys_colour(COLOR_BTNHIGHLIGHT), sys_colour(COLOR_BTNSHADOW));
  if (template_.caption.empty()) return;
  Rect bar{kBorder, kBorder, c.right - kBorder, kBorder + kCaptionHeight - 2};
  dc.fillSolidRect(bar, sys_colour(COLOR_ACTIVECAPTION));
  // The caption uses the dialog's own font with only the weight changed. DT_NOPREFIX below keeps
  // any "&" in the title visible.
  LogicalFont bold = font_->logical();
  bold.weight = FW_BOLD;
  dc.selectFont(FontSystem::instance().create(bold));
  dc.setBkMode(TRANSPARENT);
  dc.setTextColour(sys_colour(COLOR_CAPTIONTEXT));
  Rect text = bar.inflate(-4, 0);
  dc.drawText(template_.caption, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

bool Dialog::onMessage(const Message& m) {
  switch (m.type) {
    case MessageType::Paint: paint(*m.dc); return true;
    case MessageType::LButtonDown:
      // Only the caption strip starts a drag; without a caption the dialog can't be dragged.
      if (!template_.caption.empty() && m.point.y < kBorder + kCaptionHeight) {
        dragging_ = true;
        grab_ = m.point;
        setCapture();
      }
      return true;
    case MessageType::MouseMove:
      // grab_ stays fixed because points are relative to the window, which follows the pointer:
      // grabbed at x 30 with the pointer now at 35, the window moves by 5 and the pointer is at 30
      // again.
      if (dragging_) moveBy(m.point.x - grab_.x, m.point.y - grab_.y);
      return true;
    case MessageType::LButtonUp:
      if (dragging_) {
        dragging_ = false;
        releaseCapture();
      }
      return true;
    case MessageType::CaptureChanged:
      // Another window took the capture, so no button release will arrive here to end the drag.
      if (m.other != this) dragging_ = false;
      return true;
    case MessageType::KeyDown:
    // Keys that reach the dialog itself get the same treatment as those of its controls.
    case MessageType::Char: return navigationKey(*this, m);
    default: return false;
  }
}

// ---- StaticText ----

uint32_t static_text_format(uint32_t style) {
  // Centring wins when both alignment bits are set.
  const uint32_t align = (style & EditBox::kCentre)  ? DT_CENTER
                         : (style & EditBox::kRight) ? DT_RIGHT
                                                     : DT_LEFT;
  // A path stays on one line and loses its beginning if too long; other text wraps, and words
  // wider than the control are broken.
  if (style & DialogItem::kPathEllipsis)
    return align | DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOPREFIX;
  return align | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX;
}

StaticText::StaticText(Display& display, Window* parent, const Rect& rect, CStringView text,
                       uint32_t align)
    : Window(display, parent, rect), text_(text), align_(align), font_(default_ui_font()) {}

void StaticText::setText(CStringView text) {
  text_ = CString(text);
  invalidate();
}

void StaticText::setFont(FontRef font) {
  font_ = font ? font : default_ui_font();
  invalidate();
}

bool StaticText::onMessage(const Message& m) {
  if (m.type != MessageType::Paint) return false;
  DeviceContext& dc = *m.dc;
  dc.selectFont(font_);
  // No background is painted, so the dialog's face shows around the letters.
  dc.setBkMode(TRANSPARENT);
  dc.setTextColour(sys_colour(COLOR_BTNTEXT));
  Rect r = clientRect();
  dc.drawText(text_, r, static_text_format(align_));
  return true;
}

}  // namespace ui
