#include "patch/ug_patch_param_watcher.h"

#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"

TW_REGISTER_AUDIO_MODULE(u"TW Patch Parameter Watcher", ug_patch_param_watcher);

ug_patch_param_watcher::ug_patch_param_watcher() {
  flags |= UG_FLAG_NEVER_SUSPEND | UG_FLAG_PARAMETER_WATCHER;
}

void ug_patch_param_watcher::listPins(InterfaceObjectArray& list) {
  addPin(list, &midiIn_, u"MIDI In", DR_IN, u"0", u"", PF_PRIVATE);
  addPin(list, &midiOut_, u"MIDI Out", DR_OUT, u"", u"", PF_PRIVATE);
  addPin(list, &voiceId_, u"Voice/VirtualVoiceId", DR_IN, u"0", u"",
         PF_HOST_CONNECTED | PF_POLYPHONIC);
}

void ug_patch_param_watcher::open() {
  polyphonicSource_.assign(watched_.size(), false);
  for (size_t i = 0; i < watched_.size(); ++i) {
    UPlug* in = getPlug(kFirstWatchedPin + static_cast<int32_t>(i));
    polyphonicSource_[i] =
        in && !in->links.empty() && (in->links.front()->from->owner->flags & UG_FLAG_POLYPHONIC);
  }
  ug_base::open();
  setProcess<&ug_base::processSleep>();
}

void ug_patch_param_watcher::onPlugStateChange(uint32_t time, UPlug* plug, int32_t state) {
  const int32_t i = plug->index - kFirstWatchedPin;
  if (i < 0 || static_cast<size_t>(i) >= watched_.size()) return;
  const bool perVoice = static_cast<size_t>(i) < polyphonicSource_.size() &&
                        polyphonicSource_[static_cast<size_t>(i)];
  watched_[static_cast<size_t>(i)]->setFromPin(perVoice ? voiceId_ : 0, plug);
}

void ug_patch_param_watcher::addParameter(dsp_patch_parameter_base* parameter, UPlug* output) {
  if (!parameter || !output) return;
  auto* in = new UPlug(this, DR_IN, output->datatype);
  in->flags |= UPF_NON_LINEAR;
  addPlug(in);
  in->setupBuffer();
  watched_.push_back(parameter);
  connect_plugs(output, in);
  UPlug* midiOut = getPlug(1);
  if (midiOut && !midiOut->isConnected() && parent) {
    if (ug_base* out = parent->automatorOutput) {
      if (UPlug* hidden = out->getPlug(1)) connect_plugs(midiOut, hidden);
    }
  }
}

ug_patch_param_watcher* patch_parameter_watcher(ug_container* container) {
  if (!container) return nullptr;
  Voice* first = container->GetVoice(0);
  if (ug_base* w = first ? first->FindParameterWatcher() : nullptr)
    return dynamic_cast<ug_patch_param_watcher*>(w);
  auto* w = new ug_patch_param_watcher;
  container->addHelperModule(w);
  // Its host-connected voice input is fed by an audio-side parameter of the voice id.
  if (audio_patch_manager* pm = audio_patch_manager_of(w)) {
    InterfaceObjectArray pins;
    w->listPins(pins);
    if (pins.size() > 2) pm->createHostConnectedParameter(*pins[2], w->getPlug(2));
  }
  return w;
}
