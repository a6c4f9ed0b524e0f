#pragma once
// The four numbers of a pin's range text, in the order written ("5,-5,5,-5"). The third is
// the maximum and the fourth the minimum of the range a parameter made for the pin takes.
// Without exactly four tokens the numbers are 100, 0, 10, 0.

#include "platform/text.h"

struct PinRange {
  double values[4] = {100.0, 0.0, 10.0, 0.0};

  PinRange() = default;
  PinRange(double a, double b, double c, double d) : values{a, b, c, d} {}
  // Tokens are cut at the first blank or comma; white space after a separator is skipped, so
  // two separators in a row (or one at the start) give an empty token, read as 0.
  explicit PinRange(CStringView text);

  double maximum() const { return values[2]; }
  double minimum() const { return values[3]; }
  bool operator==(const PinRange&) const = default;
};
