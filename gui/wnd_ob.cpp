/*
 * Translates between one window and the panel objects drawn in it. Incoming client points are
 * hit-tested as they are, then gain the scroll offset and are mapped into the target's
 * coordinates; rectangles going out to the window lose the scroll offset. A context menu takes two
 * calls: HandleContextMenu stores the menu object and pointer point, and HandleCommand later reads
 * them to deliver the choice. Painting runs through a single pixel buffer that the constructor and
 * destructor count users of, so it must stay under the panel lock.
 */
#include "gui/wnd_ob.h"

#include <algorithm>

#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"
#include "platform/ui/tool_tip.h"

namespace {

// The back buffer shared by every window object, counted by the live window objects.
struct BackBufferState {
  std::unique_ptr<ui::PixelBuffer> buffer;
  int32_t users = 0;
};

BackBufferState& back_buffer() {
  static BackBufferState state;
  return state;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// Rounds down towards minus infinity for a positive step. Plain division truncates towards zero,
// hence the second branch: with step 4, 6 gives 4, while -5 gives -(8 / 4 * 4) = -8.
int32_t floor_to(int32_t v, int32_t step) {
  return v >= 0 ? v / step * step : -((-v + step - 1) / step * step);
}

}  // namespace

CWndOb::CWndOb() : CVisualOb(nullptr) {
  Lock l(panel_mutex());
  BackBufferState& s = back_buffer();
  // The test sees the count before the increment, so only the step from 0 to 1 allocates; the
  // destructor tests after its decrement to match.
  if (s.users++ == 0) s.buffer = std::make_unique<ui::PixelBuffer>(kTileSize, kTileSize);
}

CWndOb::~CWndOb() {
  DropToolTip();
  Lock l(panel_mutex());
  BackBufferState& s = back_buffer();
  if (--s.users == 0) s.buffer.reset();
}

ui::PixelBuffer* CWndOb::BackBuffer() {
  Lock l(panel_mutex());
  return back_buffer().buffer.get();
}

int32_t CWndOb::BackBufferUsers() {
  Lock l(panel_mutex());
  return back_buffer().users;
}

void CWndOb::FocusWindow() {
  ui::Window* w = GetWnd();
  if (w && !w->hasFocus()) w->setFocus();
}

// With the window's client origin at (100, 50) and a scroll offset of (0, 30), panel point (10,
// 40) becomes screen point (110, 60).
ui::Point CWndOb::PanelToScreen(int32_t x, int32_t y) {
  ui::Window* w = GetWnd();
  if (!w) return {x, y};
  ui::Point origin = w->clientToScreen({0, 0});
  ui::Point scroll = GetScrollOffset();
  return {x + origin.x - scroll.x, y + origin.y - scroll.y};
}

void CWndOb::CaptureMouse() {
  if (ui::Window* w = GetWnd()) w->setCapture();
  SetMouseCaptor(this);
}

void CWndOb::OnFocusLost() { SetFocusObject(nullptr); }

void CWndOb::InvalidateAll(bool) {
  if (ui::Window* w = GetWnd()) w->invalidate();
}

void CWndOb::OnBroughtToFront() {
  if (ui::Window* w = GetWnd()) w->raise();
}

void CWndOb::OnSentToBack() {
  if (ui::Window* w = GetWnd()) w->lower();
}

void CWndOb::TakeFocus() {
  CVisualOb::TakeFocus();
  if (ui::Window* w = GetWnd()) w->setFocus();
}

void CWndOb::OnMoved(ui::Point offset) {
  if (ui::Window* w = GetWnd()) w->moveBy(offset.x, offset.y);
}

void CWndOb::Close() {
  CVisualOb::Close();
  // The tool tip was built on the window, so it goes before the window is destroyed.
  DropToolTip();
  if (GetWnd()) DestroyWnd();
}

void CWndOb::SetRect(const ui::Rect& r) {
  CVisualOb::SetRect(r);
  ui::Window* w = GetWnd();
  if (!w) return;
  ui::Rect inWindow = r;
  if (CVisualOb* parent = GetParent()) {
    if (CWndOb* above = GetWndOb()) {
      ui::Point s = above->GetScrollOffset();
      // Starting from the negated scroll offset folds scrolling and the parent's position into one
      // shift. If the parent sits at (20, 10) in the window object above and that is scrolled by
      // (0, 30), the shift is (20, -20), and a rectangle at (5, 5) is placed at (25, -15).
      ui::Point offset{-s.x, -s.y};
      parent->MapPointTo(above, offset);
      inWindow = r.offset(offset);
    }
  }
  // Our windows have no frame: the outer rectangle is the client rectangle.
  w->setRect(inWindow);
  if (TestFlag(VO_REPAINT_ON_RESIZE)) w->invalidate();
}

ui::Rect CWndOb::GetLocalRect() {
  if (ui::Window* w = GetWnd()) return w->clientRect();
  return rect_.moveTo(0, 0);
}

void CWndOb::InvalidateArea(const ui::Rect& r) {
  ui::Window* w = GetWnd();
  // Requests from an object that is not open are dropped, as are those whose area is empty.
  if (!w || !TestFlag(VO_OPEN)) return;
  ui::Point s = GetScrollOffset();
  ui::Rect area = r.offset(-s.x, -s.y);
  if (!area.empty()) w->invalidate(area);
}

// The object itself counts as owned. Null, or a climb that runs out of parents, ends with o null
// and answers false.
bool CWndOb::OwnsObject(CVisualOb* o) {
  while (o && o != this) o = o->GetParent();
  return o == this;
}

// The captor (when asked and it is ours) or the object under the point, and the point plus the
// scroll offset in its coordinates.
CVisualOb* CWndOb::PointTarget(ui::Point client, ui::Point& local, bool preferCaptor) {
  CVisualOb* target = nullptr;
  if (preferCaptor) {
    CVisualOb* captor = GetMouseCaptor();
    // A captor in another window object's subtree is ignored and the hit test decides instead.
    if (captor && OwnsObject(captor)) target = captor;
  }
  if (!target) {
    uint8_t found = 0;
    target = ObjectAtPoint(client, &found);
  }
  if (!target) return nullptr;
  // The hit test took the bare client point, but mapping starts from this object's scrolled
  // coordinates, so the offset is added only now. When no target is found, local is left unset by
  // this method.
  local = client + GetScrollOffset();
  MapPointTo(target, local);
  return target;
}

void CWndOb::HandleMouseMove(uint32_t flags, int32_t x, int32_t y) {
  ui::Point local;
  if (CVisualOb* o = PointTarget({x, y}, local, true)) o->OnPanelMouseMove(flags, local.x, local.y);
}

void CWndOb::HandleLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  ui::Point local;
  if (CVisualOb* o = PointTarget({x, y}, local, true)) o->OnPanelLButtonUp(flags, local.x, local.y);
}

