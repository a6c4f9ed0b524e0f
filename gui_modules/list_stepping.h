#pragma once
// The step of the stepping modules ("Increment", "Increment2"): the value an attached list
// takes one entry up or down from its current value.

#include <cstdint>
#include <optional>

#include "platform/text.h"

// The new value, or none for a list without entries. Without `wrap` the value stops at the
// ends; with it, it turns round from the last entry to the first and back. A current value not
// in the list steps to the first entry upward and the last downward.
std::optional<int32_t> step_list_value(CStringView list, int32_t current, bool up, bool wrap);
