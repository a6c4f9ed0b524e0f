/*
 * Carries out the shared behaviour of panel objects: child order, geometry, input, focus,
 * dragging, selection, context menus and painting. Children are kept front first by descending
 * layer, and that order decides both what is hit first and what is painted last. Questions an
 * object can't answer climb the parent links, while opening, closing and painting go down through
 * the list that Children() copies. Focus, key sink, mouse captor and press time belong to the
 * whole process and are reached under the panel lock. Notifications enter through onNotify, whose
 * PanelScope must be open before OnNotify deletes anything.
 */
#include "gui/visual_ob.h"

#include <algorithm>
#include <atomic>

#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "gui/wnd_ob.h"
#include "platform/ui/dc.h"
#include "platform/ui/menu.h"
#include "platform/ui/window.h"

namespace {

// Shared by every panel of the process; guarded by the panel lock.
struct PanelGlobals {
  CVisualOb* focus = nullptr;
  CVisualOb* keySink = nullptr;
  CVisualOb* captor = nullptr;
  CVisualOb* contextMenuObject = nullptr;
  ui::Point pointer;
  uint32_t lastPress = 0;
  bool moved = false;
  bool contextClick = false;
};

PanelGlobals& globals() {
  // Function-local, so it is built on first use, whatever the order in which static objects are
  // initialised.
  static PanelGlobals g;
  return g;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Snaps down to a multiple of the grid; negative values round towards minus infinity.
int32_t snap(int32_t v, int32_t g) {
  if (g <= 1) return v;
  // Division rounds towards zero, so negatives are first lowered by g - 1: v = -3 with g = 8 gives
  // -10 / 8 = -1, thus -8, while -8 stays -8.
  return v >= 0 ? v / g * g : (v - (g - 1)) / g * g;
}

}  // namespace

// ---- Iterators ----

CVisualOb* it_visual_ob_list::removeCurrent() {
  if (isDone()) return nullptr;
  CVisualOb* o = list_[pos_];
  // pos_ stays put and so names the item that followed the removed one, or the end.
  list_.erase(list_.begin() + pos_);
  return o;
}

bool it_visual_ob_list::find(CVisualOb* object) {
  auto it = std::find(list_.begin(), list_.end(), object);
  if (it == list_.end()) {
    // A failed search leaves the iterator done, so an insertion after it falls back to the head or
    // tail.
    pos_ = int32_t(list_.size());
    return false;
  }
  pos_ = int32_t(it - list_.begin());
  return true;
}

void it_visual_ob_list::insertBefore(CVisualOb* object) {
  if (isDone()) {
    list_.insert(list_.begin(), object);
    // Keeps a past-the-end position past the end of the longer list; the initial -1 stays as it
    // is.
    if (pos_ >= 0) ++pos_;
    return;
  }
  list_.insert(list_.begin() + pos_, object);
  // The current item moved up one place, and pos_ follows so that it stays current.
  ++pos_;
}

void it_visual_ob_list::insertAfter(CVisualOb* object) {
  if (isDone()) {
    list_.push_back(object);
    return;
  }
  list_.insert(list_.begin() + pos_ + 1, object);
}

CVisualOb* it_visual_ob_single::removeCurrent() {
  if (isDone()) return nullptr;
  CVisualOb* o = child_;
  // child_ refers to the container's own pointer, so this empties the container too.
  child_ = nullptr;
  return o;
}

bool it_visual_ob_single::find(CVisualOb* object) {
  if (child_ && child_ == object) {
    moved_ = false;
    return true;
  }
  moved_ = true;
  return false;
}

// ---- Process-wide state ----

CVisualOb* CVisualOb::GetFocusObject() {
  Lock l(panel_mutex());
  return globals().focus;
}
void CVisualOb::SetFocusObject(CVisualOb* o) {
  Lock l(panel_mutex());
  globals().focus = o;
}
CVisualOb* CVisualOb::GetKeySink() {
  Lock l(panel_mutex());
  return globals().keySink;
}
void CVisualOb::SetKeySink(CVisualOb* o) {
  Lock l(panel_mutex());
  globals().keySink = o;
}
CVisualOb* CVisualOb::GetMouseCaptor() {
  Lock l(panel_mutex());
  return globals().captor;
}
void CVisualOb::SetMouseCaptor(CVisualOb* o) {
  Lock l(panel_mutex());
  globals().captor = o;
}
CVisualOb* CVisualOb::GetContextMenuObject() {
  Lock l(panel_mutex());
  return globals().contextMenuObject;
}
void CVisualOb::SetContextMenuObject(CVisualOb* o) {
  Lock l(panel_mutex());
  globals().contextMenuObject = o;
}
ui::Point CVisualOb::GetPointerPoint() {
  Lock l(panel_mutex());
  return globals().pointer;
}
void CVisualOb::SetPointerPoint(ui::Point p) {
  Lock l(panel_mutex());
  globals().pointer = p;
}
uint32_t CVisualOb::GetLastPressTime() {
  Lock l(panel_mutex());
  return globals().lastPress;
}
void CVisualOb::SetLastPressTime(uint32_t t) {
  Lock l(panel_mutex());
  globals().lastPress = t;
}
bool CVisualOb::GetMovedMark() {
  Lock l(panel_mutex());
  return globals().moved;
}
void CVisualOb::SetMovedMark(bool on) {
  Lock l(panel_mutex());
  globals().moved = on;
}

bool CVisualOb::InContextClick() {
  Lock l(panel_mutex());
  return globals().contextClick;
}
void CVisualOb::SetContextClick(bool on) {
  Lock l(panel_mutex());
  globals().contextClick = on;
}

void CVisualOb::ForgetProcessWideState() {
  // Held over all the tests so that no pointer changes between its test and its clearing. The
  // mutex is recursive, so a thread that already holds it may enter.
  Lock l(panel_mutex());
  PanelGlobals& g = globals();
  if (g.focus == this) g.focus = nullptr;
  if (g.keySink == this) g.keySink = nullptr;
  if (g.captor == this) g.captor = nullptr;
  if (g.contextMenuObject == this) g.contextMenuObject = nullptr;
  get_context_menu_builder()->forgetTarget(this);
}

// ---- Life ----

namespace {
// Atomic, so that counting and LiveCount need no panel lock.
std::atomic<int64_t> g_liveObjects{0};
}  // namespace

int64_t CVisualOb::LiveCount() { return g_liveObjects.load(); }

CVisualOb::CVisualOb(CDocOb* doc) : doc_(doc) { g_liveObjects.fetch_add(1); }

CVisualOb::~CVisualOb() {
  g_liveObjects.fetch_sub(1);
  // Without this, the focus, the captor or a menu target could still name a destroyed object.
  ForgetProcessWideState();
  // Notifiable's destructor leaves every notifier, the document object's among them.
}

void CVisualOb::onNotify(Notifier* source, int32_t code, intptr_t data) {
  // DN_DESTROYING can delete this very object; inside the scope the deletion waits until the call
  // ends, so OnNotify can still return normally.
  PanelScope scope;
  OnNotify(source, code, data);
}

void CVisualOb::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  switch (code) {
    case DN_DESTROYING: {
      source->unsubscribe(this);
      // Another notifier going away costs only the subscription; the loss of its own document
      // object also removes this object from the tree.
      if (doc_ && static_cast<Notifier*>(doc_) == source) {
        doc_ = nullptr;  // going away: never touched again
        if (parent_) parent_->DeleteChild(this);
      }
      break;
    }
    case DN_SELECTION: SetSelected(data != 0); break;
    case DN_BRING_TO_FRONT:
    case DN_SEND_TO_BACK: {
      // data carries the address of a document object; the open children that show it are
      // restacked.
      std::vector<CVisualOb*> hits;
      for (CVisualOb* c : Children())
        if (c->TestFlag(VO_OPEN) && c->GetDocObject() == reinterpret_cast<CDocOb*>(data))
          hits.push_back(c);
      for (CVisualOb* c : hits) code == DN_BRING_TO_FRONT ? c->BringToFront() : c->SendToBack();
      break;
    }
    default: break;
  }
}

