/*
 * Shows a container's controls as a group that follows their size and place. Open works out from
 * the pins and the parent's view type whether the group shows; later pin changes arrive through
 * the delegates and move the children away or back. A child's new rectangle or removal leads to
 * FitToChildren, which derives the size and contentOffset_ again. Painting and invalidation use
 * that offset to get from the children's coordinates to the group's own.
 */
#include "gui/control_group.h"

#include <algorithm>

#include "core/container.h"
#include "core/module_registry.h"
#include "gui/group.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"
#include "platform/ui/window.h"

// ---- control_group ----

control_group::control_group(CContainer* container) : CMyView_base(container) {
  SetFlag(VO_OWNED, true);
}

control_group::~control_group() {
  PanelScope scope;
  DeleteOwnedChildren();
}

void control_group::TakeFocus() {
  ui::Window* w = GetParentWnd();
  const bool shift = w && w->display().isKeyDown(ui::VK_SHIFT);
  if (!focus_first_tab_child(this, shift)) CMyView_base::TakeFocus();
}

ui::Size control_group::GetPreferredSize() {
  ui::Size s;
  for (CVisualOb* c : Children()) {
    const ui::Size p = c->GetPreferredSize();
    s.cx = std::max(s.cx, c->GetRect().left + p.cx);
    s.cy = std::max(s.cy, c->GetRect().top + p.cy);
  }
  return s;
}

void control_group::MoveChildrenToOrigin() { move_children_to_origin(this, 9999); }

// ---- control_group_auto_size ----

control_group_auto_size::control_group_auto_size(CContainer* container, int32_t placedX,
                                                 int32_t placedY)
    : control_group(container), placed_{placedX, placedY} {
  SetFlag(VO_NO_HIT | VO_SIZE_FOLLOWS_CHILD, true);
  using D = GuiPinUpdateDelegate_A<control_group_auto_size>;
  pin0_.initialize(this, kControlsOnParentOut,
                   new D(this, &control_group_auto_size::OnControlsOnParentChanged));
  pin1_.initialize(this, kControlsOnModule,
                   new D(this, &control_group_auto_size::OnVisibilityPinChanged));
  pin2_.initialize(this, kControlsOnParent,
                   new D(this, &control_group_auto_size::OnVisibilityPinChanged));
}

// The children go while this is still the derived class, so virtual calls they cause reach its
// overrides; in the base destructor that would be too late.
control_group_auto_size::~control_group_auto_size() {
  PanelScope scope;
  DeleteOwnedChildren();
  clearGuiPins();
}

CVisualOb* control_group_auto_size::ObjectAtPoint(ui::Point p, uint8_t* found) {
  return shown_ ? control_group::ObjectAtPoint(p, found) : nullptr;
}

void control_group_auto_size::Paint(ui::DeviceContext& dc) {
  if (!shown_) return;
  // With contentOffset_ (100, 50) a child at (108, 60) is drawn at (8, 10). The origin must be put
  // back for whatever paints next.
  dc.offsetViewportOrigin(-contentOffset_.x, -contentOffset_.y);
  PaintChildren(dc);
  dc.offsetViewportOrigin(contentOffset_.x, contentOffset_.y);
}

void control_group_auto_size::MoveChildren(ui::Point offset) {
  for (CVisualOb* c : Children()) c->OnMoved(offset);
}

void control_group_auto_size::Open() {
  control_group::Open();
  UpdateVisibility();
  if (!shown_) {
    MoveChildren({kHideOffset, kHideOffset});
    InvalidateInParent();
  }
}

void control_group_auto_size::RemoveChild(CVisualOb* child) {
  control_group::RemoveChild(child);
  FitToChildren();
}

void control_group_auto_size::OnChildRectChanged(CVisualOb*) { FitToChildren(); }

void control_group_auto_size::InvalidateArea(const ui::Rect& r) {
  control_group::InvalidateArea(r.offset(-contentOffset_.x, -contentOffset_.y));
}

ui::Size control_group_auto_size::RecalcExtent(int32_t, int32_t) {
  ui::Rect u;
  for (CVisualOb* c : Children()) {
    const ui::Size e = c->RecalcExtent(kUnlimitedExtent, kUnlimitedExtent);
    const ui::Rect r = c->GetRect();
    u = u.unite({r.left, r.top, r.left + e.cx, r.top + e.cy});
  }
  contentOffset_ = u.topLeft();
  // A union from (100, 50) to (200, 90) gives the offset (108, 58) and the size 84 by 24. A union
  // under 16 pixels wide or high would turn negative, hence the clamp at 0 below.
  if (!u.empty()) {
    u = u.inflate(-kMargin, -kMargin);
    contentOffset_ = contentOffset_ + ui::Point{kMargin, kMargin};
  }
  extent_ = {std::max(0, u.width()), std::max(0, u.height())};
  return extent_;
}

