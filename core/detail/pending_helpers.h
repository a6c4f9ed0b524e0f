/*
 * Converts between numbers and their text, holds a byte block by value and walks enumeration lists
 * written as text. A list is either named entries separated by commas or a span given as "range"
 * with its limits, and it_enum_list steps through both forms. The functions after it build fresh
 * iterators from the text, so calls share no state. Two numberings run through them: an entry's
 * index, its place from 0, and its value, which the text can set.
 */
#pragma once
// Temporary stand-ins for the conversion helpers, enumeration lists and blob value that land
// from a sibling branch; removed when that branch is merged. Only what this folder needs.

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/text.h"

class MpBlob {
 public:
  MpBlob() = default;
  // Copies the bytes, so the caller's block need not outlive the blob.
  MpBlob(int32_t size, const void* data)
      : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}
  int32_t getSize() const { return static_cast<int32_t>(bytes_.size()); }
  const uint8_t* getData() const { return bytes_.data(); }
  bool operator==(const MpBlob& o) const { return bytes_ == o.bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

class Iterator {
 public:
  virtual void first() = 0;
  virtual void next() = 0;
  virtual bool isDone() const = 0;
  virtual ~Iterator() = default;
};

template <class T>
class GenericIterator : public Iterator {
 public:
  virtual T* currentItem() = 0;
};

struct enum_entry {
  int32_t index = -1;
  // Independent of the index: "a=5,b" gives index 0 the value 5.
  int32_t value = 0;
  CString name;
};

inline int32_t string_to_int(const CString& s, int base = 10) {
  // Parsed in 64 bits so that the clamp below sees the excess before narrowing.
  long long v = text::parse_integer(text::ascii_for_parsing(s), base);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}
inline double string_to_double(const CString& s) { return text::parse_double(text::ascii_for_parsing(s)); }
inline float string_to_float(const CString& s) { return static_cast<float>(string_to_double(s)); }
inline CString int_to_string(int32_t v) { return text::wformat("%d", v); }
inline CString float_to_string(float x, int decimals) {
  // A negative count picks the decimals by magnitude: 0.05 gets 4, 5 gets 2, 50 gets 1 and 500
  // none.
  if (decimals < 0) {
    float d = x < 0 ? -x : x;
    // NaN fails every comparison below, so without this test it would fall through to 0 decimals.
    if (d != d) decimals = 2;
    else if (d == 0.0f) decimals = 1;
    else if (d < 0.1f) decimals = 4;
    else if (d <= 10.0f) decimals = 2;
    else if (d <= 100.0f) decimals = 1;
    else decimals = 0;
  }
  std::string s = text::format("%.*f", decimals, static_cast<double>(x));
  if (s.size() >= 1 && s[0] == '-' && x > -1.0f) {
    bool zeros = true;
    for (size_t i = 3; i < s.size(); ++i) zeros = zeros && s[i] == '0';
    if (zeros || s.size() == 3) s.erase(0, 1);
  }
  return text::from_utf8(s);
}

class it_enum_list : public GenericIterator<enum_entry> {
 public:
  explicit it_enum_list(const CString& list) : list_(list) {
    range_ = list_.compare(0, 5, u"range") == 0 && list_.size() >= 5;
    if (range_) {
      CString rest = list_.substr(5);
      lo_ = string_to_int(rest, 10);
      // Without a comma the range holds the one value lo_.
      size_t comma = rest.find(u',');
      hi_ = comma == CString::npos ? lo_ : string_to_int(rest.substr(comma + 1), 10);
    }
  }
  void first() override {
    pos_ = 0;
    // One before the first entry, because next() increments before it reads.
    cur_.value = range_ ? lo_ - 1 : -1;
    cur_.index = -1;
    next();
  }
  void next() override {
    cur_.index++;
    // An entry without "=" takes the previous value plus one: "a=5,b,c=2,d" gives 5, 6, 2, 3.
    cur_.value++;
    if (range_) {
      cur_.name = int_to_string(cur_.value);
      if (cur_.value > hi_) cur_.index = -1;
      return;
    }
    if (pos_ >= list_.size()) {
      // Index -1 is the end mark that isDone() tests; a further next() lands here again.
      cur_.index = -1;
      return;
    }
    size_t comma = list_.find(u',', pos_);
    size_t end = comma == CString::npos ? list_.size() : comma;
    CString entry = list_.substr(pos_, end - pos_);
    pos_ = comma == CString::npos ? list_.size() : comma + 1;
    size_t eq = entry.find(u'=');
    // An entry that begins with "=" is kept whole as a name.
    if (eq != CString::npos && eq > 0) {
      cur_.value = string_to_int(entry.substr(eq + 1), 10);
      entry = entry.substr(0, eq);
    }
    size_t b = entry.find_first_not_of(u" \t\r\n");
    size_t e = entry.find_last_not_of(u" \t\r\n");
    cur_.name = b == CString::npos ? CString() : entry.substr(b, e - b + 1);
  }
  bool isDone() const override { return cur_.index == -1; }
  enum_entry* currentItem() override { return &cur_; }
  // Restarts the walk and stops on the first match, which callers then read through currentItem().
  bool findValue(int32_t v) {
    for (first(); !isDone(); next())
      if (cur_.value == v) return true;
    return false;
  }
  bool findIndex(int32_t i) {
    for (first(); !isDone(); next())
      if (cur_.index == i) return true;
    return false;
  }
  // Works from the limits or the commas and leaves the iterator's position alone.
  int32_t count() {
    if (range_) return (hi_ > lo_ ? hi_ - lo_ : lo_ - hi_) + 1;
    if (list_.empty()) return 0;
    int32_t n = 1;
    for (char16_t c : list_) n += c == u',';
    return n;
  }

 private:
  CString list_;
  bool range_ = false;
  int32_t lo_ = 0, hi_ = 0;
  size_t pos_ = 0;
  enum_entry cur_;
};

inline int32_t enum_list_first_value(const CString& list) {
  it_enum_list it(list);
  it.first();
  return it.isDone() ? 0 : it.currentItem()->value;
}
inline int32_t enum_list_last_value(const CString& list) {
  it_enum_list it(list);
  int32_t v = 0;
  // Last in list order, not the highest: "a=5,b=2" gives 2.
  for (it.first(); !it.isDone(); it.next()) v = it.currentItem()->value;
  return v;
}
inline float enum_list_value_to_normalised(const CString& list, int32_t value) {
  it_enum_list it(list);
  int32_t n = it.count();
  // Fewer than two entries would make the divisor below zero or negative.
  if (n < 2 || !it.findValue(value)) return 0.0f;
  // Spreads the indexes evenly over 0 to 1: three entries give 0, 0.5 and 1.
  return static_cast<float>(it.currentItem()->index) / static_cast<float>(n - 1);
}
inline int32_t enum_list_value_of_normalised(const CString& list, float x) {
  it_enum_list it(list);
  int32_t n = it.count();
  if (n == 0) return 0;
  // Cuts 0 to 1 into n equal bands: with three entries 0.5 gives 1.5, so index 1, while 1.0 gives
  // 3 and needs the clamp to 2.
  int32_t i = static_cast<int32_t>(static_cast<float>(n) * x);
  if (i > n - 1) i = n - 1;
  return it.findIndex(i) ? it.currentItem()->value : 0;
}
inline CString enum_list_entry_text(const CString& list, int32_t value) {
  // A range's text is the number itself, so the limits are not consulted.
  if (list.compare(0, 5, u"range") == 0 && list.size() >= 5) return int_to_string(value);
  it_enum_list it(list);
  return it.findValue(value) ? it.currentItem()->name : CString();
}
// Compares values in list order and ignores names, so "a,b" matches "c,d".
inline bool enum_lists_compatible(const CString& a, const CString& b) {
  it_enum_list i(a), j(b);
  i.first();
  j.first();
  while (!i.isDone() && !j.isDone()) {
    if (i.currentItem()->value != j.currentItem()->value) return false;
    i.next();
    j.next();
  }
  // Both must end together, or a list would match a longer one that starts with the same values.
  return i.isDone() && j.isDone();
}