// ---- Tree ----

std::vector<CVisualOb*> CVisualOb::Children() {
  // A copy, so callers may remove, delete or restack children while they loop over it.
  std::vector<CVisualOb*> out;
  std::unique_ptr<it_visual_ob> it(CreateChildIterator());
  for (it->first(); !it->isDone(); it->next()) out.push_back(it->currentItem());
  return out;
}

void CVisualOb::AddChild(CVisualOb* child) {
  std::unique_ptr<it_visual_ob> it(CreateChildIterator());
  bool placed = false;
  for (it->first(); !it->isDone(); it->next()) {
    // Strictly lower, so a new child lands behind siblings of its own layer: 100 added to 200,
    // 100, 50 goes just before the 50.
    if (it->currentItem()->GetLayer() < child->GetLayer()) {
      it->insertBefore(child);
      // insertBefore does nothing on a single-child iterator. Looking the child up again shows
      // whether it went in; if not, addTail stores it.
      placed = it->find(child);
      break;
    }
  }
  if (!placed) it->addTail(child);
  child->parent_ = this;
}

void CVisualOb::RemoveChild(CVisualOb* child) {
  std::unique_ptr<it_visual_ob> it(CreateChildIterator());
  if (!it->find(child)) return;
  it->removeCurrent();
  child->parent_ = nullptr;
}