void CWndOb::HandleLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  ui::Point local;
  // A press ignores the captor and goes to whatever lies under the point, unlike moves and
  // releases.
  if (CVisualOb* o = PointTarget({x, y}, local, false))
    o->OnPanelLButtonDown(flags, local.x, local.y);
}

bool CWndOb::HandleContextMenu(int32_t screenX, int32_t screenY, int32_t clientX, int32_t clientY) {
  // One panel call: the context click below is marked under the panel lock.
  PanelScope scope;
  uint8_t found = 0;
  CVisualOb* o = ObjectAtPoint({clientX, clientY}, &found);
  if (!o) return false;
  SetContextMenuObject(o);
  // Clicked, so that the focus rules run (and an edit elsewhere ends); nothing opens for it.
  CVisualOb* const focus = GetFocusObject();
  if (CVisualOb* parent = o->GetParent()) {
    struct ContextClick {
      // The mark is tied to scope, so it is cleared on every way out of OnChildClicked.
      ContextClick() { CVisualOb::SetContextClick(true); }
      ~ContextClick() { CVisualOb::SetContextClick(false); }
    } click;
    parent->OnChildClicked(o, true);
  }
  // Nor does the focus stay with what the click gave it to: this window object takes it, so
  // that the keys after a menu closed without a choice reach no object (Enter would move on
  // to the next field and open it). An object that had the focus before keeps it.
  if (GetFocusObject() != focus) CWndOb::TakeFocus();
  while (o->TestFlag(VO_MENU_TO_PARENT) && o->GetParent()) o = o->GetParent();
  // Set a second time because the climb may have ended at an ancestor; HandleCommand must find the
  // object that the menu items were collected from.
  SetContextMenuObject(o);
  ui::Point point = ui::Point{clientX, clientY} + GetScrollOffset();
  // Kept in this object's scrolled coordinates, unmapped, because HandleCommand maps it into the
  // menu object itself.
  SetPointerPoint(point);
  ui::Point local = point;
  MapPointTo(o, local);
  ContextMenuBuilder* builder = get_context_menu_builder();
  builder->clear();
  o->AddContextMenuItems(builder, local.x, local.y);
  builder->show(screenX, screenY, GetParentWnd());
  return true;
}

void CWndOb::HandleCommand(int32_t id) {
  ContextMenuBuilder* builder = get_context_menu_builder();
  CVisualOb* menuObject = GetContextMenuObject();
  // Cleared before anything is dispatched, so a later command cannot reach this menu's object
  // again.
  SetContextMenuObject(nullptr);
  if (menuObject && !OwnsObject(menuObject)) menuObject = nullptr;
  ui::Point p = GetPointerPoint();
  if (menuObject) MapPointTo(menuObject, p);
  bool ours = builder->shownFor(GetParentWnd());
  // Ids in this range are handed to the builder as zero-based indexes, and are swallowed if its
  // menu was shown for another window. Other ids go to the item's own target, or failing that to
  // the menu object.
  if (id >= kBuilderFirstId && id <= kBuilderLastId) {
    if (ours) builder->dispatchCommand(id - kBuilderFirstId, p.x, p.y);
    return;
  }
  CVisualOb* target = ours ? builder->getItemTarget(id) : nullptr;
  if (!target) target = menuObject;
  if (target) target->OnContextMenuCommand(id, p.x, p.y);
}

