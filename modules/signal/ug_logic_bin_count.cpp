/*
 * Each step applies Reset, then Clock, to a running count and passes on just the bits that differ,
 * so outputs whose bit stays the same get no new announcement.
 */
#include "modules/signal/ug_logic_complex.h"

TW_REGISTER_AUDIO_MODULE(u"Binary Counter", ug_logic_Bin_Count,
                         {.nameId = 482, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_Bin_Count() { return new ug_logic_Bin_Count; }

constexpr PinTable<ug_logic_Bin_Count::PN_COUNT> ug_logic_Bin_Count::pinTable() {
  return pin_table<PN_COUNT>({
      unbound_pin(PN_CLOCK, DT_VOLTS, u"Clock", DR_IN, u"", u"", PF_NONLINEAR_INPUT),
      unbound_pin(PN_RESET, DT_VOLTS, u"Reset", DR_IN, u"", u"", PF_NONLINEAR_INPUT),
      unbound_pin(PN_B0 + 0, DT_VOLTS, u"B0", DR_OUT),
      unbound_pin(PN_B0 + 1, DT_VOLTS, u"B1", DR_OUT),
      unbound_pin(PN_B0 + 2, DT_VOLTS, u"B2", DR_OUT),
      unbound_pin(PN_B0 + 3, DT_VOLTS, u"B3", DR_OUT),
      unbound_pin(PN_B0 + 4, DT_VOLTS, u"B4", DR_OUT),
      unbound_pin(PN_B0 + 5, DT_VOLTS, u"B5", DR_OUT),
      unbound_pin(PN_B0 + 6, DT_VOLTS, u"B6", DR_OUT),
      unbound_pin(PN_B0 + 7, DT_VOLTS, u"B7", DR_OUT),
  });
}
PinList ug_logic_Bin_Count::pinList() const { return pin_list<&ug_logic_Bin_Count::pinTable>(); }

void ug_logic_Bin_Count::step(uint32_t time, int32_t at) {
  const uint32_t old = count_;
  // In the clock test rises() must stay first in the condition: it updates clock_ even while Reset
  // is high. Otherwise a clock that rose during reset and stayed high would be counted after the
  // release.
  if (rises(PN_RESET, at, reset_)) count_ = 0;
  // An edge at sample time 0 is the clock's starting level, not a clock.
  if (rises(PN_CLOCK, at, clock_) && !reset_ && time > 0) ++count_;
  // From 3 to 4 the XOR is 7: B0 and B1 fall, B2 rises. From 255 to 256 all eight outputs fall.
  const uint32_t changed = old ^ count_;
  for (int32_t bit = 0; bit < 8 && bit < outputCount(); ++bit) {
    if (changed & (1u << bit)) setOutput(bit, time, (count_ & (1u << bit)) != 0);
  }
}
