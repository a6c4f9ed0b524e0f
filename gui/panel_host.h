#pragma once
// PanelHost: the root of a panel shown in a window of the window layer: a window object that
// keeps a list of panel objects and turns the window's messages into panel input through the
// window-object handlers, the way the editor view does: paint through the shared back buffer
// (background, then the children back to front), a left press to the object under the point,
// moves and releases to the mouse captor or the object under the point, keys to the focus object
// (or the root), characters to the focus object, a right click into a context menu collected
// from the object under the point and its ancestors, the chosen command back to its
// contributor, and tool tips. It is the top-level view of a panel (VO_ROOT) and keeps the handle
// map of the panel modules built into it. Every message is one panel call (PanelScope).
//
// Threads: made, used and destroyed by the thread that holds the owning instance's GUI-side
// lock (tests: the thread that owns the display).

#include <memory>
#include <vector>

#include "core/panel_handle_map.h"
#include "gui/wnd_ob.h"
#include "platform/ui/window.h"

class CContainer;
class CMyView;

class PanelHost : public CWndOb {
 public:
  // A root view in a new window: a top-level window at a screen rectangle, or a child of
  // `parentWindow` at a rectangle of its client area.
  PanelHost(ui::Display& display, ui::Window* parentWindow, const ui::Rect& rect);
  // Deletes the owned children, detaches the others, destroys the window.
  ~PanelHost() override;

  ui::Window* GetWnd() override;
  PanelHandleMap* GetHandleMap() override { return &handles_; }
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_list(children_); }
  int32_t GetViewType() override { return viewType_; }
  int32_t GetGridSize() override { return grid_; }

  // Builds a container's contents into this root exactly as the editor shows a patch (its
  // panel view under a patch automation decorator, every module's panel representation, the
  // GUI pins wired and entered in the handle map), sizes it to the window and opens it.
  // Answers the container's panel view.
  CMyView* ShowContents(CContainer* container);
  // Sizes what ShowContents added to the window's client area (after the window was resized).
  void FitContents();

  void SetViewType(int32_t type) { viewType_ = type; }
  void SetGridSize(int32_t grid) { grid_ = grid; }
  void SetBackground(ui::Colour c) { background_ = c; }

  // A context menu at a screen point: nothing while a control holds the mouse; false when
  // there is no object under the point.
  bool HandleContextMenuAt(int32_t screenX, int32_t screenY);
  void HandleChar(int32_t ch, int32_t repeat, uint32_t flags);

 protected:
  // The background colour, then the children.
  void PaintTile(ui::DeviceContext& dc) override;

 private:
  class HostWindow;

  std::unique_ptr<HostWindow> window_;
  PanelHandleMap handles_;
  std::vector<CVisualOb*> contents_;  // what ShowContents added (it follows the window's size)
  std::vector<CVisualOb*> children_;
  int32_t viewType_ = 128;
  int32_t grid_ = 1;
  ui::Colour background_;
};
