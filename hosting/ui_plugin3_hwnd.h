#pragma once
// ui_plugin3_hwnd: the panel object of a version-3 module whose GUI lives in an X11 window of
// its own. The object is a window panel object (CControlClient) whose window part becomes a real
// X11 child window of the panel's window (NativeWindowId); the GUI makes its window inside that
// one, on a connection of its own, and is told its place in it (arrange: the object's whole
// area). Headless, there is no X11 window: the GUI is initialised, takes pins and messages and
// draws nothing. Pins, messages, menus and text styles as ui_plugin3_base.
//
// GUI thread only.

#include "gui/wnd_ob.h"
#include "hosting/ui_plugin3_base.h"

class ui_plugin3_hwnd : public CControlClient,
                        public gmpi::ITwGraphicsHostWinGdi,
                        public ui_plugin3_base {
 public:
  explicit ui_plugin3_hwnd(Module_Info3* description);
  // Releases the GUI's interfaces; the window part goes with the object.
  ~ui_plugin3_hwnd() override;

  CVisualOb* asVisual() override { return this; }
  gmpi::IMpGuiWindow* window() const { return window_; }
  // The GUI's own window (0 while it has none).
  gmpi::MpWindow childWindow() const { return child_; }

  // ---- The panel object ----
  // Initialises the GUI; with an X11 window, the GUI opens its window inside it.
  void Open() override;
  void Close() override;
  void SetRect(const ui::Rect& r) override;
  ui::Size RecalcExtent(int32_t maxWidth, int32_t maxHeight) override;
  bool WantsMouse() override { return true; }
  void OnPanelLButtonDown(uint32_t flags, int32_t x, int32_t y) override;
  void OnNotify(Notifier* source, int32_t code, intptr_t data) override;
  void AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) override;
  void OnContextMenuCommand(int32_t id, int32_t x, int32_t y) override;
  // The GUI's window follows the object.
  void placeWindow();

  // ---- gmpi::IMpUnknown (both host interfaces) ----
  int32_t queryInterface(const gmpi::MpGuid& iid, void** object) override {
    return ui_plugin3_base::queryInterface(iid, object);
  }
  int32_t addRef() override { return gmpi::MP_OK; }
  int32_t release() override { return gmpi::MP_OK; }

  // ---- gmpi::ITwGraphicsHostWinGdi ----
  int32_t getFontInfo(const char16_t* style, gmpi::MpFontInfo* info,
                      cairo_scaled_font_t** font) override {
    return fontInfo(style, info, font);
  }

 protected:
  void* graphicsHost(const gmpi::MpGuid& iid) override;
  void queryGraphics(gmpi::IMpUnknown* object) override;

 private:
  gmpi::IMpGuiWindow* window_ = nullptr;
  gmpi::MpWindow child_ = 0;
  bool windowOpen_ = false;
};
