#include "core/enum_list.h"

#include <cstdlib>
#include <limits>

#include "core/conversion.h"

namespace {

constexpr CStringView kRangeKeyword = u"range";

bool is_blank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

CStringView trim(CStringView s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

int32_t wrap_increment(int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) + 1u); }

}  // namespace

bool is_range_enum_list(CStringView list) { return list.starts_with(kRangeKeyword); }

it_enum_list::it_enum_list(CStringView list) : text_(list), range_(is_range_enum_list(list)) {
  if (range_) {
    const CStringView rest = CStringView(text_).substr(kRangeKeyword.size());
    low_ = string_to_int(rest, 10);
    const size_t comma = rest.find(u',');
    high_ = comma == CStringView::npos ? low_ : string_to_int(rest.substr(comma + 1), 10);
  }
}

void it_enum_list::first() {
  entry_.index = -1;
  entry_.value = -1;
  entry_.name.clear();
  if (range_) {
    positionRange(0);
    return;
  }
  pos_ = 0;
  nextListEntry();
}

void it_enum_list::next() {
  if (isDone()) return;
  if (range_) {
    positionRange(static_cast<int64_t>(entry_.index) + 1);
  } else {
    nextListEntry();
  }
}

bool it_enum_list::positionRange(int64_t offset) {
  // A low bound above the high bound gives an empty range (count() is then 0); a range of more
  // than INT32_MAX numbers ends where count() does.
  if (offset < 0 || offset >= count()) {
    entry_.index = -1;
    return false;
  }
  entry_.index = static_cast<int32_t>(offset);
  entry_.value = static_cast<int32_t>(low_ + offset);
  entry_.name = int_to_string(entry_.value);
  return true;
}

void it_enum_list::nextListEntry() {
  if (pos_ >= text_.size()) {
    entry_.index = -1;
    return;
  }
  ++entry_.index;
  entry_.value = wrap_increment(entry_.value);
  const size_t comma = text_.find(u',', pos_);
  const size_t end = comma == CString::npos ? text_.size() : comma;
  const CStringView item(text_.data() + pos_, end - pos_);
  pos_ = comma == CString::npos ? text_.size() : comma + 1;

  const size_t eq = item.find(u'=');
  if (eq != CStringView::npos && eq > 0) {
    entry_.name = CString(trim(item.substr(0, eq)));
    entry_.value = string_to_int(item.substr(eq + 1), 10);
  } else {
    entry_.name = CString(trim(item));
  }
}

bool it_enum_list::findValue(int32_t value) {
  if (range_) return positionRange(static_cast<int64_t>(value) - low_);
  for (first(); !isDone(); next()) {
    if (entry_.value == value) return true;
  }
  return false;
}

bool it_enum_list::findIndex(int32_t index) {
  if (range_) return positionRange(index);
  if (index < 0) {
    entry_.index = -1;
    return false;
  }
  for (first(); !isDone(); next()) {
    if (entry_.index == index) return true;
  }
  return false;
}

int32_t it_enum_list::count() const {
  if (range_) {
    if (low_ > high_) return 0;
    const int64_t n = static_cast<int64_t>(high_) - low_ + 1;
    return n > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                   : static_cast<int32_t>(n);
  }
  if (text_.empty()) return 0;
  int32_t commas = 0;
  for (char16_t c : text_) commas += c == u',';
  return commas + 1;
}

namespace {

// The number of entries the iteration yields (for list form this differs from count() when
// the text ends in a comma).
int32_t entry_count(it_enum_list& it) {
  if (it.isRange()) return it.count();
  int32_t n = 0;
  for (it.first(); !it.isDone(); it.next()) ++n;
  return n;
}

}  // namespace

int32_t enum_list_first_value(CStringView list) {
  it_enum_list it(list);
  it.first();
  return it.isDone() ? 0 : it.currentItem()->value;
}

int32_t enum_list_last_value(CStringView list) {
  it_enum_list it(list);
  if (it.isRange()) return it.count() > 0 ? it.rangeHigh() : 0;
  int32_t last = 0;
  for (it.first(); !it.isDone(); it.next()) last = it.currentItem()->value;
  return last;
}

float enum_list_value_to_normalised(CStringView list, int32_t value) {
  it_enum_list it(list);
  const int32_t n = entry_count(it);
  if (n < 2) return 0.0f;
  if (!it.findValue(value)) return 0.0f;
  const int32_t position = it.currentItem()->index;
  return static_cast<float>(position) / static_cast<float>(n - 1);
}

int32_t enum_list_index_of_normalised(int32_t count, float x) {
  const float scaled = static_cast<float>(count) * x;
  if (scaled >= static_cast<float>(count - 1)) return count - 1;
  if (scaled > 0.0f) return static_cast<int32_t>(scaled);  // also false for NaN
  return 0;
}

int32_t enum_list_value_of_normalised(CStringView list, float x) {
  it_enum_list it(list);
  const int32_t n = entry_count(it);
  if (n == 0) return 0;
  return it.findIndex(enum_list_index_of_normalised(n, x)) ? it.currentItem()->value : 0;
}

CString enum_list_entry_text(CStringView list, int32_t value) {
  if (is_range_enum_list(list)) return int_to_string(value);
  it_enum_list it(list);
  return it.findValue(value) ? it.currentItem()->name : CString();
}

bool enum_lists_compatible(CStringView a, CStringView b) {
  it_enum_list ia(a);
  it_enum_list ib(b);
  if (ia.isRange() && ib.isRange()) {  // without walking what may be billions of entries
    if (ia.count() == 0 || ib.count() == 0) return ia.count() == ib.count();
    return ia.rangeLow() == ib.rangeLow() && ia.rangeHigh() == ib.rangeHigh();
  }
  ia.first();
  ib.first();
  while (!ia.isDone() && !ib.isDone()) {
    if (ia.currentItem()->value != ib.currentItem()->value) return false;
    ia.next();
    ib.next();
  }
  return ia.isDone() && ib.isDone();
}