void CVisualOb::AddOwnedChild(CVisualOb* child) {
  child->SetFlag(VO_OWNED, true);
  AddChild(child);
}

void CVisualOb::DeleteOwnedChildren() {
  for (CVisualOb* c : Children())
    if (c->TestFlag(VO_OWNED)) DeleteChild(c);
}

void CVisualOb::DeleteChild(CVisualOb* child) {
  // The order matters: the child closes while still linked to its parent, and its owned children
  // go before it does. Children without VO_OWNED are not deleted here.
  child->Close();
  child->DeleteOwnedChildren();
  RemoveChild(child);
  delete_panel_object(child);
}

void CVisualOb::OpenChildren() {
  for (CVisualOb* c : Children())
    if (!c->TestFlag(VO_OPEN)) c->Open();
}

void CVisualOb::CloseChildren() {
  for (CVisualOb* c : Children()) c->Close();
}

void CVisualOb::RaiseChild(CVisualOb* child) {
  RemoveChild(child);
  std::unique_ptr<it_visual_ob> it(CreateChildIterator());
  bool placed = false;
  for (it->first(); !it->isDone(); it->next()) {
    // Lower or equal, unlike AddChild, so the child goes ahead of its own layer but stays behind
    // higher ones. Raising the last of 200, 100, 100 puts it second.
    if (it->currentItem()->GetLayer() <= child->GetLayer()) {
      it->insertBefore(child);
      placed = it->find(child);
      break;
    }
  }
  if (!placed) it->addTail(child);
  child->parent_ = this;
}

void CVisualOb::LowerChild(CVisualOb* child) {
  RemoveChild(child);
  CVisualOb* after = nullptr;
  // Ends on the last sibling of an equal or higher layer, which the child must follow to be at the
  // back of its own layer. With none, the other siblings all lie lower and the child goes to the
  // head.
  for (CVisualOb* c : Children())
    if (c->GetLayer() >= child->GetLayer()) after = c;
  std::unique_ptr<it_visual_ob> it(CreateChildIterator());
  if (after && it->find(after))
    it->insertAfter(child);
  else
    it->addHead(child);
  child->parent_ = this;
}

void CVisualOb::BringToFront() {
  if (parent_) parent_->RaiseChild(this);
  OnBroughtToFront();
}

void CVisualOb::SendToBack() {
  if (parent_) parent_->LowerChild(this);
  OnSentToBack();
}

void CVisualOb::OnBroughtToFront() {
  for (CVisualOb* c : Children()) c->OnBroughtToFront();
}

void CVisualOb::OnSentToBack() {
  for (CVisualOb* c : Children()) c->OnSentToBack();
}

void CVisualOb::Open() {
  // Set before the children open, and cleared in Close after they have closed, so both happen
  // under a parent that counts as open.
  SetFlag(VO_OPEN, true);
  OpenChildren();
}

void CVisualOb::Close() {
  if (!TestFlag(VO_OPEN)) return;
  CloseChildren();
  SetFlag(VO_OPEN, false);
}

void CVisualOb::SetFlag(uint32_t mask, bool on) {
  flags_ = on ? (flags_ | mask) : (flags_ & ~mask);
}

