#pragma once
// Whether two document pins may be connected (with the message to show when not), and the
// order in which a module keeps its pins. GUI thread only.

#include "platform/text.h"

class IPlug;

// The first rule that fails answers false and fills `message` with its text (empty when the
// two are the same pin). A free container IO pin (no connection on either side of its pair)
// skips the direction and type rules.
bool canConnect(IPlug* a, IPlug* b, CString& message);

// a before b among the pins of one module: container IO pins last; then, unless the module
// type keeps plug-id order (module flag 0x1000), GUI pins first; then by plug id.
bool plugOrderBefore(IPlug* a, IPlug* b);