void CWndOb::HandlePaint(ui::DeviceContext& dc) {
  PanelScope scope;
  const ui::Rect clip = dc.clipBox();
  ui::PixelBuffer* buffer = BackBuffer();
  if (clip.empty() || !buffer) return;
  // Tiles start on a 4-pixel boundary at or before the clip box's top-left.
  const int32_t x0 = floor_to(clip.left, 4), y0 = floor_to(clip.top, 4);
  for (int32_t ty = y0; ty < clip.bottom; ty += kTileSize) {
    for (int32_t tx = x0; tx < clip.right; tx += kTileSize) {
      const int32_t w = std::min(kTileSize, clip.right - tx);
      const int32_t h = std::min(kTileSize, clip.bottom - ty);
      {
        ui::DeviceContext mem(*buffer);
        // Shifts the drawing so that logical point (tx, ty) lands on buffer pixel (0, 0); children
        // paint in their usual coordinates whichever tile is current.
        mem.setViewportOrigin({-tx, -ty});
        mem.resetClip();
        // The tile may begin up to 3 pixels before the clip box, so the clip is narrowed to the
        // part really asked for.
        mem.intersectClip({std::max(tx, clip.left), std::max(ty, clip.top), tx + w, ty + h});
        PaintTile(mem);
      }
      dc.blit(*buffer, {0, 0, w, h}, {tx, ty});
    }
  }
}

CVisualOb* CWndOb::ToolHitTest(ui::Point client, ToolInfo* info) {
  uint8_t found = 0;
  CVisualOb* o = ObjectAtPoint(client, &found);
  if (!o || !o->TestFlag(VO_TOOLTIP)) return nullptr;
  ui::Point origin{0, 0};
  o->MapPointTo(this, origin);
  ui::Point s = GetScrollOffset();
  // Keeps the object's size and moves it to its place in client coordinates, so it can be compared
  // with the unscrolled point.
  ui::Rect r = o->GetLocalRect().moveTo(origin.x - s.x, origin.y - s.y);
  if (!r.contains(client)) return nullptr;
  if (info) {
    info->flags |= 0x80008000u;
    info->id = -2;
    // An object with a window of its own is reported in that window's coordinates, not in this
    // one's.
    if (auto* w = dynamic_cast<CWndOb*>(o); w && w->GetWnd()) {
      info->window = w->GetWnd();
      info->rect = w->GetWnd()->clientRect();
    } else {
      info->window = GetWnd();
      info->rect = r;
    }
  }
  return o;
}

void CWndOb::EnableToolTips() {
  ui::Window* w = GetWnd();
  if (!w || toolTip_) return;
  toolTip_ = std::make_unique<ui::ToolTip>(
      w->display(), *w,
      [this](ui::Point p) -> const void* {
        // The tool tip makes these calls itself, outside any panel call, so each callback opens
        // its own scope. The returned object pointer tells the tip which tool it is over.
        PanelScope scope;
        return ToolHitTest(p, nullptr);
      },
      [this](ui::ToolTip& tip, ui::Point p) {
        PanelScope scope;
        return ToolTipText(tip, p);
      });
}

void CWndOb::DropToolTip() { toolTip_.reset(); }

void CWndOb::RelayToolTipMessage(const ui::Message& m) {
  if (toolTip_) toolTip_->relayEvent(m);
}

CString CWndOb::ToolTipText(ui::ToolTip& tip, ui::Point client) {
  ui::Window* w = GetWnd();
  if (!w || !w->clientRect().contains(client)) return {};
  uint8_t found = 0;
  CVisualOb* o = ObjectAtPoint(client, &found);
  if (!o || !o->TestFlag(VO_TOOLTIP)) return {};
  // Only an unset width is filled in; a positive one set elsewhere stays.
  if (tip.maxTipWidth() <= 0) tip.setMaxTipWidth(kToolTipWidth);
  return o->GetHint();
}

// When the focus object is missing or lies in another window object's subtree, this object
// receives the key itself.
void CWndOb::RelayKeyDown(int32_t key, int32_t repeat, uint32_t flags) {
  CVisualOb* focus = GetFocusObject();
  (focus && OwnsObject(focus) ? focus : this)->OnPanelKeyDown(key, repeat, flags);
}

void CWndOb::RelayKeyUp(int32_t key, int32_t repeat, uint32_t flags) {
  CVisualOb* focus = GetFocusObject();
  (focus && OwnsObject(focus) ? focus : this)->OnPanelKeyUp(key, repeat, flags);
}

void CWndOb::HandleKillFocus() {
  CVisualOb* captor = GetMouseCaptor();
  if (captor && OwnsObject(captor)) captor->OnPanelLButtonUp(0, 0, 0);
}

uint64_t CControlClient::NativeWindowId() {
  ui::Window* w = GetWnd();
  // The back end is asked on each call; the id is not kept here.
  return w ? w->display().backend().hostForeignWindow(*w) : 0;
}