// ---- Geometry ----

void CVisualOb::SetRect(const ui::Rect& r) {
  // Stopping on an unchanged rectangle also ends the chain of size changes that OnChildRectChanged
  // can start up the tree.
  if (r == rect_) return;
  rect_ = r;
  if (parent_) parent_->OnChildRectChanged(this);
}

bool CVisualOb::HitTest(ui::Point p) { return GetLocalRect().contains(p); }

ui::Size CVisualOb::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  std::vector<CVisualOb*> children = Children();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    (*it)->RecalcExtent(maxWidth, maxHeight);
  extent_ = {0, 0};
  return extent_;
}

void CVisualOb::OnChildRectChanged(CVisualOb* child) {
  if (!TestFlag(VO_SIZE_FOLLOWS_CHILD)) return;
  // Only the child's size is taken over; this object's top-left stays and the child's position
  // does not count.
  ui::Size s = child->GetRect().size();
  ui::Rect r{rect_.left, rect_.top, rect_.left + s.cx, rect_.top + s.cy};
  if (r != rect_) SetRect(r);
}

void CVisualOb::ResizeBy(int32_t dw, int32_t dh) {
  ui::Rect r = rect_;
  // Shrinking stops at zero: a width of 30 with dw = -50 becomes 0, not negative.
  r.right = std::max(r.left, r.right + dw);
  r.bottom = std::max(r.top, r.bottom + dh);
  SetRect(r);
}

void CVisualOb::OffsetBy(ui::Point offset) { SetRect(rect_.offset(offset)); }

void CVisualOb::OnMoved(ui::Point offset) {
  for (CVisualOb* c : Children()) c->OnMoved(offset);
}

ui::Point CVisualOb::PanelToScreen(int32_t x, int32_t y) {
  ui::Point scroll = GetScrollOffset();
  // One step from own to parent coordinates, repeated up the tree: x = 5 in a rectangle starting
  // at 40, scrolled by 10, becomes 35.
  ui::Point p{x + rect_.left - scroll.x, y + rect_.top - scroll.y};
  return parent_ ? parent_->PanelToScreen(p.x, p.y) : p;
}

void CVisualOb::MapPointTo(CVisualOb* other, ui::Point& p) {
  // Both origins are carried up to common coordinates, so their difference is the shift between
  // the two objects.
  ui::Point mine = PanelToScreen(0, 0);
  ui::Point theirs = other->PanelToScreen(0, 0);
  p = p + mine - theirs;
}

ui::Size CVisualOb::GetChildrenExtent() {
  ui::Rect u;
  for (CVisualOb* c : Children()) u = u.unite(c->GetRect());
  // The result holds right and bottom edges, not width and height: a lone child from x = 50 to 80
  // gives 80, so the gap before it counts.
  return {u.right, u.bottom};
}

ui::Rect CVisualOb::GetRectInWindow() {
  CWndOb* w = GetWndOb();
  ui::Window* wnd = w ? w->GetWnd() : nullptr;
  if (!wnd || !parent_) return rect_;
  // rect_ lies in the parent's coordinates, so it is shifted by the parent's origin relative to
  // the client origin, both taken on the screen.
  ui::Point parentScreen = parent_->PanelToScreen(0, 0);
  ui::Point origin = wnd->clientToScreen({0, 0});
  return rect_.offset(parentScreen - origin);
}

void CVisualOb::KeepChildInside(CVisualOb* child) {
  ui::Rect l = GetLocalRect();
  ui::Rect c = child->GetRect();
  // Brings a child that has strayed back until its near edge is 8 units inside. With a local width
  // of 100, a child whose left is 95 gives 95 - 100 + 8 = 3 and moves left to 92.
  int32_t dx = std::max(0, l.left - c.right + 8) - std::max(0, c.left - l.right + 8);
  int32_t dy = std::max(0, l.top - c.bottom + 8) - std::max(0, c.top - l.bottom + 8);
  if (dx || dy) child->OffsetBy({dx, dy});
}

void CVisualOb::KeepSelectedChildrenInside() {
  for (CVisualOb* c : Children())
    if (c->IsSelected()) KeepChildInside(c);
}

