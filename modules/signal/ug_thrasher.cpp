/*
 * Registers a module that consists of its pin table alone, with no handler for plug changes and no
 * process function of its own. The three voltage pins are unbound, so no member points at their
 * buffers; only the number of test points has one.
 */
#include "modules/signal/ug_thrasher.h"

TW_REGISTER_AUDIO_MODULE(u"Thrasher", UThrasher,
                         {.nameId = 422, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_base* create_UThrasher() { return new UThrasher; }

constexpr PinTable<UThrasher::PN_COUNT> UThrasher::pinTable() {
  return pin_table<PN_COUNT>({
      unbound_pin(PN_IN, DT_VOLTS, u"Signal in", DR_IN, u"0", u"", PF_NONLINEAR_INPUT),
      unbound_pin(PN_FREQ, DT_VOLTS, u"Freq", DR_OUT, u"", u"", PF_NONLINEAR_INPUT),
      unbound_pin(PN_RESONANCE, DT_VOLTS, u"Resonance", DR_OUT, u"", u"", PF_NONLINEAR_INPUT),
      pin<&UThrasher::testPoints_>(PN_TEST_POINTS, u"Number of test points", DR_IN, u"20", u"",
                                   PF_MINIMISED),
  });
}
PinList UThrasher::pinList() const { return pin_list<&UThrasher::pinTable>(); }
