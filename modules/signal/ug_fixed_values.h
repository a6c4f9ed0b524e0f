#pragma once
// "Fixed Values": any number of outputs, each holding the constant the document gave it (the
// output's default text, which the graph build writes into it). At open every output announces
// its value once; then the module sleeps for good. Audio thread.

#include <cstdint>

#include "engine/module.h"

class ug_fixed_values : public ug_base {
 public:
  // The spare output the document duplicates: every real output comes from the document.
  enum Pin : int32_t { PN_SPARE_VALUE, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

  void open() override;
};

ug_base* create_ug_fixed_values();