CVisualOb* CVisualOb::ObjectAtPoint(ui::Point p, uint8_t* found) {
  ui::Point scroll = GetScrollOffset();
  // Child rectangles are compared with the scrolled point, while HitTest below takes the point as
  // it came.
  ui::Point q = p + scroll;
  for (CVisualOb* c : Children()) {
    ui::Rect r = c->GetRect();
    if (!r.contains(q)) continue;
    // A child may decline a point inside its rectangle; the search then goes on to the siblings
    // behind it and at last to this object.
    if (CVisualOb* hit = c->ObjectAtPoint(q - r.topLeft(), found)) return hit;
  }
  // VO_NO_HIT hides only the object itself, as its children have been searched by now.
  if (!HitTest(p) || TestFlag(VO_NO_HIT)) return nullptr;
  if (found) *found = 1;
  return this;
}

void CVisualOb::PointAtChild(int32_t x, int32_t y) {
  KeepSelectedChildrenInside();
  for (CVisualOb* c : Children()) {
    // Selected children are passed over, so an object behind a selected one can be found. Only the
    // front-most match is told.
    if (c->IsSelected()) continue;
    ui::Rect r = c->GetRect();
    if (c->HitTest({x - r.left, y - r.top})) {
      c->OnPointedAt(this);
      return;
    }
  }
}

// ---- Ancestors ----

CString CVisualOb::GetHint() {
  if (TestFlag(VO_HINT_FROM_PARENT) && parent_) return parent_->GetHint();
  return {};
}

SkinInfo* CVisualOb::GetSkin() { return parent_ ? parent_->GetSkin() : nullptr; }
ui::Window* CVisualOb::GetParentWnd() { return parent_ ? parent_->GetParentWnd() : nullptr; }
int32_t CVisualOb::GetViewType() { return parent_ ? parent_->GetViewType() : 0; }

CWndOb* CVisualOb::GetWndOb() {
  for (CVisualOb* p = parent_; p; p = p->parent_)
    if (auto* w = dynamic_cast<CWndOb*>(p)) return w;
  return nullptr;
}

IDocument* CVisualOb::GetDocument() {
  // The nearest document object, starting with this object's own, decides the answer.
  for (CVisualOb* o = this; o; o = o->parent_)
    if (CDocOb* d = o->GetDocObject()) return d->GetDocument();
  return nullptr;
}

int32_t CVisualOb::GetDocHandle() {
  CDocOb* d = GetDocObject();
  return d ? d->getHandle() : -1;
}

CVisualOb* CVisualOb::GetRootView() {
  CVisualOb* top = this;
  while (top->parent_) top = top->parent_;
  return top->TestFlag(VO_ROOT) ? top : nullptr;
}

CMyView_base* CVisualOb::GetMyView() {
  for (CVisualOb* o = this; o; o = o->parent_)
    if (CMyView_base* v = o->AsMyView()) return v;
  return nullptr;
}

uint32_t CVisualOb::ClockMs() {
  ui::Window* w = GetParentWnd();
  return w ? w->display().nowMs() : ui::system_ms();
}

bool CVisualOb::ShiftHeld() {
  ui::Window* w = GetParentWnd();
  return w && w->display().isKeyDown(ui::VK_SHIFT);
}

// ---- Input ----

void CVisualOb::OnPanelKeyDown(int32_t key, int32_t repeat, uint32_t flags) {
  CVisualOb* sink = GetKeySink();
  // A sink that runs this base handler would otherwise forward the key to itself without end.
  if (sink && sink != this) sink->OnPanelKeyDown(key, repeat, flags);
}

void CVisualOb::OnPanelKeyUp(int32_t key, int32_t repeat, uint32_t flags) {
  CVisualOb* sink = GetKeySink();
  if (sink && sink != this) sink->OnPanelKeyUp(key, repeat, flags);
}

void CVisualOb::CaptureMouse() {
  // Ancestors go first because this method names its own object as captor at each level; setting
  // this one last leaves the innermost object in place.
  if (parent_) parent_->CaptureMouse();
  SetMouseCaptor(this);
}

void CVisualOb::ReleaseMouse() {
  // Cleared first, so whatever releaseCapture sets off finds no captor.
  SetMouseCaptor(nullptr);
  if (ui::Window* w = GetParentWnd()) w->releaseCapture();
}

