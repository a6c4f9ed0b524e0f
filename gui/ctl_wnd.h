#pragma once
// Ctl_Wnd: the frame that shows one module in a structure view: a border filled with the
// button face colour round the module's title, kept at the module's placement in the frame's
// own view kind. Moving or sizing the frame stores the placement in the module; the module
// telling of a new placement in that kind (DN_PLACEMENT) moves the frame, while a placement in any
// other kind leaves it where it is. A double click asks the module to open its contents (a
// container opens its structure view). GUI thread, under the panel lock.

#include "gui/border.h"

class CUG;

class Ctl_Wnd : public CBorder {
 public:
  // Made by the module's panel builder at the module's structure placement; subscribes to the
  // module (the caller does not).
  Ctl_Wnd(CUG* module, const ui::Rect& rect);
  ~Ctl_Wnd() override;

  // The placement goes into the module first, then the frame takes it.
  void SetRect(const ui::Rect& r) override;
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  void OnDraw(ui::DeviceContext& dc) override;
  void DoLButtonDblClk(uint32_t flags, int32_t x, int32_t y) override;
  CString GetHint() override { return {}; }
  // The ancestors' entries, then the module's own.
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;

  CUG* GetModule() const { return module_; }

 private:
  // The view kind of the view the frame is in (the structure view's when not yet placed).
  int32_t frameViewKind();

  CUG* module_;
  bool settingRect_ = false;
};
