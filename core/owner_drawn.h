#pragma once
// hasOwnerDrawn: the mix-in of document objects that draw their own panel picture (the program
// list of a module with patch memory, keyboards, editors, self-drawing control modules). It asks
// the panel layer for a generic panel object, window-backed or windowless as the owner chose
// when it was made, and receives that object's painting, mouse, key and life-cycle calls, each
// with the panel object first and in the object's own coordinates. An owner asks for a repaint
// by notifying DN_REDRAW on its notifier.
//
// GUI thread, under the panel lock (the panel object calls in from panel input and painting).

#include <cstdint>

#include "core/visual_ob_flags.h"

class CVisualOb;
class IContextMenuBuilder;
class Notifier;
namespace ui {
class DeviceContext;
}

class hasOwnerDrawn {
 public:
  // The owner's notifier (not owned) and whether its panel object has a window of its own.
  hasOwnerDrawn(Notifier* owner, bool windowed) : owner_(owner), windowed_(windowed) {}
  virtual ~hasOwnerDrawn() = default;

  // Makes the panel object as an owned child of `parent` (copying the parent's sizable flags),
  // subscribed to the owner's notifier, then onVisualCreated. Null without a panel layer.
  virtual CVisualOb* createPanelObject(CVisualOb* parent);
  virtual void onLButtonDown(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) {}
  virtual void onLButtonUp(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) {}
  virtual void onMouseMove(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) {}
  virtual void onKeyDown(CVisualOb* object, int32_t key, int32_t repeat, uint32_t flags) {}
  virtual void onKeyUp(CVisualOb* object, int32_t key, int32_t repeat, uint32_t flags) {}
  virtual void paint(CVisualOb* object, ui::DeviceContext& dc) {}
  // A right click on the panel object: the owner's context-menu entries at (x, y), added before
  // those of the object's ancestors. Entries aimed at the object reach the document object it
  // shows (PanelBridge::setDocObject) through CDocOb::OnCommand.
  virtual void addContextMenuItems(CVisualOb* object, IContextMenuBuilder* builder, int32_t x,
                                   int32_t y) {}
  virtual void onVisualOpened(CVisualOb* object) {}
  virtual void onVisualClosed(CVisualOb* object) {}
  virtual void onVisualCreated(CVisualOb* object) {}
  // The largest size the panel object takes.
  virtual void getDefaultSize(int32_t& width, int32_t& height) {
    width = 100;
    height = 100;
  }

  Notifier* ownerNotifier() const { return owner_; }
  bool isWindowed() const { return windowed_; }
  // For panel objects made from now on.
  void setWindowed(bool windowed) { windowed_ = windowed; }

 private:
  Notifier* owner_;
  bool windowed_;
};

// The panel-object flags that self-drawing modules that grow with their frame set on the parent
// before making their panel object.
inline constexpr uint32_t kOwnerDrawnSizableFlags = VO_SIZABLE_X | VO_SIZABLE_Y;
