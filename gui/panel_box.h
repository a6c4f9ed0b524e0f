#pragma once
// CPanelBoxWnd: the panel module "Panel Group2", a titled frame round other controls. The frame
// is built from pieces of the skin image "lines" (four corners, a horizontal and a vertical line
// strip whose middles are tiled, line ends of "line_end_length" pixels); its title, pin 0
// "Text", is written in the skin font "panel_group" in a gap of the top line. Only the frame
// band takes presses: a press inside the frame reaches what lies beneath. It sits behind the
// other controls (layer 1) and is at most 100 by 60 when a layout sizes it.
//
// Geometry of "lines" (frame size fw × fh, image width W, line thickness D = W - fw, line end L):
// the corner block at (0, 0) with corners of fw / 2 × fh / 2 at (0, 0), (fw / 2 + 1, 0),
// (0, fh / 2 + 1), (fw / 2 + 1, fh / 2 + 1); the horizontal strip at (0, fh), fw × D; the
// vertical strip at (fw, 0), D × fh.
//
// GUI thread, under the panel lock.

#include "core/gui_pin.h"
#include "core/gui_pin_table.h"
#include "gui/anim_bitmap.h"
#include "gui/paint_object.h"

class CPanelBoxWnd : public CPaintObject, public HasGuiPins {
 public:
  enum Pin : int32_t { kText = 0, kPinCount };
  static constexpr GuiPinTable<kPinCount> guiPinTable();

  CPanelBoxWnd();
  ~CPanelBoxWnd() override;

  GuiPinIn<CString>& TextPin() { return text_; }
  const AnimBitmapRef& GetImage() const { return image_; }

  // ---- CVisualOb ----
  // DN_TITLE (the title changed) repaints.
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  // Takes the skin's "lines" image; without it the box stays closed.
  void Open() override;
  int32_t GetLayer() override { return 1; }
  // Only the frame band: a point inside the inner area is not a hit.
  bool HitTest(ui::Point p) override;
  ui::Size RecalcExtent(int32_t width, int32_t height) override;

  // ---- CPaintObject ----
  void OnDraw(ui::DeviceContext& dc) override;

 private:
  void OnTextPin() { InvalidateInParent(); }
  // The average character height of the skin font "panel_group".
  int32_t CharHeight();

  AnimBitmapRef image_;
  GuiPinIn<CString> text_;
};