void control_group_auto_size::FitToChildren() {
  if (!TestFlag(VO_OPEN)) return;
  const ui::Rect old = GetRect();
  const ui::Point oldOffset = contentOffset_;
  ui::Rect u;
  for (CVisualOb* c : Children()) u = u.unite(c->GetRect());
  if (!u.empty()) u = u.inflate(-kMargin, -kMargin);
  contentOffset_ = u.topLeft();
  const ui::Size size{std::max(0, u.width()), std::max(0, u.height())};
  const bool resized = size != old.size();
  if (resized) {
    extent_ = size;
    CPaintObject::SetRect({old.left, old.top, old.left + size.cx, old.top + size.cy});
  }
  // Keep the controls where they were on the panel: the group's ancestor in the panel view
  // moves by the difference, and the children hear the opposite move.
  CMyView_base* view = GetParent() ? GetParent()->GetMyView() : nullptr;
  if (view) {
    ui::Point origin{0, 0};
    MapPointTo(view, origin);
    // kNotPlaced in x means no position is known yet: this fit only records the present one, and
    // later fits hold the group to it.
    if (placed_.x == kNotPlaced) {
      placed_ = origin;
    } else {
      // Placed at (50, 40) but now mapping to (45, 40) gives d = (5, 0): top moves 5 right and the
      // children hear 5 left. A group directly in the view finds no top and nothing moves.
      const ui::Point d = placed_ - origin;
      CVisualOb* top = nullptr;
      for (CVisualOb* o = GetParent(); o; o = o->GetParent())
        if (o->GetParent() == view) {
          top = o;
          break;
        }
      if (top && d != ui::Point{}) {
        top->OffsetBy(d);
        MoveChildren({-d.x, -d.y});
      }
    }
  }
  // The base call is used because these rectangles are already in the group's own coordinates; the
  // override would shift them again. The old size is included so that a shrunken group leaves no
  // remains.
  if (resized || contentOffset_ != oldOffset)
    CPaintObject::InvalidateArea(GetLocalRect().unite(old.moveTo(0, 0)));
}

void control_group_auto_size::UpdateVisibility() {
  bool v = pin2_.getValue();
  // Pin 2 counts only while pin 0 has no controls; otherwise pin 0's value decides for the panel
  // view.
  if (pin0_.hasControls()) v = pin0_.getValue();
  const int32_t type = GetParent() ? GetParent()->GetViewType() : 0;
  if (type == kPanelViewType)
    shown_ = v;
  else if (type == kStructureViewType)
    shown_ = pin1_.getValue();
  else
    shown_ = false;
}

void control_group_auto_size::OnVisibilityPinChanged() {
  if (!TestFlag(VO_OPEN)) return;
  const bool was = shown_;
  UpdateVisibility();
  // The children may move only on a real change: hiding twice would send a child from 30 to 20030,
  // and one showing would not bring it back.
  if (was == shown_) return;
  MoveChildren(shown_ ? ui::Point{-kHideOffset, -kHideOffset}
                      : ui::Point{kHideOffset, kHideOffset});
  InvalidateInParent();
}

void control_group_auto_size::OnControlsOnParentChanged() {
  if (container_) container_->SetPanelGroupFlag(pin0_.getValue());
  OnVisibilityPinChanged();
}

// ---- The container's panel side ----

namespace {

// The first three rows match the group's Pin enum by index, so the two must change together.
constexpr PinDescriptor kContainerGuiPins[] = {
    {u"Controls on Parent", DR_OUT, DT_BOOL, u"", u"", PF_MINIMISED | PF_HIDE_WITH_CONTAINER_SPARE,
     u""},
    {u"Controls on Module", DR_IN, DT_BOOL, u"", u"", PF_NO_AUTOMATION, u""},
    {u"Controls on Parent", DR_IN, DT_BOOL, u"", u"", PF_HIDE_WITH_CONTAINER_SPARE, u""},
    {u"Ignore Program Change", DR_IN, DT_BOOL, u"", u"", PF_NO_AUTOMATION, u""},
};

CVisualOb* control_group_auto_size_create(Module_Info*) {
  return new control_group_auto_size(nullptr, 0, 0);
}

TW_REGISTER_PANEL_SIDE(u"Container", kContainerGuiPins, &control_group_auto_size_create);

}  // namespace
