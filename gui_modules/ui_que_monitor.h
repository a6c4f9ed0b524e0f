#pragma once
// ui_que_monitor ("TW Que Monitor"): a 20 by 80 picture of how full the two queues between the
// panel and the audio side are, redrawn at every idle tick: the panel-to-audio queue on the
// left (only while an engine runs), the audio-to-panel queue on the right. Each half is a cyan
// bar rising with the bytes waiting in the ring (one pixel high when it is empty), with a red
// strip on top while writes go to the queue's overflow instead of its ring.
//
// GUI thread only; the fill levels are read through the queues' atomics.

#include "core/doc_interfaces.h"
#include "core/gui_pin.h"
#include "core/notifier.h"
#include "gui/paint_object.h"

class Module_Info;

class ui_que_monitor : public CPaintObject, public HasGuiPins, public IdleClient {
 public:
  ui_que_monitor();
  // Removes its idle client.
  ~ui_que_monitor() override;

  // Registers the idle client (once), then opens as a painted object.
  void Open() override;
  bool onIdle() override;
  void OnDraw(ui::DeviceContext& dc) override;
  ui::Size GetPreferredSize() override { return {20, 80}; }
  CString GetHint() override { return u"cat"; }

  // Draws the two bars into a rectangle of w by h at the origin; a queue given as null is not
  // drawn.
  static void paintQueues(ui::DeviceContext& dc, int32_t w, int32_t h,
                          const IDocument::QueueFill* toAudio, const IDocument::QueueFill* toPanel);

 private:
  IDocument* idleDocument_ = nullptr;
};

CVisualOb* create_ui_que_monitor(Module_Info* type);
