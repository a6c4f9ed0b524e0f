/*
 * Reads the legacy objects field by field, so that the archive stands at the right place for
 * whatever follows them.
 */
#include "gui/control_ob.h"

TW_IMPLEMENT_SERIAL(control_ob_base, CUG, 1)
TW_IMPLEMENT_SERIAL(control_ob, control_ob_base, 1)

void control_ob_base::Serialize(CArchive& ar) {
  CUG::Serialize(ar);
  read_object_as<CDocOb>(ar);  // an object this system does not use
  ar.CheckAvailable(16);
  ar >> panelRect_.left >> panelRect_.top >> panelRect_.right >> panelRect_.bottom;
}

DocRect control_ob_base::GetPlacement(int32_t viewKind) {
  return viewKind == kPanelView ? panelRect_ : CUG::GetPlacement(viewKind);
}

void control_ob_base::SetPlacement(int32_t viewKind, const DocRect& rect) {
  if (viewKind == kPanelView && rect != panelRect_) {
    // Stored before the notice, so a listener that asks GetPlacement gets the new rectangle.
    panelRect_ = rect;
    notify(DN_PLACEMENT, kPanelView);
  }
  CUG::SetPlacement(viewKind, rect);
}

void control_ob::Serialize(CArchive& ar) {
  control_ob_base::Serialize(ar);
  for (;;) {
    int32_t word = 0;
    ar >> word;
    // Only a first word of -1 ends the list: 5, -1, 2, -1 is one entry and then the end.
    if (word == -1) break;
    int32_t second = 0, third = 0;
    ar >> second >> third;
    ++dropped_;
  }
}
