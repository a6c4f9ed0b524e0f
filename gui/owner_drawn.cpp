/*
 * Connects panel objects to a hasOwnerDrawn owner, either through a child window or by drawing in
 * the parent's. For a press, a release or a key the owner is called first and the common panel
 * handling follows. Both classes depend on owner_, which is tested before use and becomes null in
 * OnNotify once the owner announces its end; the object itself lives on without it.
 */
#include "gui/owner_drawn.h"

#include <algorithm>

#include "core/notifier.h"
#include "core/owner_drawn.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"

namespace {

// An owner with a default size of 200 by 50 that is offered 300 by 0 gets 200 by 1. Without an
// owner the limit is 100 by 100.
ui::Size clamped_to_owner(hasOwnerDrawn* owner, int32_t width, int32_t height) {
  int32_t w = 100, h = 100;
  if (owner) owner->getDefaultSize(w, h);
  // The upper bounds are raised to 1 because std::clamp is undefined when the upper bound lies
  // below the lower one.
  return {std::clamp(width, 1, std::max(w, 1)), std::clamp(height, 1, std::max(h, 1))};
}

// Whether the notification says the owner is going away.
bool owner_goes(hasOwnerDrawn* owner, Notifier* source, int32_t code) {
  // The source is compared because the end of some other notifier must leave owner_ in place.
  return code == DN_DESTROYING && owner && owner->ownerNotifier() == source;
}

}  // namespace

// ---- CMyOwnerDrawn ----

class CMyOwnerDrawn::OwnerWindow : public ui::Window {
 public:
  OwnerWindow(CMyOwnerDrawn& object, ui::Display& d, ui::Window* parent, const ui::Rect& r)
      : ui::Window(d, parent, r), object_(object) {}

  bool onMessage(const ui::Message& m) override {
    using T = ui::MessageType;
    PanelScope scope;
    // The object may lose its owner during a call, so no case uses this copy again after calling
    // the owner.
    hasOwnerDrawn* owner = object_.owner_;
    switch (m.type) {
      // The fill does not depend on the owner: once that has gone, the window is plain black.
      case T::Paint:
        // The window's background is black, then the owner draws.
        m.dc->fillSolidRect(clientRect(), ui::rgb(0, 0, 0));
        if (owner) owner->paint(&object_, *m.dc);
        return true;
      case T::LButtonDown:
        if (owner) owner->onLButtonDown(&object_, m.keyFlags, m.point.x, m.point.y);
        object_.PressWithDoubleClick(m.keyFlags, m.point.x, m.point.y);
        return true;
      case T::LButtonUp:
        if (owner) owner->onLButtonUp(&object_, m.keyFlags, m.point.x, m.point.y);
        // A capture held by another object is left alone.
        if (CVisualOb::GetMouseCaptor() == &object_) object_.ReleaseMouse();
        if (CVisualOb* parent = object_.GetParent()) parent->OnChildReleased(&object_);
        return true;
      case T::MouseMove:
        if (owner) owner->onMouseMove(&object_, m.keyFlags, m.point.x, m.point.y);
        return true;
      // Only the object's handler is called, since it calls the owner itself; calling the owner
      // here as well would deliver the key twice.
      case T::KeyDown: object_.OnPanelKeyDown(m.code, m.repeat, m.keyFlags); return true;
      // A menu the object showed (its window owns it) answers here.
      case T::Command: object_.HandleCommand(m.code); return true;
      case T::KeyUp: object_.OnPanelKeyUp(m.code, m.repeat, m.keyFlags); return true;
      default: return false;
    }
  }

 private:
  CMyOwnerDrawn& object_;
};

CMyOwnerDrawn::CMyOwnerDrawn(hasOwnerDrawn* owner, bool parentSizable) : owner_(owner) {
  SetFlag(kOwnerDrawnFlags, true);
  // The pair is set or cleared as a whole, to match the parent.
  SetFlag(VO_SIZABLE_X | VO_SIZABLE_Y, parentSizable);
}

CMyOwnerDrawn::~CMyOwnerDrawn() {
  PanelScope scope;
  // The window holds a reference to this object, so it is destroyed while the members are still
  // there.
  DestroyWnd();
}

ui::Window* CMyOwnerDrawn::GetWnd() { return window_.get(); }

void CMyOwnerDrawn::DestroyWnd() {
  DropToolTip();
  window_.reset();
}

void CMyOwnerDrawn::Open() {
  CWndOb* above = GetWndOb();
  ui::Window* parentWindow = above ? above->GetWnd() : nullptr;
  // Without a window above, none is made, but the object still opens and the owner is told. An
  // existing window is kept.
  if (parentWindow && !window_)
    window_ = std::make_unique<OwnerWindow>(*this, parentWindow->display(), parentWindow,
                                            GetRectInWindow());
  CVisualOb::Open();
  // Comes last, so that the owner finds the window made and the base's opening done.
  if (owner_) owner_->onVisualOpened(this);
}

