/*
 * Gives a panel tree a window of its own and feeds that window's messages into it. The nested
 * window class opens one panel scope per message, shows the message to the tool tips and then
 * calls the host's handler for it. ShowContents has a container build its view into the host and
 * remembers the children this added; FitContents later resizes just those when the window changes
 * size.
 */
#include "gui/panel_host.h"

#include <algorithm>

#include "core/container.h"
#include "gui/context_menu.h"
#include "gui/panel_lock.h"
#include "gui/panel_view.h"
#include "platform/ui/dc.h"

class PanelHost::HostWindow : public ui::Window {
 public:
  HostWindow(PanelHost& host, ui::Display& d, ui::Window* parent, const ui::Rect& r)
      : ui::Window(d, parent, r), host_(host) {}

  bool onMessage(const ui::Message& m) override {
    using T = ui::MessageType;
    PanelScope scope;
    host_.RelayToolTipMessage(m);
    switch (m.type) {
      case T::Paint: host_.HandlePaint(*m.dc); return true;
      case T::Size: host_.FitContents(); return true;
      case T::LButtonDown:
        // A press gives the panel's window the keyboard focus, as clicking a window does.
        if (!hasFocus()) setFocus();
        host_.HandleLButtonDown(m.keyFlags, m.point.x, m.point.y);
        return true;
      case T::LButtonUp: host_.HandleLButtonUp(m.keyFlags, m.point.x, m.point.y); return true;
      case T::MouseMove: host_.HandleMouseMove(m.keyFlags, m.point.x, m.point.y); return true;
      case T::ContextMenu: return host_.HandleContextMenuAt(m.point.x, m.point.y);
      case T::Command: host_.HandleCommand(m.code); return true;
      case T::KeyDown: host_.RelayKeyDown(m.code, m.repeat, m.keyFlags); return true;
      case T::KeyUp: host_.RelayKeyUp(m.code, m.repeat, m.keyFlags); return true;
      case T::Char: host_.HandleChar(m.code, m.repeat, m.keyFlags); return true;
      case T::KillFocus: host_.HandleKillFocus(); return true;
      case T::CaptureChanged:
        // The mouse captor of this panel lets go when the window loses the capture.
        if (m.other != this) {
          // The captor is shared by every panel in the process, so it is released here only if it
          // belongs to this host's tree.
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
  EnableToolTips();
}

PanelHost::~PanelHost() {
  PanelScope scope;
  Close();
  DeleteOwnedChildren();
  for (CVisualOb* c : Children()) RemoveChild(c);
  ForgetProcessWideState();
  DropToolTip();
  // Destroyed here and not left to the member destructors: those run after the scope has ended,
  // and the window would go last, when the lists and the handle map its host uses are already
  // gone.
  window_.reset();
}

ui::Window* PanelHost::GetWnd() { return window_.get(); }

void PanelHost::PaintTile(ui::DeviceContext& dc) {
  dc.fillSolidRect(dc.clipBox(), background_);
  paint_children(this, dc);
}

bool PanelHost::HandleContextMenuAt(int32_t screenX, int32_t screenY) {
  // No menu while a control holds the mouse.
  if (GetMouseCaptor()) return true;
  ui::Point client = window_->screenToClient({screenX, screenY});
  return HandleContextMenu(screenX, screenY, client.x, client.y);
}

void PanelHost::HandleChar(int32_t ch, int32_t repeat, uint32_t flags) {
  // The focus object may belong to another panel, since it is process-wide; the characters then go
  // to this root.
  CVisualOb* focus = GetFocusObject();
  CVisualOb* target = focus && focus != this && OwnsObject(focus) ? focus : this;
  target->OnPanelChar(ch, repeat, flags);
}

namespace {

CMyView* find_view(CVisualOb* o) {
  if (auto* v = dynamic_cast<CMyView*>(o)) return v;
  for (CVisualOb* c : o->Children())
    if (CMyView* v = find_view(c)) return v;
  return nullptr;
}

}  // namespace

CMyView* PanelHost::ShowContents(CContainer* container) {
  PanelScope scope;
  // A copy taken before the build is the way to tell the new children from those already there.
  // The new ones get their size before they are opened, and the answer is null when none of them
  // contains a CMyView.
  const std::vector<CVisualOb*> before = Children();
  container->BuildContentsView(this);
  const ui::Rect client = window_->clientRect();
  CMyView* view = nullptr;
  for (CVisualOb* c : Children()) {
    if (std::find(before.begin(), before.end(), c) != before.end()) continue;
    c->RecalcExtent(client.width(), client.height());
    c->SetRect(client);
    c->Open();
    contents_.push_back(c);
    if (!view) view = find_view(c);
  }
  return view;
}

void PanelHost::FitContents() {
  PanelScope scope;
  const ui::Rect client = window_->clientRect();
  const std::vector<CVisualOb*> children = Children();
  // Pointers to children that have since left are dropped first, by comparing addresses, because
  // the loop below calls into whatever remains.
  std::erase_if(contents_, [&children](CVisualOb* c) {
    return std::find(children.begin(), children.end(), c) == children.end();
  });
  for (CVisualOb* c : contents_)
    if (c->GetRect() != client) c->SetRect(client);
}
