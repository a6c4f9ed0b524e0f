#pragma once
// What the built-in control modules share when they build their panel widgets: where a
// module's frame holds its controls, the reading of an integer plug, and the binding of a
// control's input pin to a field of the module's patch parameter through the nearest patch
// automator.
//
// GUI thread, under the panel lock.

#include <cstdint>

#include "core/gui_pin.h"

class CUG;
class CVisualOb;

namespace control_widgets {

// The module frame's title group when it has one, else the frame itself.
CVisualOb* holder_of(CVisualOb* frame);

// The plug's value text read as a base-10 integer; `missing` when the module has no such plug.
int32_t plug_int(CUG* module, CStringView name, int32_t missing);

// Binds the control's input pin to a field of the module's patch parameter of that id through
// the automator of the nearest patch automation decorator above `where`. False (the pin stays
// unbound) without a parameter or an automator.
bool bind_to_parameter(CUG* module, int32_t parameterId, CVisualOb* where, IGuiPin* pin,
                       int32_t field);

// The float held by the variable of a panel-side value plug (0 without one).
float plug_float(CUG* module, int32_t plugId);

// A read-only skinned image added to `parent` whose position follows the normalised value of
// the module's patch parameter 0 (the meters).
CVisualOb* add_meter_image(CUG* module, CVisualOb* parent, CStringView image);

}  // namespace control_widgets
