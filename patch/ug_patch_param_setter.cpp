#include "patch/ug_patch_param_setter.h"

#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"

TW_REGISTER_AUDIO_MODULE(u"TW Patch Parameter Setter", ug_patch_param_setter);

ug_patch_param_setter::ug_patch_param_setter() {
  flags |= UG_FLAG_NEVER_SUSPEND | UG_FLAG_AUTOMATOR_MIDI_IN;
}

void ug_patch_param_setter::listPins(InterfaceObjectArray& list) {
  addPin(list, &midiIn_, u"MIDI In", DR_IN, u"0");
  addPin(list, &midiOut_, u"MIDI Out", DR_OUT);
  addPin(list, &active_, u"VoiceActive", DR_OUT);
  addPin(list, &voiceId_, u"VoiceId", DR_OUT);
  addPin(list, &gate_, u"Gate", DR_OUT);
}

void ug_patch_param_setter::open() {
  for (int32_t i : {kVoiceActivePin, kVoiceIdPin, kGatePin}) {
    if (UPlug* p = getPlug(i)) p->flags |= UPF_PENDING;
  }
  const int32_t voices = parent ? parent->GetVoiceCount() : 1;
  lastActive_.assign(static_cast<size_t>(voices > 0 ? voices : 1), 0.0f);
  ug_base::open();
  setProcess<&ug_base::processSleep>();
}

void ug_patch_param_setter::handleEvent(TonweaverEvent* e) {
  if (e->eventType == UET_REPLAY_HELD_KEYS) {
    if (parent) parent->ReplayHeldKeys(e->timeStamp);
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

void ug_patch_param_setter::sendToVoice(uint32_t time, UPlug* pin, int32_t voice, int32_t size,
                                        const void* bytes) {
  if (!pin) return;
  for (plug_link* l : pin->links) {
    UPlug* to = l->to;
    if (to->owner->voiceId == voice)
      to->owner->queuePinEvent(time, to->index, to->datatype, bytes, size);
  }
}

void ug_patch_param_setter::setVoiceActive(uint32_t time, int32_t voice, float active) {
  if (voice < 0 || static_cast<size_t>(voice) >= lastActive_.size()) return;
  if (lastActive_[static_cast<size_t>(voice)] == active) return;
  lastActive_[static_cast<size_t>(voice)] = active;
  sendToVoice(time, getPlug(kVoiceActivePin), voice, 4, &active);
}

void ug_patch_param_setter::setVoiceId(uint32_t time, int32_t voice, int32_t key) {
  sendToVoice(time, getPlug(kVoiceIdPin), voice, 4, &key);
}

void ug_patch_param_setter::setVoiceGate(uint32_t time, int32_t voice, float gate) {
  sendToVoice(time, getPlug(kGatePin), voice, 4, &gate);
}

ug_patch_param_setter* patch_parameter_setter(ug_container* container) {
  if (!container) return nullptr;
  if (auto* s = dynamic_cast<ug_patch_param_setter*>(container->parameterSetter)) return s;
  if (container->parameterSetter) return nullptr;  // a stand-in of another kind
  auto* s = new ug_patch_param_setter;
  container->addHelperModule(s);
  container->parameterSetter = s;
  return s;
}
