/*
 * Gives the inherited step counter ten fixed outputs. ug_logic_counter::open() takes its wrap from
 * the number of output plugs, so the step runs from 0 to 9 and back to 0.
 */
#include "modules/signal/ug_logic_complex.h"

TW_REGISTER_AUDIO_MODULE(u"Decade Counter", ug_logic_decade,
                         {.nameId = 483, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_decade() { return new ug_logic_decade; }

constexpr PinTable<ug_logic_decade::PN_COUNT> ug_logic_decade::pinTable() {
  // Clock and Reset must remain the first two inputs, in this order, because the inherited step
  // reads them with ug_logic_counter's own pin numbers, 0 and 1.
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
      unbound_pin(PN_B0 + 8, DT_VOLTS, u"B8", DR_OUT),
      unbound_pin(PN_B0 + 9, DT_VOLTS, u"B9", DR_OUT),
  });
}
PinList ug_logic_decade::pinList() const { return pin_list<&ug_logic_decade::pinTable>(); }
