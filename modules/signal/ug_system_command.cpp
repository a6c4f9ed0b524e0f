/*
 * Watches a trigger signal with a hysteresis gate and queues a request for each rise.
 * onPlugStateChange() chooses between scanning without end while the trigger streams and scanning
 * for a limited time before sleep. Both scans and the one-off check share gate_, so a level
 * already counted as high does not start the command again.
 */
#include "modules/signal/ug_system_command.h"

#include "core/user_settings.h"
#include "engine/module.h"

TW_REGISTER_AUDIO_MODULE(u"OS Command", ug_system_command,
                         {.nameId = 510, .groupId = 324, .flags = kModuleFlagStructureView});

ug_base* create_ug_system_command() { return new ug_system_command; }

constexpr PinTable<ug_system_command::PN_COUNT> ug_system_command::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_system_command::trigger_>(
          PN_TRIGGER, u"Trigger in", DR_IN, u"0", u"", PF_NONLINEAR_INPUT,
          u"Whenever this input exceeds 3.33 Volts, the DOS command is executed."),
      pin<&ug_system_command::command_>(PN_COMMAND, u"Command", DR_IN, u"", u"", 0,
                                        u"The DOS command to execute."),
  });
}
PinList ug_system_command::pinList() const { return pin_list<&ug_system_command::pinTable>(); }

void ug_system_command::open() {
  ug_base::open();
  // Read once, so a changed setting takes effect only at the next open().
  enabled_ = user_settings().os_command;
  resetStaticCount();
  setProcess<&ug_system_command::scanThenSleep>();
}

void ug_system_command::onPlugStateChange(uint32_t time, UPlug*, int32_t) {
  // While the trigger streams every sample is scanned, whichever input changed.
  if (getPlug(PN_TRIGGER)->state == ST_RUN) {
    setProcess<&ug_system_command::scanStreaming>();
    return;
  }
  // A one-off change: the trigger's present sample counts at once.
  if (gate_with_hysteresis(getPlug(PN_TRIGGER)->currentSample(), gate_)) onGateChange(time);
  resetStaticCount();
  setProcess<&ug_system_command::scanThenSleep>();
}

// Trigger volts of 0, 4, 2, 4, 1, 4 give two starts, at the second and sixth samples: 2 V is too
// high to release the gate, 1 V releases it.
void ug_system_command::scan(int32_t offset, int32_t count) {
  const float* in = trigger_ + offset;
  for (int32_t i = 0; i < count; ++i) {
    if (gate_with_hysteresis(in[i], gate_))
      onGateChange(samplePosition() + static_cast<uint32_t>(i));
  }
}

void ug_system_command::scanStreaming(int32_t offset, int32_t count) { scan(offset, count); }

void ug_system_command::scanThenSleep(int32_t offset, int32_t count) {
  scan(offset, count);
  sleepAfterHold(count);
}

void ug_system_command::onGateChange(uint32_t) {
  // Called for both edges; a fall has already updated gate_ and needs nothing more.
  if (!gate_) return;
  if (enabled_) {
    send_command_request(audioToGuiQueue(), handle, CommandRequest::kStart, command_);
  } else if (!toldDisabled_) {
    // Nothing resets this flag, so further triggers on this module stay silent.
    toldDisabled_ = true;
    send_command_request(audioToGuiQueue(), handle, CommandRequest::kDisabledNotice, command_);
  }
}