void CVisualOb::OnFocusLost() { SetFocusObject(nullptr); }

void CVisualOb::TakeFocus() {
  PanelScope scope;
  CVisualOb* previous = GetFocusObject();
  // Must come before the new focus is set: OnFocusLost clears the focus pointer and would wipe out
  // the new entry.
  if (previous && previous != this) previous->OnFocusLost();
  SetFocusObject(this);
}

void CVisualOb::OnChildClicked(CVisualOb* child, bool takeFocus) {
  // takeFocus says that the focus still needs a taker. The first focusable object from the clicked
  // one upwards takes it and passes false on; if none does, the top object takes it.
  if (takeFocus && child->IsFocusable()) {
    child->TakeFocus();
    takeFocus = false;
  }
  if (parent_)
    parent_->OnChildClicked(this, takeFocus);
  else if (takeFocus)
    TakeFocus();
}

void CVisualOb::OnChildReleased(CVisualOb* child) {
  if (parent_) parent_->OnChildReleased(this);
}

void CVisualOb::PressWithDoubleClick(uint32_t flags, int32_t x, int32_t y) {
  uint32_t now = ClockMs();
  // The elapsed time since the last single press, wrap-safe: a clock that wrapped, or one
  // behind the stored time, never makes a double click by accident.
  if (now - GetLastPressTime() < 200) {
    // The stored time is not renewed and the parent is not told. After a single press at 1000,
    // presses at 1150 and 1190 are both double clicks, and one at 1250 is single again.
    OnPanelLButtonDblClk(flags, x, y);
    return;
  }
  SetLastPressTime(now);
  if (parent_) parent_->OnChildClicked(this, true);
}

void CVisualOb::OnPanelLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  PressWithDoubleClick(flags, x, y);
}

void CVisualOb::OnPanelLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  // Only the captor lets go; a capture held by another object is left alone.
  if (GetMouseCaptor() == this) ReleaseMouse();
  if (parent_) parent_->OnChildReleased(this);
}

void CVisualOb::OnPanelMouseMove(uint32_t flags, int32_t x, int32_t y) { DragMove(flags, x, y); }

void CVisualOb::DragMove(uint32_t flags, int32_t x, int32_t y) {
  if (GetMouseCaptor() != this) return;
  // The offset is measured from the stored pointer point, which this method reads but does not
  // itself set.
  ui::Point offset = ui::Point{x, y} - GetPointerPoint();
  if (offset == ui::Point{}) return;
  if (CWndOb* w = GetWndOb()) w->TakeScrollDelta();
  if (parent_) parent_->DragSelectionBy(offset);
}

void CVisualOb::DragSelectionBy(ui::Point offset) {
  std::vector<CVisualOb*> moving;
  for (CVisualOb* c : Children())
    if (c->IsSelected() && c->TestFlag(VO_MOVABLE)) moving.push_back(c);
  for (CVisualOb* c : moving) c->MoveBy(offset);
  // Only the nearest document object, starting with this object's own, is marked as modified.
  for (CVisualOb* o = this; o; o = o->parent_) {
    if (CDocOb* d = o->GetDocObject()) {
      d->SetModified();
      break;
    }
  }
}

void CVisualOb::MoveBy(ui::Point offset) {
  int32_t g = parent_ ? parent_->GetGridSize() : 1;
  // Across, the centre is snapped and not the left edge, so objects of different widths line up by
  // their middles. With a grid of 10, a rectangle from 3 to 43 has its centre at 23; an offset of
  // 4 gives 27, snapped to 20, so it moves 3 to the left.
  int32_t centre = (rect_.left + rect_.right) / 2;
  int32_t newCentre = snap(centre + offset.x, g);
  int32_t newTop = snap(rect_.top + offset.y, g);
  if (newCentre == centre && newTop == rect_.top) return;
  // Reached only on a real change of position, so an offset that snapping cancels leaves the mark
  // alone.
  SetMovedMark(true);
  SetRect(rect_.offset(newCentre - centre, newTop - rect_.top));
}

void CVisualOb::HandleTabKey(int32_t ch) {
  if (ch == '\t')
    TabToNext(!ShiftHeld());
  else if (ch == '\r')
    TabToNext(true);
}

