/*
 * Registers an obsolete four-way selector type and describes its pins: one choice, four signal
 * inputs and one output. It adds no processing to what ug_obsolete does.
 */
#include "modules/signal/ug_obsolete.h"

TW_REGISTER_AUDIO_MODULE(u"Switch2_obs", ug_obs_USwitch2_v1,
                         {.nameId = 0,
                          .groupId = 32829,
                          .flags = kModuleFlagStructureView | kModuleFlagHidden});

ug_base* create_ug_obs_USwitch2_v1() { return new ug_obs_USwitch2_v1; }

constexpr PinTable<ug_obs_USwitch2_v1::PN_COUNT> ug_obs_USwitch2_v1::pinTable() {
  // The inputs take slots PN_INPUT_1 + 0 to + 3, that is 1 to 4, which is why the enum puts
  // PN_OUTPUT at 5 and PN_COUNT at 6.
  return pin_table<PN_COUNT>({
      unbound_pin(PN_CHOICE, DT_ENUM, u"Choice", DR_IN, u"0", u"1,2,3,4", PF_NONLINEAR_INPUT),
      unbound_pin(PN_INPUT_1 + 0, DT_VOLTS, u"Input 1", DR_IN, u"", u"", PF_LINEAR_INPUT),
      unbound_pin(PN_INPUT_1 + 1, DT_VOLTS, u"Input 2", DR_IN, u"", u"", PF_LINEAR_INPUT),
      unbound_pin(PN_INPUT_1 + 2, DT_VOLTS, u"Input 3", DR_IN, u"", u"", PF_LINEAR_INPUT),
      unbound_pin(PN_INPUT_1 + 3, DT_VOLTS, u"Input 4", DR_IN, u"", u"", PF_LINEAR_INPUT),
      unbound_pin(PN_OUTPUT, DT_VOLTS, u"Output", DR_OUT),
  });
}
PinList ug_obs_USwitch2_v1::pinList() const { return pin_list<&ug_obs_USwitch2_v1::pinTable>(); }
