/*
 * A ten-bit serial shift register: a rising clock moves each bit up one output and loads the data
 * level into B0. Each call of step() handles one sample, updating the register word first and then
 * driving just the outputs whose bit differs.
 */
#include "modules/signal/ug_logic_complex.h"

TW_REGISTER_AUDIO_MODULE(u"Shift Register", ug_logic_shift,
                         {.nameId = 485, .groupId = 325, .flags = kModuleFlagStructureView});

ug_base* create_ug_logic_shift() { return new ug_logic_shift; }

constexpr PinTable<ug_logic_shift::PN_COUNT> ug_logic_shift::pinTable() {
  return pin_table<PN_COUNT>({
      unbound_pin(PN_CLOCK, DT_VOLTS, u"Clock", DR_IN, u"", u"", PF_NONLINEAR_INPUT),
      unbound_pin(PN_INPUT, DT_VOLTS, u"Input", DR_IN, u"", u"", PF_NONLINEAR_INPUT),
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
PinList ug_logic_shift::pinList() const { return pin_list<&ug_logic_shift::pinTable>(); }

void ug_logic_shift::step(uint32_t time, int32_t at) {
  const uint32_t old = register_;
  if (rises(PN_RESET, at, reset_)) register_ = 0;
  // Comes before the clock test, so that an edge loads the data level of its own sample.
  gate_with_hysteresis(input(PN_INPUT, at), data_);
  // A clock edge shifts whatever Reset does.
  if (rises(PN_CLOCK, at, clock_)) register_ = (register_ << 1) | (data_ ? 1u : 0u);
  // Example: 0b01 shifted with low data becomes 0b10, so the XOR is 0b11: B0 goes low, B1 goes
  // high and the other outputs announce nothing.
  const uint32_t changed = old ^ register_;
  for (int32_t bit = 0; bit < 10 && bit < outputCount(); ++bit) {
    if (changed & (1u << bit)) setOutput(bit, time, (register_ & (1u << bit)) != 0);
  }
}
