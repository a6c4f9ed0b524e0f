/*
 * Sorts MIDI events out to onMidiData() and leaves other events to the base class; the module
 * starts out asleep.
 */
#include "engine/modules/ug_midi_device.h"

ug_base* create_ug_midi_device() { return new ug_midi_device; }

ug_midi_device::ug_midi_device() = default;

void ug_midi_device::handleEvent(TonweaverEvent* event) {
  if (event->eventType == UET_EVENT_MIDI) {
    onMidiData(event->parm2, event->data());
    return;
  }
  ug_base::handleEvent(event);
}

void ug_midi_device::open() {
  setProcess<&ug_base::processSleep>();
  ug_base::open();
}
