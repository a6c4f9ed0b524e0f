/*
 * Copies values that arrive on added input pins into patch parameters. addParameter builds one pin
 * per parameter while the graph is made, open notes which pins are fed by polyphonic modules, and
 * onPlugStateChange uses both lists to pick the parameter and the key slot for a change. The lists
 * are indexed by pin number less kFirstWatchedPin, so pins and parameters must be added in step.
 */
#include "patch/ug_patch_param_watcher.h"

#include "engine/module_factory.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/ug_patch_automator_out.h"

TW_REGISTER_AUDIO_MODULE(u"TW Patch Parameter Watcher", ug_patch_param_watcher,
                         {.nameId = 153, .groupId = 32829, .flags = kModuleFlagStructureView});

ug_patch_param_watcher::ug_patch_param_watcher() {
  flags |= UG_FLAG_NEVER_SUSPEND | UG_FLAG_PARAMETER_WATCHER;
}

constexpr PinTable<ug_patch_param_watcher::PN_COUNT> ug_patch_param_watcher::pinTable() {
  return pin_table<PN_COUNT>({
      pin<&ug_patch_param_watcher::midiIn_>(PN_MIDI_IN, u"MIDI In", DR_IN, u"0", u"", PF_PRIVATE),
      pin<&ug_patch_param_watcher::midiOut_>(PN_MIDI_OUT, u"MIDI Out", DR_OUT, u"", u"",
                                             PF_PRIVATE),
      pin<&ug_patch_param_watcher::voiceId_>(PN_VOICE_ID, u"Voice/VirtualVoiceId", DR_IN, u"0", u"",
                                             PF_HOST_CONNECTED | PF_POLYPHONIC),
  });
}
PinList ug_patch_param_watcher::pinList() const {
  return pin_list<&ug_patch_param_watcher::pinTable>();
}

void ug_patch_param_watcher::open() {
  // Sized anew at each open, so only parameters added before it get an entry. The first link of a
  // pin decides for it, and an unconnected pin counts as monophonic.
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
  // Pins 0 to 2 are the fixed ones and give a negative i, so a change of the voice id returns
  // here; pin 3 is watched_[0].
  const int32_t i = plug->index - kFirstWatchedPin;
  if (i < 0 || static_cast<size_t>(i) >= watched_.size()) return;
  // A pin added after open has no entry yet and is treated as monophonic, writing slot 0.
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
  UPlug* midiOut = getPlug(PN_MIDI_OUT);
  // Once the link is made, later parameters skip this; while the container has no automator
  // output, the next call tries again.
  if (midiOut && !midiOut->isConnected() && getParentContainer()) {
    if (ug_base* out = getParentContainer()->automatorOutput) {
      if (UPlug* hidden = out->getPlug(ug_patch_automator_out::PN_HIDDEN_IN))
        connect_plugs(midiOut, hidden);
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
    pm->createHostConnectedParameter(*pins[ug_patch_param_watcher::PN_VOICE_ID],
                                     w->getPlug(ug_patch_param_watcher::PN_VOICE_ID));
  }
  return w;
}
