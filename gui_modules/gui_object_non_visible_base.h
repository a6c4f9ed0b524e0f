#pragma once
// GuiObjectNonVisibleBase: a panel object with GUI pins that draws nothing and takes no room
// (the converters of the automation table, the file dialog module).
//
// GUI thread only.

#include "core/gui_pin.h"
#include "gui/visual_ob.h"

class GuiObjectNonVisibleBase : public NonVisualOb, public HasGuiPins {
 public:
  explicit GuiObjectNonVisibleBase(CDocOb* doc = nullptr) : NonVisualOb(doc) {}
};
