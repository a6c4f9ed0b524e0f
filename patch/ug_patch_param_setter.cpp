/*
 * Delivers voice state from a container to the modules of its voices. The setVoice methods send
 * through sendToVoice, which queues events only at linked modules of the given voice.
 * patch_parameter_setter finds or creates the container's instance, and open() must size
 * lastActive_ before setVoiceActive can deliver anything.
 */
#include "patch/ug_patch_param_setter.h"

#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"

TW_REGISTER_AUDIO_MODULE(u"TW Patch Parameter Setter", ug_patch_param_setter,
                         {.nameId = 146, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_patch_param_setter::ug_patch_param_setter() {
  flags |= UG_FLAG_NEVER_SUSPEND | UG_FLAG_AUTOMATOR_MIDI_IN;
}

constexpr PinTable<ug_patch_param_setter::PN_COUNT> ug_patch_param_setter::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_patch_param_setter::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0"),
      pin<&ug_patch_param_setter::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT),
      pin<&ug_patch_param_setter::active_>(PN_VOICE_ACTIVE, u"VoiceActive", DR_OUT),
      pin<&ug_patch_param_setter::voiceId_>(PN_VOICE_ID, u"VoiceId", DR_OUT),
      pin<&ug_patch_param_setter::gate_>(PN_GATE, u"Gate", DR_OUT),
  });
}
PinList ug_patch_param_setter::pinList() const {
  return pin_list<&ug_patch_param_setter::pinTable>();
}

void ug_patch_param_setter::open() {
  for (int32_t i : {PN_VOICE_ACTIVE, PN_VOICE_ID, PN_GATE}) {
    if (UPlug* p = getPlug(i)) p->flags |= UPF_PENDING;
  }
  const int32_t voices = getParentContainer() ? getParentContainer()->GetVoiceCount() : 1;
  // At least one slot exists, even without a container or voices. The 0.0 start means a first
  // inactive state counts as unchanged and is not sent.
  lastActive_.assign(static_cast<size_t>(voices > 0 ? voices : 1), 0.0f);
  ug_base::open();
  setProcess<&ug_base::processSleep>();
}

void ug_patch_param_setter::handleEvent(TonweaverEvent* e) {
  // Held-key replay and open events end here and do not reach ug_base::handleEvent.
  if (e->eventType == UET_REPLAY_HELD_KEYS) {
    if (getParentContainer()) getParentContainer()->ReplayHeldKeys(e->timeStamp);
    return;
  }
  if (e->eventType == UET_OPEN) {
    sendPendingOutputs();
    return;
  }
  ug_base::handleEvent(e);
}

UPlug* ug_patch_param_setter::addParameterOutput(PlugDatatype datatype) {
  auto* plug = new UPlug(this, DR_OUT, datatype);
  addPlug(plug);
  plug->setupBuffer();
  return plug;
}

// The size must match what bytes points to; the setters here pass 4 for one float or int32_t. A
// null pin is ignored.
void ug_patch_param_setter::sendToVoice(uint32_t time, UPlug* pin, int32_t voice, int32_t size,
                                        const void* bytes) {
  if (!pin) return;
  for (plug_link* l : pin->links) {
    UPlug* to = l->to;
    if (to->owner->getVoiceId() == voice)
      to->owner->queuePinEvent(time, to->index, to->datatype, bytes, size);
  }
}

void ug_patch_param_setter::setVoiceActive(uint32_t time, int32_t voice, float active) {
  if (voice < 0 || static_cast<size_t>(voice) >= lastActive_.size()) return;
  if (lastActive_[static_cast<size_t>(voice)] == active) return;
  lastActive_[static_cast<size_t>(voice)] = active;
  sendToVoice(time, getPlug(PN_VOICE_ACTIVE), voice, 4, &active);
}

// Unlike the active state, ids and gates are sent even when unchanged.
void ug_patch_param_setter::setVoiceId(uint32_t time, int32_t voice, int32_t key) {
  sendToVoice(time, getPlug(PN_VOICE_ID), voice, 4, &key);
}

void ug_patch_param_setter::setVoiceGate(uint32_t time, int32_t voice, float gate) {
  sendToVoice(time, getPlug(PN_GATE), voice, 4, &gate);
}

// Creates the setter on first use and returns the same one afterwards. If the slot holds another
// type, the result is null and the slot stays as it is, so callers must check.
ug_patch_param_setter* patch_parameter_setter(ug_container* container) {
  if (!container) return nullptr;
  if (auto* s = dynamic_cast<ug_patch_param_setter*>(container->parameterSetter)) return s;
  if (container->parameterSetter) return nullptr;  // a stand-in of another kind
  auto* s = new ug_patch_param_setter;
  container->addHelperModule(s);
  container->parameterSetter = s;
  return s;
}