void CVisualOb::TabToNext(bool forward) {
  if (!parent_) return;
  CVisualOb* current = this;
  CVisualOb* wrap = nullptr;
  // Each round searches one level for the nearest tab index beyond the current one. With siblings
  // 1, 2 and 5, forward from 2 finds 5; from 5 there is no candidate and wrap is 1.
  while (true) {
    CVisualOb* parent = current->parent_;
    CVisualOb* candidate = nullptr;
    // Reset at each level, so wrapping round happens among the siblings of the outermost level
    // reached.
    wrap = nullptr;
    int32_t mine = current->tabIndex_;
    for (CVisualOb* s : parent->Children()) {
      int32_t t = s->tabIndex_;
      if (t < 0) continue;
      if (forward) {
        if (t > mine && (!candidate || t < candidate->tabIndex_)) candidate = s;
        if (!wrap || t < wrap->tabIndex_) wrap = s;
      } else {
        if (t < mine && (!candidate || t > candidate->tabIndex_)) candidate = s;
        if (!wrap || t > wrap->tabIndex_) wrap = s;
      }
    }
    if (candidate) {
      candidate->TakeFocus();
      return;
    }
    // Climbs only if the parent is in the tab order and has a parent itself; the second test keeps
    // the next round from using a null parent.
    if (parent->tabIndex_ >= 0 && parent->parent_) {
      current = parent;
      continue;
    }
    break;
  }
  CWndOb* w = GetWndOb();
  if (wrap) {
    // An object that already holds the focus gets no OnFocusLost from its own TakeFocus, so the
    // window object takes the focus in between.
    if (wrap == GetFocusObject() && w) w->TakeFocus();
    wrap->TakeFocus();
  } else if (w) {
    w->TakeFocus();
  }
}

void CVisualOb::SetSelected(bool selected) {
  // If the document object answers the call below with DN_SELECTION, the flag is already set and
  // this test ends the round trip.
  if (selected == IsSelected()) return;
  SetFlag(VO_SELECTED, selected);
  if (doc_) doc_->SetSelected(selected, false);
}

// ---- Context menus ----

void CVisualOb::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  if (parent_) parent_->AddContextMenuItems(builder, x, y);
}

void CVisualOb::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  CDocOb* doc = GetDocObject();
  // Ids in the to-parent range climb even from an object with a document object, and so does any
  // command from one without. The point is converted for each parent; with no parent left, the
  // command is dropped.
  if (!doc || (id >= kToParentFirstId && id <= kToParentLastId)) {
    if (!parent_) return;
    ui::Point p{x, y};
    MapPointTo(parent_, p);
    parent_->OnContextMenuCommand(id, p.x, p.y);
    return;
  }
  doc->OnCommand(GetViewType(), id);
}

void CVisualOb::ShowEnumMenu(ui::Point screen, CStringView enumList) {
  ui::Menu menu;
  it_enum_list it(enumList);
  int32_t k = 1;
  for (it.first(); !it.isDone(); it.next(), ++k) {
    std::string name = text::to_utf8(it.currentItem()->name);
    // Ids run in step with the labels: k = 1 gets 34928 and k = 3 gets 34930, so the entry can be
    // worked out from the id.
    menu.appendItem(kEnumMenuFirstId - 1 + k, text::wformat("%d:%s", k, name.c_str()));
  }
  // Set before the pop-up opens, so the target is known by the time a command comes from it.
  SetContextMenuObject(this);
  if (ui::Window* w = GetParentWnd()) w->display().trackPopupMenu(menu, screen, w);
}

// ---- Painting ----

void paint_children(CVisualOb* parent, ui::DeviceContext& dc) {
  std::vector<CVisualOb*> children = parent->Children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    CVisualOb* c = *it;
    if (!c->TestFlag(VO_OPEN)) continue;
    // Copied before Paint, so the origin moves back by the same amount even if the child changes
    // its rectangle while painting.
    ui::Rect r = c->GetRect();
    if (!dc.rectVisible(r)) continue;
    dc.offsetViewportOrigin(r.left, r.top);
    c->Paint(dc);
    dc.offsetViewportOrigin(-r.left, -r.top);
  }
}
