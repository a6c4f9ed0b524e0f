/*
 * Connects a module's self-drawn GUI to the panel object that hosts it. Panel calls such as
 * opening, sizing, painting and mouse input are forwarded through drawing_, which queryGraphics
 * fills in; while it is null the forwarding is skipped. Calls into the GUI go through sdk3_call.
 * In the other direction the GUI reaches capture, repaint and screen mapping through the interface
 * that graphicsHost hands out.
 */
#include "hosting/ui_plugin3.h"

#include <algorithm>

#include "gui/wnd_ob.h"
#include "platform/ui/cairo_functions.h"
#include "platform/ui/dc.h"

namespace {

// Panel-object flags of a module GUI: it may be sized both ways and fills its cell.
constexpr uint32_t kGuiObjectFlags = VO_SIZABLE_X | VO_SIZABLE_Y | VO_FILL_X | VO_FILL_Y;
// The largest size a GUI may ask for (panel coordinates stay far below it).
constexpr int32_t kMaxGuiExtent = 1 << 16;

// The values go in as top, bottom, left, right, not in the usual left-first order: left 10, top
// 20, right 110, bottom 70 becomes {20, 70, 10, 110}.
gmpi::MpArrangeRect arrangement(const ui::Rect& r) { return {r.top, r.bottom, r.left, r.right}; }

}  // namespace

ui_plugin3::ui_plugin3(Module_Info3* description) : ui_plugin3_base(description) {
  SetFlag(kGuiObjectFlags, true);
}

ui_plugin3::~ui_plugin3() { sdk3_release(drawing_); }

// The cast matters because the result is a void pointer: with several base classes, a plain this
// could point at the wrong one.
void* ui_plugin3::graphicsHost(const gmpi::MpGuid& iid) {
  if (iid == gmpi::MP_IID_GRAPHICS_HOST_COMPOSITED)
    return static_cast<gmpi::ITwGraphicsHostComposited*>(this);
  return nullptr;
}

// On success the GUI hands over a reference, which the destructor releases; on failure drawing_ is
// left as it was.
void ui_plugin3::queryGraphics(gmpi::IMpUnknown* object) {
  void* drawing = nullptr;
  if (sdk3_call([&] { return object->queryInterface(gmpi::MP_IID_GUI_DRAWING, &drawing); }) ==
      gmpi::MP_OK)
    drawing_ = static_cast<gmpi::IMpGuiDrawing*>(drawing);
}

void ui_plugin3::Open() {
  CPaintObject::Open();
  if (gmpi::IMpGuiModule* gui = guiModule_) sdk3_call([gui] { return gui->initialize(); });
  if (gmpi::IMpGuiDrawing* d = drawing_) sdk3_call([d] { return d->open(); });
  // Placed now inside the panel: the GUI hears where (its ancestors may have moved since).
  arrange();
}

void ui_plugin3::Close() {
  // A panel closes its objects, then deletes them (which closes them again): the GUI hears of
  // one close per open.
  const bool wasOpen = TestFlag(VO_OPEN);
  // The open flag has to be read before this call, which ends the open state.
  CPaintObject::Close();
  if (!wasOpen) return;
  // Forgetting the last rectangle makes the next open report the place again, even if it has not
  // changed.
  arranged_.reset();
  if (gmpi::IMpGuiDrawing* d = drawing_) sdk3_call([d] { return d->close(); });
}

void ui_plugin3::SetRect(const ui::Rect& r) {
  CPaintObject::SetRect(r);
  arrange();
}

ui::Rect ui_plugin3::panelRect() {
  const ui::Rect r = GetRect();
  CVisualOb* parent = GetParent();
  if (!parent) return r;
  // The panel is the content of the nearest window object, else of the top-most ancestor.
  CVisualOb* panel = GetWndOb();
  if (!panel) {
    panel = parent;
    while (panel->GetParent()) panel = panel->GetParent();
  }
  // Only the corner is mapped and the size is kept: a 100 by 50 object at (10, 20) in a parent
  // lying at (5, 5) of the panel gives (15, 25) to (115, 75).
  ui::Point at = r.topLeft();
  parent->MapPointTo(panel, at);
  return r.moveTo(at.x, at.y);
}

