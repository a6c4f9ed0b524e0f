#pragma once
// "Thrasher": a test module of the catalogue that does nothing on the audio side. It has its
// pins, so that documents holding it load and build, opens like every module and leaves "Freq"
// and "Resonance" at 0 V without ever announcing a state on them. Audio thread, except open()
// (the thread that builds the graph).

#include <cstdint>

#include "engine/module.h"

class UThrasher : public ug_base {
 public:
  enum Pin : int32_t { PN_IN, PN_FREQ, PN_RESONANCE, PN_TEST_POINTS, PN_COUNT };
  static constexpr PinTable<PN_COUNT> pinTable();
  PinList pinList() const override;

 private:
  // Bound to its pin in the pin table; the module reads nothing.
  [[maybe_unused]] double testPoints_ = 20.0;
};

ug_base* create_UThrasher();
