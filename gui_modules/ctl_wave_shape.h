#pragma once
// Ctl_WaveShape: the document object of "WaveShaper". Its transfer curve is a chain of 11
// points kept as text in the module's "shape" pin (one text per program, which the audio side
// reads as well); the panel draws the grid, the curve and a marker round every point, and the
// user drags the points with the mouse at half the pointer's speed. The end points stay on the
// left and right edges and no point comes within one stored unit of a neighbour in x. Each drag
// step writes the whole point list back into "shape" with one decimal per coordinate, so the
// audio side follows the edit through the pin's patch memory. GUI thread.

#include <array>
#include <cstdint>

#include "core/wave_shape.h"
#include "gui_modules/ctl_self_drawing2.h"

class generic_variable;

class Ctl_WaveShape : public Ctl_SelfDrawing2 {
  TW_DECLARE_SERIAL(Ctl_WaveShape)

 public:
  // For the archive: no module type.
  Ctl_WaveShape();
  explicit Ctl_WaveShape(IModuleType* type);

  // Load only: from document version 95271 the self-drawing form (with the panel rectangle),
  // before it the module form alone.
  void Serialize(CArchive& ar) override;
  // The module's set-up, then the shape update.
  void Setup(bool loaded) override;
  // A change of the "shape" text runs the shape update; other variables go to the module.
  void onVariableChanged(generic_variable* variable) override;
  // The point list a new or emptied "shape" gets: the identity curve.
  virtual CString DefaultShape() const;
  // The panel object in the module's frame, growing with it.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;

  // ---- hasOwnerDrawn ----
  void onLButtonDown(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onMouseMove(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void onLButtonUp(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;
  void paint(CVisualOb* object, ui::DeviceContext& dc) override;

  // The "shape" text (empty without the pin) and a new one for it.
  CString ShapeText();
  void SetShapeText(const CString& text);
  // Reads "shape" (storing the default when it is empty) into the points and redraws.
  void UpdateShape();

  const std::array<WaveShapePoint, kWaveShapePoints>& Points() const { return points_; }
  int32_t DraggedPoint() const { return dragged_; }

 protected:
  // The grid of both editors: axes, diagonal, ticks and labels; `scale` places the +-5 ticks.
  static void paintGrid(CVisualOb* object, ui::DeviceContext& dc, int32_t w, int32_t h,
                        double scale);
  // The panel object's size in pixels.
  static void panelSize(CVisualOb* object, int32_t& w, int32_t& h);

 private:
  generic_variable* shapeVariable();

  std::array<WaveShapePoint, kWaveShapePoints> points_{};
  int32_t dragged_ = -1;
};

CDocOb* create_Ctl_WaveShape(Module_Info* type);
