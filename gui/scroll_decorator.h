#pragma once
// ScrollDecorator: a window object that frames one panel object (a container's panel view, or a
// control) in a child window with scroll bars. It scrolls its child by the bars, the mouse wheel
// and, while a control drags near its edges, a 30 ms auto-scroll timer; it passes the window's
// input to the panel objects and shows their tool tips. The scroll position is the frame's
// scroll offset, so panel coordinates inside stay content coordinates.
//
// Same thread rule as CVisualOb.

#include <memory>

#include "gui/wnd_ob.h"
#include "platform/ui/scroll_bar.h"

class ScrollDecorator : public CWndOb {
 public:
  // How the scrollable content size is taken (see UpdateScrollBars).
  enum ContentMode : int32_t {
    kChildExtent = -1,    // below 0: the child's extent
    kChildrenUnion0 = 0,  // the container's contents view
    kClient = 1,          // the frame's own size: nothing to scroll
    kChildrenUnion = 2,   // at construction
    kCappedPanel = 3,     // a hosted plug-in's panel: capped at the default panel size
  };
  static constexpr int32_t kBar = ui::kScrollBarSize;
  static constexpr int32_t kLine = 10;
  static constexpr int32_t kEdge = 10;
  static constexpr uint32_t kAutoScrollMs = 30;
  static constexpr int32_t kAutoScrollTimer = 1;
  // The default panel size mode 3 caps the content at.
  static constexpr int32_t kDefaultPanelSize = 1000;

  // The state of one bar (kept whether or not the window exists).
  struct Bar {
    bool enabled = false;
    int32_t max = 0;
    int32_t page = 0;
    // The range maximum less the page plus one.
    int32_t limit() const { return max - page + 1; }
  };

  ScrollDecorator();
  ~ScrollDecorator() override;

  ui::Window* GetWnd() override;
  void DestroyWnd() override;
  it_visual_ob* CreateChildIterator() override { return new it_visual_ob_single(child_); }
  ui::Point GetScrollOffset() override { return scroll_; }
  // Creates the window in the nearest window object's window, opens the child, sets up the
  // bars and the tool tips.
  void Open() override;
  // The child at (0, 0) with its extent as size; the frame's rectangle; the bars.
  void SetRect(const ui::Rect& r) override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  ui::Point TakeScrollDelta() override;

  void SetContentMode(int32_t mode) { mode_ = mode; }
  int32_t GetContentMode() const { return mode_; }
  void UpdateScrollBars();
  void SetScrollPosition(int32_t x, int32_t y);
  // bar: 0 horizontal, 1 vertical; an SB_* code; the thumb position for SB_THUMBTRACK.
  void ScrollBy(int32_t bar, int32_t code, int32_t thumb);
  // One wheel turn of `delta` (120 a notch, positive away from the user).
  void Wheel(int32_t delta);
  void StartAutoScroll();
  void StopAutoScroll();

  const Bar& HorizontalBar() const { return bars_[0]; }
  const Bar& VerticalBar() const { return bars_[1]; }
  // The visible area in the frame's coordinates (without the bars).
  ui::Rect ClientArea() const { return client_; }
  bool AutoScrollRunning() const { return timerId_ != 0; }
  CVisualOb* GetChild() const { return child_; }

 protected:
  // The window's ground (the system's face colour) under the child: a child that leaves parts
  // unpainted shows the ground there, not what the shared back buffer held before.
  void PaintTile(ui::DeviceContext& dc) override;

 private:
  class FrameWindow;
  void OnTimer();
  void PlaceBars();

  std::unique_ptr<FrameWindow> window_;
  std::unique_ptr<ui::ScrollBar> barWindows_[2];
  CVisualOb* child_ = nullptr;
  int32_t mode_ = kChildrenUnion;
  ui::Rect client_;
  int32_t timerId_ = 0;
  bool autoScrollMark_ = false;
  ui::Point lastPointer_;
  ui::Point scroll_;
  Bar bars_[2];
  int32_t direction_[2] = {-1, -1};  // horizontal, vertical: 0 towards the start, 1 the end
};