void ui_plugin3::arrange() {
  gmpi::IMpGuiDrawing* d = drawing_;
  if (!d) return;
  const ui::Rect r = panelRect();
  if (arranged_ && *arranged_ == r) return;
  // Stored before the call, so a GUI that fails here is not told again until the rectangle
  // changes.
  arranged_ = r;
  const gmpi::MpArrangeRect a = arrangement(r);
  sdk3_call([&] { return d->arrange(&a); });
}

ui::Size ui_plugin3::RecalcExtent(int32_t maxWidth, int32_t maxHeight) {
  gmpi::MpSize size{0, 0};
  if (gmpi::IMpGuiDrawing* d = drawing_) {
    // A failed measure may have left partial values in size, so they are discarded.
    if (sdk3_call([&] { return d->measure(maxWidth, maxHeight, &size); }) != gmpi::MP_OK)
      size = {0, 0};
  }
  // A negative extent becomes 0 and one of 70000 becomes 65536.
  extent_ = {std::clamp(size.width, 0, kMaxGuiExtent), std::clamp(size.height, 0, kMaxGuiExtent)};
  return extent_;
}

void ui_plugin3::OnDraw(ui::DeviceContext& dc) {
  gmpi::IMpGuiDrawing* d = drawing_;
  if (!d) return;
  const ui::Rect r = GetRect();
  dc.save();
  dc.intersectClip({0, 0, r.width(), r.height()});
  cairo_t* cr = dc.native();
  // The inner save keeps the GUI's changes to the cairo state, such as transform or source, from
  // leaking into later drawing.
  ui::cairo_save(cr);
  sdk3_call([&] { return d->paint(cr); });
  ui::cairo_restore(cr);
  dc.restore();
}

void ui_plugin3::DoLButtonDown(uint32_t flags, int32_t x, int32_t y) {
  NotifyClicked();
  if (gmpi::IMpGuiDrawing* d = drawing_) sdk3_call([&] { return d->onLButtonDown(flags, x, y); });
}

void ui_plugin3::DoLButtonUp(uint32_t flags, int32_t x, int32_t y) {
  if (gmpi::IMpGuiDrawing* d = drawing_) sdk3_call([&] { return d->onLButtonUp(flags, x, y); });
}

void ui_plugin3::DoMouseMove(uint32_t flags, int32_t x, int32_t y) {
  if (gmpi::IMpGuiDrawing* d = drawing_) sdk3_call([&] { return d->onMouseMove(flags, x, y); });
}

void ui_plugin3::OnNotify(Notifier* source, int32_t code, intptr_t data) {
  if (handleSdkNotification(source, code, data)) return;
  CPaintObject::OnNotify(source, code, data);
}

void ui_plugin3::AddContextMenuItems(IContextMenuBuilder* builder, int32_t x, int32_t y) {
  CPaintObject::AddContextMenuItems(builder, x, y);
  populateContextMenu(builder);
}

void ui_plugin3::OnContextMenuCommand(int32_t id, int32_t x, int32_t y) {
  if (!handleContextMenuCommand(id)) CPaintObject::OnContextMenuCommand(id, x, y);
}

int32_t ui_plugin3::setCapture() {
  CaptureMouse();
  return gmpi::MP_OK;
}

int32_t ui_plugin3::getCapture(int32_t* captured) {
  if (!captured) return gmpi::MP_FAIL;
  *captured = GetMouseCaptor() == this ? 1 : 0;
  return gmpi::MP_OK;
}

int32_t ui_plugin3::releaseCapture() {
  // Capture held by another object is left alone, and the GUI still gets MP_OK.
  if (GetMouseCaptor() == this) ReleaseMouse();
  return gmpi::MP_OK;
}

int32_t ui_plugin3::invalidateRect(const gmpi::MpRect* rect) {
  if (!rect) {
    InvalidateArea(GetLocalRect());
  } else {
    InvalidateArea({rect->left, rect->top, rect->right, rect->bottom});
  }
  return gmpi::MP_OK;
}

int32_t ui_plugin3::mapPointToScreen(gmpi::MpPoint* point) {
  if (!point) return gmpi::MP_FAIL;
  const ui::Point p = PanelToScreen(point->x, point->y);
  *point = {p.x, p.y};
  return gmpi::MP_OK;
}
