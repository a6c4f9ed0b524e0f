/*
 * Finds the neighbour of a value in the order of an enum list, not in numeric order. step_list_pin
 * takes the list and the value from a bound control and writes the result back through it.
 */
#include "gui_modules/list_stepping.h"

#include <vector>

#include "core/enum_list.h"
#include "gui_modules/gui_pin_module.h"

std::optional<int32_t> step_list_value(CStringView list, int32_t c, bool up, bool wrap) {
  std::vector<int32_t> values;
  it_enum_list it(list);
  for (it.first(); !it.isDone(); it.next()) values.push_back(it.currentItem()->value);
  if (values.empty()) return std::nullopt;
  const int32_t first = values.front();
  const int32_t last = values.back();
  // A value listed twice is found at its first place: in 5,7,5,9 a 5 steps up to 7, not to 9.
  size_t at = 0;
  while (at < values.size() && values[at] != c) ++at;
  const bool found = at < values.size();
  if (up) {
    if (c == last && wrap) return first;
    if (!found) return first;
    return at + 1 < values.size() ? values[at + 1] : c;
  }
  if (c == first && wrap) return last;
  if (!found) return last;
  return at > 0 ? values[at - 1] : c;
}

void step_list_pin(GuiPinModule& module, int32_t valuePin, int32_t wrapPin, bool up) {
  using namespace gui_pin_types;
  auto* value = module.pinControl<EnumCtl>(valuePin);
  auto* wrap = module.pinVariable<BoolVar>(wrapPin);
  if (!value || !wrap) return;
  const auto next = step_list_value(value->typedVariable()->getMetaData().getEnumList(),
                                    value->getValue(), up, wrap->getValue());
  // An empty list gives no value, and the control is then left alone.
  if (next) value->setValue(static_cast<short>(*next));
}
