/*
 * Draws the fill of a document's two queues as two bars side by side. Open signs up for idle
 * ticks, each tick only marks the picture for redrawing, and OnDraw then fetches the levels afresh
 * and hands them to paintQueues. The document that took the registration is kept in idleDocument_,
 * because the destructor must sign off from that same one.
 */
#include "gui_modules/ui_que_monitor.h"

#include "core/module_registry.h"
#include "platform/ui/dc.h"

ui_que_monitor::ui_que_monitor() {
  SetFlag(VO_CENTRE_X | VO_REPAINT_ON_SELECT | VO_TOOLTIP | VO_KEPT_0x8000 | VO_HINT_FROM_PARENT,
          true);
  rect_ = ui::Rect{0, 0, 20, 80};
}

ui_que_monitor::~ui_que_monitor() {
  if (idleDocument_) idleDocument_->RemoveIdleClient(this);
}

void ui_que_monitor::Open() {
  if (!idleDocument_) {
    idleDocument_ = GetDocument();
    if (idleDocument_) idleDocument_->AddIdleClient(this);
  }
  CPaintObject::Open();
}

bool ui_que_monitor::onIdle() {
  InvalidateAll(false);
  return true;
}

namespace {

void paint_bar(ui::DeviceContext& dc, int32_t left, int32_t right, int32_t h,
               const IDocument::QueueFill& fill) {
  if (fill.size <= 0) return;
  const int32_t q = h / 4;
  if (!fill.fifoMode) dc.fillSolidRect(ui::Rect{left, 0, right, q}, ui::rgb(255, 0, 0));
  // A ring counts as full with size - 1 bytes in it, so free is then 0 and the bar reaches the
  // strip. With h 80 and size 1024, an empty ring gives 20 + 60 * 1023 / 1024 = 79, one pixel, and
  // 512 waiting bytes give 49.
  const int64_t free = static_cast<int64_t>(fill.size) - 1 - fill.readable;
  int32_t top = q + static_cast<int32_t>(static_cast<int64_t>(h - q) * free / fill.size);
  if (top >= h && free > 0) top = h - 1;
  dc.fillSolidRect(ui::Rect{left, top, right, h}, ui::rgb(0, 255, 255));
}

}  // namespace

void ui_que_monitor::paintQueues(ui::DeviceContext& dc, int32_t w, int32_t h,
                                 const IDocument::QueueFill* toAudio,
                                 const IDocument::QueueFill* toPanel) {
  dc.fillSolidRect(ui::Rect{0, 0, w, h}, ui::rgb(0, 0, 0));
  if (toAudio) paint_bar(dc, 0, w / 2, h, *toAudio);
  if (toPanel) paint_bar(dc, w / 2, w, h, *toPanel);
}

void ui_que_monitor::OnDraw(ui::DeviceContext& dc) {
  const ui::Rect r = GetLocalRect();
  IDocument* document = GetDocument();
  IDocument::QueueFill toAudio, toPanel;
  // A queue that reports no fill is passed as null, which leaves its half black.
  const bool haveAudio = document && document->GetQueueFill(true, toAudio);
  const bool havePanel = document && document->GetQueueFill(false, toPanel);
  paintQueues(dc, r.width(), r.height(), haveAudio ? &toAudio : nullptr,
              havePanel ? &toPanel : nullptr);
}

CVisualOb* create_ui_que_monitor(Module_Info*) { return new ui_que_monitor; }

namespace {
// The monitor has no pins.
bool no_pins(int32_t, PinDescriptor&) { return false; }
constinit const PanelSideRegistration registration(u"TW Que Monitor", &no_pins,
                                                   &create_ui_que_monitor);
TW_ENLIST_REGISTRATION(registration);
}  // namespace
