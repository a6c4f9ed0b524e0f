// The fields a person types into "Assign Controller": the system-exclusive text (hex with
// blanks, any length) and the number. Whatever is typed must be kept, shown and read back
// consistently, and the number must either parse into 32 bits or be refused.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gui_modules/assign_controller_text.h"

using namespace assign_controller;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CString typed =
      text::from_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  const CString kept = sysex_from_typed(typed);
  if (kept.size() > typed.size()) std::abort();
  for (char16_t c : kept)
    if (c == u' ' || (c >= u'a' && c <= u'f')) std::abort();
  const CString shown = sysex_for_display(kept);
  if (sysex_from_typed(shown) != kept) std::abort();  // shown, then typed again: the same
  if (sysex_from_typed(kept) != kept) std::abort();

  int32_t n = 0;
  if (parse_number(typed, n)) {
    for (const ControllerType& t : kControllerTypes) {
      const int32_t id = id_of(t.code, n);
      if (t.code == -1) {
        if (id != -1) std::abort();
        continue;
      }
      if (row_of_kind(static_cast<int8_t>(static_cast<uint32_t>(id) >> 24)) < 0) std::abort();
      const int32_t back = number_of_id(id, 12345);
      if (back < 0 || back > 0xFFFF) std::abort();
    }
  }
  return 0;
}
