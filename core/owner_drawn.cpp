/*
 * Asks the installed bridge for the panel object and calls onVisualCreated only on success.
 */
#include "core/owner_drawn.h"

#include "core/panel_bridge.h"

CVisualOb* hasOwnerDrawn::createPanelObject(CVisualOb* parent) {
  PanelBridge* bridge = panel_bridge();
  CVisualOb* object = bridge && parent ? bridge->makeOwnerDrawn(this, parent) : nullptr;
  if (object) onVisualCreated(object);
  return object;
}
