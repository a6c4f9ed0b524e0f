#pragma once
// Ctl_WaveShape2: the document object of "WaveShaper2", whose transfer curve is a formula in x
// kept in the "shape" pin's text. The panel shows the formula's curve over a grid whose +-5
// ticks sit at 95% of the size, and under it a text field bound to "shape" for typing the
// formula. It offers no point dragging: a drag would write a point list over the formula.
// GUI thread.

#include "gui_modules/ctl_wave_shape.h"

class Ctl_WaveShape2 : public Ctl_WaveShape {
  TW_DECLARE_SERIAL(Ctl_WaveShape2)

 public:
  // For the archive: no module type.
  Ctl_WaveShape2() = default;
  explicit Ctl_WaveShape2(IModuleType* type) : Ctl_WaveShape(type) {}

  // "5 * sin(x/PI)".
  CString DefaultShape() const override;
  bool GetShowTitleOnPanel() override { return true; }
  // A stacking group in the module's frame: the curve, then the formula's text field.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;

  // ---- hasOwnerDrawn: no dragging; the formula's curve ----
  void onLButtonDown(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onMouseMove(CVisualOb*, uint32_t, int32_t, int32_t) override {}
  void onLButtonUp(CVisualOb*, uint32_t, int32_t, int32_t) override {}
  void paint(CVisualOb* object, ui::DeviceContext& dc) override;
};

CDocOb* create_Ctl_WaveShape2(Module_Info* type);
