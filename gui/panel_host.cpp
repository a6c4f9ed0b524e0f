#include "gui/panel_host.h"

#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "platform/ui/dc.h"

class PanelHost::HostWindow : public ui::Window {
 public:
  HostWindow(PanelHost& host, ui::Display& d, ui::Window* parent, const ui::Rect& r)
      : ui::Window(d, parent, r), host_(host) {}

  bool onMessage(const ui::Message& m) override {
    using T = ui::MessageType;
    PanelScope scope;
    switch (m.type) {
      case T::Paint: host_.Paint(*m.dc); return true;
      case T::LButtonDown:
        // A press gives the panel's window the keyboard focus, as clicking a window does.
        if (!hasFocus()) setFocus();
        host_.HandleLButtonDown(m.keyFlags, m.point.x, m.point.y);
        return true;
      case T::LButtonUp: host_.HandleLButtonUp(m.keyFlags, m.point.x, m.point.y); return true;
      case T::MouseMove: host_.HandleMouseMove(m.keyFlags, m.point.x, m.point.y); return true;
      case T::ContextMenu: return host_.HandleContextMenu(m.point.x, m.point.y);
      case T::Command: host_.HandleCommand(m.code); return true;
      case T::KeyDown: host_.HandleKey(true, m.code, m.repeat, m.keyFlags); return true;
      case T::KeyUp: host_.HandleKey(false, m.code, m.repeat, m.keyFlags); return true;
      case T::Char: host_.HandleChar(m.code, m.repeat, m.keyFlags); return true;
      case T::KillFocus:
      case T::CaptureChanged:
        // The mouse captor of this panel lets go when the window loses focus or capture.
        if (m.type == T::KillFocus || m.other != this) {
          CVisualOb* captor = GetMouseCaptor();
          if (captor && host_.OwnsObject(captor)) SetMouseCaptor(nullptr);
        }
        return true;
      default: return false;
    }
  }

 private:
  PanelHost& host_;
};

PanelHost::PanelHost(ui::Display& display, ui::Window* parentWindow, const ui::Rect& rect)
    : background_(ui::sys_colour(ui::COLOR_BTNFACE)) {
  PanelScope scope;
  SetFlag(VO_ROOT, true);
  window_ = std::make_unique<HostWindow>(*this, display, parentWindow, rect);
  rect_ = rect;
}

PanelHost::~PanelHost() {
  PanelScope scope;
  Close();
  DeleteOwnedChildren();
  for (CVisualOb* c : Children()) RemoveChild(c);
  ForgetProcessWideState();
  window_.reset();
}

ui::Window* PanelHost::GetWnd() { return window_.get(); }

bool PanelHost::OwnsObject(CVisualOb* o) {
  while (o && o != this) o = o->GetParent();
  return o == this;
}

void PanelHost::Paint(ui::DeviceContext& dc) {
  dc.fillSolidRect(dc.clipBox(), background_);
  paint_children(this, dc);
}

// The object under a window point, and the point in its coordinates.
CVisualOb* PanelHost::Target(ui::Point p, ui::Point& local) {
  uint8_t found = 0;
  CVisualOb* o = ObjectAtPoint(p, &found);
  if (!o) return nullptr;
  local = p;
  MapPointTo(o, local);
  return o;
}

void PanelHost::HandleLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  ui::Point local;
  if (CVisualOb* o = Target({x, y}, local)) o->OnPanelLButtonDown(flags, local.x, local.y);
}

void PanelHost::HandleLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  CVisualOb* captor = GetMouseCaptor();
  ui::Point local{x, y};
  CVisualOb* o = nullptr;
  if (captor && OwnsObject(captor)) {
    o = captor;
    MapPointTo(o, local);
  } else {
    o = Target({x, y}, local);
  }
  if (o) o->OnPanelLButtonUp(flags, local.x, local.y);
}

void PanelHost::HandleMouseMove(uint32_t flags, int32_t x, int32_t y) {
  CVisualOb* captor = GetMouseCaptor();
  ui::Point local{x, y};
  CVisualOb* o = nullptr;
  if (captor && OwnsObject(captor)) {
    o = captor;
    MapPointTo(o, local);
  } else {
    o = Target({x, y}, local);
  }
  if (o) o->OnPanelMouseMove(flags, local.x, local.y);
}

bool PanelHost::HandleContextMenu(int32_t screenX, int32_t screenY) {
  // No menu while a control holds the mouse.
  if (GetMouseCaptor()) return true;
  ui::Point client = window_->screenToClient({screenX, screenY});
  ui::Point local;
  CVisualOb* o = Target(client, local);
  if (!o) return false;
  while (o->TestFlag(VO_MENU_TO_PARENT) && o->GetParent()) o = o->GetParent();
  local = client;
  MapPointTo(o, local);
  ContextMenuBuilder* builder = get_context_menu_builder();
  builder->clear();
  SetContextMenuObject(o);
  SetPointerPoint(client);
  o->AddContextMenuItems(builder, local.x, local.y);
  builder->show(screenX, screenY, window_.get());
  return true;
}

void PanelHost::HandleCommand(int32_t id) {
  ContextMenuBuilder* builder = get_context_menu_builder();
  CVisualOb* menuObject = GetContextMenuObject();
  SetContextMenuObject(nullptr);
  if (menuObject && !OwnsObject(menuObject)) menuObject = nullptr;
  ui::Point p = GetPointerPoint();
  if (menuObject) MapPointTo(menuObject, p);
  bool ours = builder->shownFor(window_.get());
  if (id >= kBuilderFirstId && id <= kBuilderLastId) {
    if (ours) builder->dispatchCommand(id - kBuilderFirstId, p.x, p.y);
    return;
  }
  CVisualOb* target = ours ? builder->getItemTarget(id) : nullptr;
  if (!target) target = menuObject;
  if (target) target->OnContextMenuCommand(id, p.x, p.y);
}

void PanelHost::HandleKey(bool down, int32_t vk, int32_t repeat, uint32_t flags) {
  CVisualOb* focus = GetFocusObject();
  CVisualOb* target = focus && focus != this && OwnsObject(focus) ? focus : this;
  if (down)
    target->OnPanelKeyDown(vk, repeat, flags);
  else
    target->OnPanelKeyUp(vk, repeat, flags);
}

void PanelHost::HandleChar(int32_t ch, int32_t repeat, uint32_t flags) {
  CVisualOb* focus = GetFocusObject();
  CVisualOb* target = focus && focus != this && OwnsObject(focus) ? focus : this;
  target->OnPanelChar(ch, repeat, flags);
}
