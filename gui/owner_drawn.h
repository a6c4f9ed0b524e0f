#pragma once
// The panel objects of owner-drawn document objects (core/owner_drawn.h): CMyOwnerDrawn has a
// child window of its own, CMyOwnerDrawn2 draws into its parent's. Each hands its painting, mouse
// and key input and its opening and closing to its owner, passing itself and its own
// coordinates, then does what any panel object does (a press tells the parent or makes a double
// click, a release ends the capture, a key goes on to the key sink unless that is this object).
// Each takes at most the owner's default size and at least 1 by 1, and repaints when its owner
// notifies DN_REDRAW. A right click on it collects the owner's context-menu entries (at the point
// in the object's coordinates), then its ancestors'; the owner's commands come back to the
// document object the object shows. An owner that goes away (DN_DESTROYING) is never called again.
//
// GUI thread, under the panel lock.

#include <memory>

#include "gui/paint_object.h"
#include "gui/wnd_ob.h"

class hasOwnerDrawn;

// Flags of both kinds at construction (besides the parent's sizable pair). Not
// VO_MENU_TO_PARENT: the context menu is built from the object itself, so that its owner adds
// its entries before the ancestors add theirs.
inline constexpr uint32_t kOwnerDrawnFlags = VO_FILL_Y | VO_FILL_X;

class CMyOwnerDrawn : public CWndOb {
 public:
  // Control id of the window.
  static constexpr int32_t kControlId = 11;

  CMyOwnerDrawn(hasOwnerDrawn* owner, bool parentSizable);
  ~CMyOwnerDrawn() override;

  hasOwnerDrawn* GetOwner() const { return owner_; }

  ui::Window* GetWnd() override;
  void DestroyWnd() override;
  // Makes the window (a child of the nearest window above) at the object's place, then tells
  // the owner.
  void Open() override;
  // Tells the owner, then closes (the window goes).
  void Close() override;
  bool WantsMouse() override { return true; }
  ui::Size RecalcExtent(int32_t width, int32_t height) override;
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  void OnPanelKeyDown(int32_t key, int32_t repeat, uint32_t flags) override;
  void OnPanelKeyUp(int32_t key, int32_t repeat, uint32_t flags) override;
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;

 private:
  class OwnerWindow;
  friend class OwnerWindow;

  hasOwnerDrawn* owner_;
  std::unique_ptr<OwnerWindow> window_;
};

class CMyOwnerDrawn2 : public CPaintObject {
 public:
  CMyOwnerDrawn2(hasOwnerDrawn* owner, bool parentSizable);

  hasOwnerDrawn* GetOwner() const { return owner_; }

  void Open() override;
  void Close() override;
  bool WantsMouse() override { return true; }
  ui::Size RecalcExtent(int32_t width, int32_t height) override;
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;

  void OnDraw(ui::DeviceContext& dc) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void DoLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
  void DoMouseMove(uint32_t flags, int32_t x, int32_t y) override;
  void DoKeyDown(int32_t key, int32_t repeat, uint32_t flags) override;
  void DoKeyUp(int32_t key, int32_t repeat, uint32_t flags) override;

 private:
  hasOwnerDrawn* owner_;
};
