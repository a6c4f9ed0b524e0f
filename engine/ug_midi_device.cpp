/*
 * Routes a UET_EVENT_MIDI event to the virtual onMidiData() and hands other events to the module
 * base; open() selects the sleeping process, so the work is done by events.
 */
#include "engine/ug_midi_device.h"

ug_base* create_ug_midi_device() { return new ug_midi_device; }

ug_midi_device::ug_midi_device() = default;

ug_base* ug_midi_device::create() { return create_ug_midi_device(); }

void ug_midi_device::listPins(InterfaceObjectArray& list) {
  addPin(list, &midiChannel, u"Channel", DR_IN, u"-1",
         u"All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
         PF_NONLINEAR_INPUT | PF_IGNORE_PATCH_CHANGE, u"MIDI Channel");
  addPin(list, &midiIn, u"MIDI In", DR_IN, u"0");
}

void ug_midi_device::handleEvent(TonweaverEvent* event) {
  if (event->eventType == UET_EVENT_MIDI) {
    // parm2 carries the byte count that goes with data().
    onMidiData(event->parm2, event->data());
    return;
  }
  ug_base::handleEvent(event);
}

void ug_midi_device::open() {
  setProcess<&ug_base::processSleep>();
  ug_base::open();
}
