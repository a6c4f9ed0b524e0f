#include "modules/signal/ug_logic_complex.h"

TW_REGISTER_AUDIO_MODULE(u"Step Counter", ug_logic_counter,
                         {.nameId = 493, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_counter() { return new ug_logic_counter; }

constexpr PinTable<ug_logic_counter::PN_COUNT> ug_logic_counter::pinTable() {
  return pin_table<PN_COUNT>({
      unbound_pin(PN_CLOCK, DT_VOLTS, u"Clock", DR_IN, u"", u"", PF_NONLINEAR_INPUT),
      unbound_pin(PN_RESET, DT_VOLTS, u"Reset", DR_IN, u"", u"", PF_NONLINEAR_INPUT),
      unbound_pin(PN_OUT, DT_VOLTS, u"Out", DR_OUT, u"", u"", PF_AUTO_DUPLICATE),
  });
}
PinList ug_logic_counter::pinList() const { return pin_list<&ug_logic_counter::pinTable>(); }

void ug_logic_counter::open() {
  ug_logic_complex::open();
  wrapCount_ = outputCount();
  // The first step's output is high from the start.
  if (wrapCount_ > 0) setOutput(0, position, true);
}

void ug_logic_counter::step(uint32_t time, int32_t at) {
  const int32_t old = index_;
  // Clock and Reset are read in this order: a Reset edge and a Clock edge in one step reset,
  // then count only when Reset is low.
  if (rises(PN_RESET, at, reset_)) index_ = 0;
  if (rises(PN_CLOCK, at, clock_) && !reset_ && countsAt(time)) {
    if (++index_ >= wrapCount_) index_ = 0;
  }
  if (index_ == old) return;
  setOutput(old, time, false);
  setOutput(index_, time, true);
}
