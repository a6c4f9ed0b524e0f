/*
 * Registers the container connection module and sets how it starts: asleep, with one event queued
 * to send its pending default values.
 */
#include "engine/modules/ug_io_mod.h"

#include "engine/tw_audio_master.h"

TW_REGISTER_AUDIO_MODULE(u"IO Mod", ug_io_mod,
                         {.nameId = 404,
                          .groupId = 0,
                          .flags = kModuleFlagStructureView | kModuleFlagIoModule |
                                   kModuleFlagKept2});

ug_base* create_ug_io_mod() { return new ug_io_mod; }

// Added with |= so that flags set by the base constructor stay.
ug_io_mod::ug_io_mod() { flags |= UG_FLAG_POLYPHONIC_AGGREGATOR | UG_FLAG_IO_MOD; }

// The single spare pin is unbound, so no member of this class receives its value.
constexpr PinTable<ug_io_mod::PN_COUNT> ug_io_mod::pinTable() {
  return pin_table<PN_COUNT>({
      unbound_pin(PN_SPARE, DT_VOLTS, u"Spare", DR_IN, u"0", u"",
                  PF_AUTO_RENAME | PF_AUTO_DUPLICATE | PF_SPARE_0x40 | PF_CONTAINER_IO,
                  u"Connection to modules outside (at higher level of structure)"),
  });
}
PinList ug_io_mod::pinList() const { return pin_list<&ug_io_mod::pinTable>(); }

void ug_io_mod::open() {
  ug_base::open();
  // The module has no audio routine of its own; the event queued below does its start-up work.
  setProcess<&ug_base::processSleep>();
  // Sends the default values set while the graph was built, once, as it starts.
  addEvent(master->eventPool().allocate(position, UET_UI_NOTIFY, UN_SEND_PENDING, 0), true);
}
