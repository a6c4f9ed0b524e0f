#pragma once
// CWndOb: a panel object that owns a window of the window layer. It ends the climb of
// coordinates and repaint requests: panel points become window and screen points, repaint
// requests become window invalidations, and capture, focus, stacking and placement go through
// the window. The window part is reached through GetWnd (null while the window does not exist).
//
// A window object paints its windowless children through one small back buffer shared by every
// window object of the process (HandlePaint): the area to repaint is covered in 128 by 128
// tiles, each drawn off-screen and then copied, so nothing flickers and no window keeps a
// buffer of its own. The buffer lives while any window object lives.
//
// The window-level handlers turn the window's messages into panel input: mouse messages go to
// the mouse captor or the object under the point, keys to the focus object, a context menu is
// collected from the object under the point and its ancestors, and the chosen command goes back
// to its contributor. Tool tips come from the hints of objects marked VO_TOOLTIP.
//
// Same thread rule as CVisualOb; the back buffer and the tool tips are used under the panel lock.

#include <memory>

#include "gui/visual_ob.h"
#include "platform/ui/pixels.h"
#include "platform/ui/window.h"

namespace ui {
class ToolTip;
}

class CWndOb : public CVisualOb {
 public:
  static constexpr int32_t kTileSize = 128;
  // The widest a tool tip grows before its text wraps.
  static constexpr int32_t kToolTipWidth = 128;

  // What a tool hit test tells about the tool under a point.
  struct ToolInfo {
    uint32_t flags = 0;
    intptr_t id = 0;
    ui::Window* window = nullptr;
    ui::Rect rect;  // in the tool window's client coordinates
  };

  // Acquires the shared back buffer (the first window object makes it).
  CWndOb();
  // Releases the shared back buffer (the last window object deletes it).
  ~CWndOb() override;

  virtual ui::Window* GetWnd() = 0;
  // Destroys the window part; window objects that own their window override it.
  virtual void DestroyWnd() {}
  // A scrolling frame performs its pending auto-scroll step and answers how far it moved.
  virtual ui::Point TakeScrollDelta() { return {}; }
  // The window takes the keyboard focus unless it has it already.
  void FocusWindow();

  // ---- CVisualOb ----
  ui::Point GetScrollOffset() override { return {}; }
  ui::Window* GetParentWnd() override { return GetWnd(); }
  // Adds the window's screen position less the scroll offset; the climb ends here. Without a
  // window the point is answered unchanged.
  ui::Point PanelToScreen(int32_t x, int32_t y) override;
  void CaptureMouse() override;
  void OnFocusLost() override;
  void InvalidateAll(bool erase) override;
  // A window paints itself through its paint message.
  void Paint(ui::DeviceContext&) override {}
  void OnBroughtToFront() override;
  void OnSentToBack() override;
  void TakeFocus() override;
  // Moves the window by the offset within its parent window.
  void OnMoved(ui::Point offset) override;
  void Close() override;
  // Stores the rectangle, then places the window there in the client coordinates of the
  // nearest window object above (less its scroll offset); VO_REPAINT_ON_RESIZE repaints it
  // even when it only moved.
  void SetRect(const ui::Rect& r) override;
  // The window's client rectangle; without a window the stored rectangle moved to (0, 0).
  ui::Rect GetLocalRect() override;
  void InvalidateArea(const ui::Rect& r) override;

  // ---- Window-level handlers (window client coordinates) ----
  void HandleMouseMove(uint32_t flags, int32_t x, int32_t y);
  void HandleLButtonUp(uint32_t flags, int32_t x, int32_t y);
  void HandleLButtonDown(uint32_t flags, int32_t x, int32_t y);
  // Collects and shows the context menu of the object under the client point; false when there
  // is no object there (nothing shown).
  bool HandleContextMenu(int32_t screenX, int32_t screenY, int32_t clientX, int32_t clientY);
  // A command chosen from a context menu this window showed.
  void HandleCommand(int32_t id);
  // The dc's clip box is the area to repaint (logical coordinates are this object's).
  void HandlePaint(ui::DeviceContext& dc);
  // The object under the point when it carries VO_TOOLTIP and the point lies in it (the info
  // filled in), else null.
  CVisualOb* ToolHitTest(ui::Point client, ToolInfo* info);
  // Every message the window receives goes here first, so the tool tip sees mouse traffic.
  void RelayToolTipMessage(const ui::Message& m);
  void RelayKeyDown(int32_t key, int32_t repeat, uint32_t flags);
  void RelayKeyUp(int32_t key, int32_t repeat, uint32_t flags);
  // The window lost the keyboard focus: the mouse captor hears a release at (0, 0).
  void HandleKillFocus();
  // Makes the window's tool tip (once the window exists).
  void EnableToolTips();
  ui::ToolTip* GetToolTip() { return toolTip_.get(); }
  // The tool tip's text request: empty outside the client area or for an object without
  // VO_TOOLTIP; the first request of a tip sets its maximum width.
  CString ToolTipText(ui::ToolTip& tip, ui::Point client);

  // The shared back buffer (null while no window object lives) and its users.
  static ui::PixelBuffer* BackBuffer();
  static int32_t BackBufferUsers();

 protected:
  // Paints one tile into the back buffer; the dc's viewport origin and clip are set. The
  // default paints the children, which must paint their own background.
  virtual void PaintTile(ui::DeviceContext& dc) { paint_children(this, dc); }
  // Whether the object lies in this window object's subtree.
  bool OwnsObject(CVisualOb* o);
  void DropToolTip();

 private:
  CVisualOb* PointTarget(ui::Point client, ui::Point& local, bool preferCaptor);

  std::unique_ptr<ui::ToolTip> toolTip_;
};

// CControlClient: a window object that hosts a foreign child window (a hosted plug-in's
// editor). Each kind creates its window in Open; the headless back end has none.
class CControlClient : public CWndOb {
 public:
  CControlClient() = default;
  ~CControlClient() override { DestroyWnd(); }

  ui::Window* GetWnd() override { return window_.get(); }
  void DestroyWnd() override { window_.reset(); }
  void Open() override = 0;
  // A call the host makes on the foreign window; nothing here.
  virtual void OnHostCall(int32_t, intptr_t, intptr_t) {}
  // The native id of the window part, made a real window of the platform (an X11 child window
  // of the panel's window) that follows it: what the foreign program's editor is given to draw
  // into. 0 without a window part or on a back end without native windows (headless).
  uint64_t NativeWindowId();

 protected:
  void SetWindow(std::unique_ptr<ui::Window> window) { window_ = std::move(window); }

 private:
  std::unique_ptr<ui::Window> window_;
};
