#pragma once
// twm_gui_placeholder: what the panel shows for a version-3 module whose description names a
// graphics model but neither a GUI part nor a library: a 20 by 20 green box reading "TWM",
// whole, and "TWM Missing" as its hint. GUI thread only.

#include "gui/paint_object.h"

class twm_gui_placeholder : public CPaintObject {
 public:
  twm_gui_placeholder();
  // Always 20 by 20.
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  void OnDraw(ui::DeviceContext& dc) override;
  CString GetHint() override { return u"TWM Missing"; }
};
