/*
 * Opens the GUI's window inside the panel object's native window and keeps the two in step. Open
 * builds from the outside in: native window, GUI initialisation, arrangement, then the GUI's own
 * window; windowOpen_ records that the last step worked. SetRect, Close and the destructor rely on
 * that flag to decide whether there is a window to move or close. Notifications and menu commands
 * are offered to the shared base first and go on to CControlClient when it declines.
 */
#include "hosting/ui_plugin3_hwnd.h"

#include <algorithm>

#include "platform/ui/window.h"

namespace {

constexpr uint32_t kGuiObjectFlags = VO_SIZABLE_X | VO_SIZABLE_Y | VO_FILL_X | VO_FILL_Y;
constexpr int32_t kMaxGuiExtent = 1 << 16;

}  // namespace

ui_plugin3_hwnd::ui_plugin3_hwnd(Module_Info3* description) : ui_plugin3_base(description) {
  SetFlag(kGuiObjectFlags, true);
}

ui_plugin3_hwnd::~ui_plugin3_hwnd() {
  // Covers an object destroyed while still open. The order is close, release, then destroy the
  // surrounding window, so the GUI's window does not lose its parent first.
  if (windowOpen_) {
    gmpi::IMpGuiWindow* w = window_;
    sdk3_call([w] { return w->close(); });
  }
  sdk3_release(window_);
  DestroyWnd();
}

void* ui_plugin3_hwnd::graphicsHost(const gmpi::MpGuid& iid) {
  if (iid == gmpi::MP_IID_GRAPHICS_HOST_WINDOW || iid == gmpi::MP_IID_GRAPHICS_HOST_WINDOW_BASE)
    return static_cast<gmpi::ITwGraphicsHostWinGdi*>(this);
  return nullptr;
}

// A refusal leaves window_ null: Open then stops after initialising the GUI, and RecalcExtent
// gives an empty extent.
void ui_plugin3_hwnd::queryGraphics(gmpi::IMpUnknown* object) {
  void* window = nullptr;
  if (sdk3_call([&] { return object->queryInterface(gmpi::MP_IID_GUI_WINDOW, &window); }) ==
      gmpi::MP_OK)
    window_ = static_cast<gmpi::IMpGuiWindow*>(window);
}

void ui_plugin3_hwnd::Open() {
  CWndOb* above = GetWndOb();
  // A native window is made only if the enclosing object has one and this object has none yet, so
  // opening again keeps the first.
  if (above && above->GetWnd() && !GetWnd())
    SetWindow(std::make_unique<ui::Window>(above->GetWnd()->display(), above->GetWnd(),
                                           GetRectInWindow()));
  CVisualOb::Open();
  if (gmpi::IMpGuiModule* gui = guiModule_) sdk3_call([gui] { return gui->initialize(); });
  gmpi::IMpGuiWindow* w = window_;
  const uint64_t parent = NativeWindowId();
  if (!w || parent == 0 || windowOpen_) return;
  // The GUI is told its area before it opens, so it can create its window at the right size.
  placeWindow();
  gmpi::MpWindow child = 0;
  if (sdk3_call([&] { return w->open(static_cast<gmpi::MpWindow>(parent), &child); }) ==
      gmpi::MP_OK) {
    windowOpen_ = true;
    child_ = child;
  }
}

void ui_plugin3_hwnd::Close() {
  if (!TestFlag(VO_OPEN)) return;
  // The GUI's window goes first: closing the object destroys the window it lives in.
  if (windowOpen_) {
    // Cleared before the call, so a SetRect arriving during close does not arrange a closing
    // window.
    windowOpen_ = false;
    child_ = 0;
    gmpi::IMpGuiWindow* w = window_;
    sdk3_call([w] { return w->close(); });
  }
  CControlClient::Close();
}

void ui_plugin3_hwnd::SetRect(const ui::Rect& r) {
  // The base takes the rectangle first, because placeWindow reads it back through GetRect.
  CControlClient::SetRect(r);
  if (windowOpen_) placeWindow();
}

void ui_plugin3_hwnd::placeWindow() {
  gmpi::IMpGuiWindow* w = window_;
  if (!w) return;
  // The GUI's window fills the object's own X11 window.
  const ui::Rect r = GetRect();
  // The offsets are 0 because the area is relative to the object's own window: an object of 200 by
  // 100 at (40, 30) gives {0, 100, 0, 200}.
  const gmpi::MpArrangeRect a{0, r.height(), 0, r.width()};
  sdk3_call([&] { return w->arrange(&a); });
}

ui::Size ui_plugin3_hwnd::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  gmpi::MpSize size{0, 0};
  if (gmpi::IMpGuiWindow* w = window_) {
    if (sdk3_call([&] { return w->measure(maxWidth, maxHeight, &size); }) != gmpi::MP_OK)
      size = {0, 0};
  }
  // The GUI's answer is limited on both sides: -5 becomes 0 and 100000 becomes 65536.
  extent_ = {std::clamp(size.width, 0, kMaxGuiExtent), std::clamp(size.height, 0, kMaxGuiExtent)};
  return extent_;
}

void ui_plugin3_hwnd::OnPanelLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  if (CVisualOb* parent = GetParent()) parent->OnChildClicked(this, true);
}

void ui_plugin3_hwnd::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  if (handleSdkNotification(source, code, data)) return;
  CControlClient::OnNotify(source, code, data);
}

void ui_plugin3_hwnd::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CControlClient::AddContextMenuItems(builder, x, y);
  populateContextMenu(builder);
}

void ui_plugin3_hwnd::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  if (!handleContextMenuCommand(id)) CControlClient::OnContextMenuCommand(id, x, y);
}