void CMyOwnerDrawn::Close() {
  // Keeps the owner from hearing of a closing when the object is not open.
  if (!TestFlag(VO_OPEN)) return;
  // The owner is told while the window still exists.
  if (owner_) owner_->onVisualClosed(this);
  CWndOb::Close();
}

ui::Size CMyOwnerDrawn::RecalcExtent(int32_t width, int32_t height) {
  return extent_ = clamped_to_owner(owner_, width, height);
}

void CMyOwnerDrawn::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  if (owner_) owner_->addContextMenuItems(this, builder, x, y);
  CWndOb::AddContextMenuItems(builder, x, y);
}

void CMyOwnerDrawn::OnPanelKeyDown(int32_t key, int32_t repeat, uint32_t flags) {
  if (owner_) owner_->onKeyDown(this, key, repeat, flags);
  CWndOb::OnPanelKeyDown(key, repeat, flags);
}

void CMyOwnerDrawn::OnPanelKeyUp(int32_t key, int32_t repeat, uint32_t flags) {
  if (owner_) owner_->onKeyUp(this, key, repeat, flags);
  CWndOb::OnPanelKeyUp(key, repeat, flags);
}

void CMyOwnerDrawn::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  // A redraw request is answered whatever its source, and does not reach the base.
  if (code == DN_REDRAW) {
    if (window_) window_->invalidate();
    return;
  }
  // Dropped before the base runs, so that anything the base sets off, such as a Close, no longer
  // finds the owner.
  if (owner_goes(owner_, source, code)) owner_ = nullptr;
  CWndOb::OnNotify(source, code, data);
}

// ---- CMyOwnerDrawn2 ----

CMyOwnerDrawn2::CMyOwnerDrawn2(hasOwnerDrawn* owner, bool parentSizable) : owner_(owner) {
  SetFlag(kOwnerDrawnFlags, true);
  SetFlag(VO_SIZABLE_X | VO_SIZABLE_Y, parentSizable);
}

void CMyOwnerDrawn2::Open() {
  CPaintObject::Open();
  if (owner_) owner_->onVisualOpened(this);
}

void CMyOwnerDrawn2::Close() {
  if (!TestFlag(VO_OPEN)) return;
  // Told before the base closes the object, as in the windowed kind.
  if (owner_) owner_->onVisualClosed(this);
  CPaintObject::Close();
}

ui::Size CMyOwnerDrawn2::RecalcExtent(int32_t width, int32_t height) {
  return extent_ = clamped_to_owner(owner_, width, height);
}

void CMyOwnerDrawn2::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  if (owner_) owner_->addContextMenuItems(this, builder, x, y);
  CPaintObject::AddContextMenuItems(builder, x, y);
}

void CMyOwnerDrawn2::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  if (code == DN_REDRAW) {
    // There is no window to invalidate, so the parent repaints the area this object covers.
    InvalidateInParent();
    return;
  }
  if (owner_goes(owner_, source, code)) owner_ = nullptr;
  CPaintObject::OnNotify(source, code, data);
}

void CMyOwnerDrawn2::OnDraw(ui::DeviceContext& dc) {
  // Nothing is filled first, unlike in the windowed kind: without an owner, what the parent has
  // drawn stays visible.
  if (owner_) owner_->paint(this, dc);
}

void CMyOwnerDrawn2::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  if (owner_) owner_->onLButtonDown(this, flags, x, y);
  HandleLButtonDown(flags, x, y);
}

void CMyOwnerDrawn2::DoLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  if (owner_) owner_->onLButtonUp(this, flags, x, y);
  HandleLButtonUp(flags, x, y);
}

void CMyOwnerDrawn2::DoMouseMove(uint32_t flags, int32_t x, int32_t y) {
  // The base handler is left out, so a move over this object does not reach DragMove.
  if (owner_) owner_->onMouseMove(this, flags, x, y);
}

void CMyOwnerDrawn2::DoKeyDown(int32_t key, int32_t repeat, uint32_t flags) {
  if (owner_) owner_->onKeyDown(this, key, repeat, flags);
  // The owner has had the key by now; the base passes it to the key sink only if that is another
  // object.
  CPaintObject::DoKeyDown(key, repeat, flags);
}

void CMyOwnerDrawn2::DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) {
  if (owner_) owner_->onKeyUp(this, key, repeat, flags);
  CPaintObject::DoKeyUp(key, repeat, flags);
}
