#pragma once
// CPaintObject: the windowless panel object. It draws into the device context of the nearest
// window in its parent's coordinate space and asks its parent to repaint its area when it
// opens, closes, moves, changes size or changes its selected state. Panel input arrives through
// eight hooks that controls override. Same thread rule as CVisualOb.

#include "gui/visual_ob.h"

class CPaintObject : public CVisualOb {
 public:
  explicit CPaintObject(CDocOb* doc = nullptr) : CVisualOb(doc) {}

  // ---- Its own hooks (after the 58 of CVisualOb) ----
  virtual void DoKeyDown(int32_t key, int32_t repeat, uint32_t flags);   // 58
  virtual void DoKeyUp(int32_t key, int32_t repeat, uint32_t flags);     // 59
  virtual void DoChar(int32_t ch, int32_t repeat, uint32_t flags);       // 60
  virtual void OnDraw(ui::DeviceContext& dc) {}                          // 61
  virtual void DoLButtonDown(uint32_t flags, int32_t x, int32_t y);      // 62
  virtual void DoLButtonUp(uint32_t flags, int32_t x, int32_t y);        // 63
  virtual void DoMouseMove(uint32_t flags, int32_t x, int32_t y);        // 64
  virtual void DoLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {}  // 65

  // ---- CVisualOb overrides ----
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  void OnFocusLost() override;
  void InvalidateAll(bool erase) override { InvalidateInParent(); }
  void Paint(ui::DeviceContext& dc) override;
  void BringToFront() override;
  void SendToBack() override;
  void TakeFocus() override;
  void SetSelected(bool selected) override;
  void Close() override;
  void Open() override;
  void SetRect(const ui::Rect& r) override;
  ui::Rect GetLocalRect() override { return GetRect().moveTo(0, 0); }
  void InvalidateArea(const ui::Rect& r) override;
  void OnPanelKeyDown(int32_t key, int32_t repeat, uint32_t flags) override {
    DoKeyDown(key, repeat, flags);
  }
  void OnPanelKeyUp(int32_t key, int32_t repeat, uint32_t flags) override {
    DoKeyUp(key, repeat, flags);
  }
  void OnPanelChar(int32_t ch, int32_t repeat, uint32_t flags) override {
    DoChar(ch, repeat, flags);
  }
  void OnPanelLButtonDown(uint32_t flags, int32_t x, int32_t y) override {
    DoLButtonDown(flags, x, y);
  }
  void OnPanelLButtonUp(uint32_t flags, int32_t x, int32_t y) override { DoLButtonUp(flags, x, y); }
  void OnPanelMouseMove(uint32_t flags, int32_t x, int32_t y) override { DoMouseMove(flags, x, y); }
  void OnPanelLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override {
    DoLButtonDblClk(flags, x, y);
  }

  // ---- Non-virtual ----
  // The parent repaints the painted rectangle; nothing without a parent.
  void InvalidateInParent(int32_t unused = 0);
  void NotifyClicked();
  void HandleLButtonDown(uint32_t flags, int32_t x, int32_t y) {
    PressWithDoubleClick(flags, x, y);
  }
  void HandleLButtonUp(uint32_t flags, int32_t x, int32_t y);
  void PaintChildren(ui::DeviceContext& dc) { paint_children(this, dc); }
  // Stores the size as the extent, held between the minimum and the maximum.
  ui::Size SetExtentClamped(int32_t width, int32_t height, int32_t maxWidth, int32_t maxHeight,
                            int32_t minWidth, int32_t minHeight);
  // The rectangle as last placed or opened: repaint requests for the object's own area use it.
  ui::Rect GetPaintedRect() const { return painted_; }

 private:
  ui::Rect painted_;
};
