// Enumeration list texts come from documents: any text must iterate, count and answer the
// queries without crashing, and count() must agree with the iteration (a trailing comma aside).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/conversion.h"
#include "core/enum_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CString list = text::from_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  it_enum_list it(list);
  const int32_t count = it.count();
  int32_t n = 0;
  for (it.first(); !it.isDone() && n < 100000; it.next()) {
    if (it.currentItem()->index != n) std::abort();
    ++n;
  }
  if (it.isDone()) {
    const bool trailing_comma = !it.isRange() && !list.empty() && list.back() == u',';
    if (n != count - (trailing_comma ? 1 : 0)) std::abort();
  } else if (!it.isRange() && list.size() < 100000) {
    std::abort();  // a list-form text cannot hold 100000 entries here
  }

  (void)enum_list_first_value(list);
  (void)enum_list_last_value(list);
  (void)enum_list_value_to_normalised(list, 3);
  (void)enum_list_value_of_normalised(list, 0.5f);
  (void)enum_list_entry_text(list, 1);
  if (!enum_lists_compatible(list, list)) std::abort();
  it.findValue(-1);
  it.findIndex(count > 0 ? count - 1 : 0);
  return 0;
}
