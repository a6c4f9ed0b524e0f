#pragma once
// ui_plugin3: the panel object of a version-3 module whose GUI draws itself into the panel. It
// hands the GUI the panel's drawing context (cairo) clipped to its rectangle, its mouse input,
// its size and place, capture, repaint requests, screen points and the skin's text styles
// (ITwGraphicsHostComposited), and carries the module's GUI pins and messages
// (ui_plugin3_base). A GUI without a drawing interface still opens, takes pin values and
// messages, draws nothing and measures 0 by 0.
//
// GUI thread only.

#include <optional>

#include "gui/paint_object.h"
#include "hosting/ui_plugin3_base.h"

class ui_plugin3 : public CPaintObject,
                   public gmpi::ITwGraphicsHostComposited,
                   public ui_plugin3_base {
 public:
  explicit ui_plugin3(Module_Info3* description);
  // Releases the GUI's interfaces.
  ~ui_plugin3() override;

  CVisualOb* asVisual() override { return this; }
  gmpi::IMpGuiDrawing* drawing() const { return drawing_; }

  // ---- The panel object ----
  // Initialises the GUI, then opens its drawing.
  void Open() override;
  void Close() override;
  // The GUI hears where it is: its rectangle in panel coordinates (those of the nearest window
  // object's content), here and when it opens; drawing and mouse input use its own coordinates.
  void SetRect(const ui::Rect& r) override;
  // The object's rectangle in panel coordinates.
  ui::Rect panelRect();
  // The GUI's measure (0 by 0 without a drawing interface).
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  // The GUI paints into the context, clipped to the object.
  void OnDraw(ui::DeviceContext& dc) override;
  void DoLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void DoLButtonUp(uint32_t flags, int32_t x, int32_t y) override;
  void DoMouseMove(uint32_t flags, int32_t x, int32_t y) override;
  bool WantsMouse() override { return true; }
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;

  // ---- gmpi::IMpUnknown (both host interfaces) ----
  int32_t queryInterface(const gmpi::MpGuid& iid, void** object) override {
    return ui_plugin3_base::queryInterface(iid, object);
  }
  int32_t addRef() override { return gmpi::MP_OK; }
  int32_t release() override { return gmpi::MP_OK; }

  // ---- gmpi::ITwGraphicsHostComposited ----
  int32_t setCapture() override;
  int32_t getCapture(int32_t* captured) override;
  int32_t releaseCapture() override;
  int32_t invalidateRect(const gmpi::MpRect* rect) override;
  int32_t mapPointToScreen(gmpi::MpPoint* point) override;
  int32_t getFontInfo(const char16_t* style, gmpi::MpFontInfo* info,
                      cairo_scaled_font_t** font) override {
    return fontInfo(style, info, font);
  }

 protected:
  void* graphicsHost(const gmpi::MpGuid& iid) override;
  void queryGraphics(gmpi::IMpUnknown* object) override;

 private:
  // Tells the GUI its panel rectangle when that changed.
  void arrange();

  gmpi::IMpGuiDrawing* drawing_ = nullptr;
  std::optional<ui::Rect> arranged_;  // what the GUI was last told (none while closed)
};
