#pragma once
// The step of the stepping modules ("Increment", "Increment2"): the value an attached list
// takes one entry up or down from its current value.

#include <cstdint>
#include <optional>

#include "platform/text.h"

class GuiPinModule;

// The new value, or none for a list without entries. Without `wrap` the value stops at the
// ends; with it, it turns round from the last entry to the first and back. A current value not
// in the list steps to the first entry upward and the last downward.
std::optional<int32_t> step_list_value(CStringView list, int32_t current, bool up, bool wrap);

// Steps the list value of the control bound to `module`'s pin `valuePin` one entry, turning round
// at the ends when the boolean at `wrapPin` is on; nothing when either pin is unbound.
void step_list_pin(GuiPinModule& module, int32_t valuePin, int32_t wrapPin, bool up);
