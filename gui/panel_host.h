#pragma once
// PanelHost: the root of a panel shown in a window of the window layer: a window object that
// keeps a list of panel objects and turns the window's messages into panel input, the way the
// editor view does: paint (background, then the children back to front), a left press to the
// object under the point, moves and releases to the mouse captor or the object under the point,
// keys to the focus object (or the root), characters to the focus object, a right click into a
// context menu collected from the object under the point and its ancestors, and the chosen
// command back to its contributor. Every message is one panel call (PanelScope).
//
// Threads: made, used and destroyed by the thread that holds the owning instance's GUI-side
// lock (tests: the thread that owns the display).

#include <memory>
#include <vector>

#include "gui/wnd_ob.h"
#include "platform/ui/window.h"

class PanelHost : public CWndOb {
 public:
  // A root view in a new window: a top-level window at a screen rectangle, or a child of
  // `parentWindow` at a rectangle of its client area.
  PanelHost(ui::Display& display, ui::Window* parentWindow, const ui::Rect& rect);
  // Deletes the owned children, detaches the others, destroys the window.
  ~PanelHost() override;

  ui::Window* GetWnd() override;
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
  int32_t GetViewType() override { return viewType_; }
  int32_t GetGridSize() override { return grid_; }
  void Paint(ui::DeviceContext& dc) override;

  void SetViewType(int32_t type) { viewType_ = type; }
  void SetGridSize(int32_t grid) { grid_ = grid; }
  void SetBackground(ui::Colour c) { background_ = c; }

  // The window-level handlers (client coordinates of the window).
  void HandleLButtonDown(uint32_t flags, int32_t x, int32_t y);
  void HandleLButtonUp(uint32_t flags, int32_t x, int32_t y);
  void HandleMouseMove(uint32_t flags, int32_t x, int32_t y);
  // Screen coordinates; false when no menu was shown.
  bool HandleContextMenu(int32_t screenX, int32_t screenY);
  void HandleCommand(int32_t id);
  void HandleKey(bool down, int32_t vk, int32_t repeat, uint32_t flags);
  void HandleChar(int32_t ch, int32_t repeat, uint32_t flags);

 private:
  class HostWindow;
  bool OwnsObject(CVisualOb* o);
  CVisualOb* Target(ui::Point p, ui::Point& local);

  std::unique_ptr<HostWindow> window_;
  std::vector<CVisualOb*> children_;
  int32_t viewType_ = 128;
  int32_t grid_ = 1;
  ui::Colour background_;
};
