/*
 * Announces constant outputs once, from open(), and does no processing afterwards, so the values
 * must already be in the plugs when open() runs.
 */
#include "modules/signal/ug_fixed_values.h"

TW_REGISTER_AUDIO_MODULE(u"Fixed Values", ug_fixed_values,
                         {.nameId = 462, .groupId = 32828, .flags = kModuleFlagStructureView});

ug_base* create_ug_fixed_values() { return new ug_fixed_values; }

constexpr PinTable<ug_fixed_values::PN_COUNT> ug_fixed_values::pinTable() {
  return pin_table<PN_COUNT>({
      unbound_pin(PN_SPARE_VALUE, DT_VOLTS, u"Spare Value", DR_OUT, u"0", u"",
                  PF_AUTO_DUPLICATE | PF_AUTO_RENAME | PF_OUTPUT_VALUE | PF_SPARE_0x40,
                  u"Pre-Set Voltage"),
  });
}
PinList ug_fixed_values::pinList() const { return pin_list<&ug_fixed_values::pinTable>(); }

void ug_fixed_values::open() {
  ug_base::open();
  setProcess<&ug_base::processSleep>();
  for (UPlug* p : plugList()) {
    if (p->direction != DR_OUT) continue;
    // An audio output only announces that its signal is static; outputs of other types send their
    // value itself.
    if (p->datatype == DT_VOLTS) {
      p->transmitState(position, ST_STATIC);
    } else {
      sendPinValue(position, p);
    }
  }
}
