#pragma once
// Text built in a fixed buffer, so that messages can be made on the audio thread (no
// allocation); longer text is cut.

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

class FixedText {
 public:
  FixedText& operator<<(CStringView s) {
    for (char16_t c : s)
      if (n_ < kCapacity) buf_[n_++] = c;
    return *this;
  }
  FixedText& operator<<(int32_t v) {
    char16_t digits[12];
    int32_t k = 0;
    int64_t x = v;
    const bool negative = x < 0;
    if (negative) x = -x;
    do {
      digits[k++] = static_cast<char16_t>(u'0' + x % 10);
      x /= 10;
    } while (x > 0);
    if (negative) *this << CStringView(u"-");
    while (k > 0) *this << CStringView(&digits[--k], 1);
    return *this;
  }
  CStringView view() const { return {buf_, n_}; }

 private:
  static constexpr size_t kCapacity = 300;
  char16_t buf_[kCapacity];
  size_t n_ = 0;
};
