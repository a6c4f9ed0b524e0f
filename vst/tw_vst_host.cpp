// TwVst's answers to the host about parameters, programs, chunks, names, capabilities, pins and
// speakers. Texts go into the host's buffers within the sizes given here (32 bytes for
// parameter texts and the vendor and product strings, 24 for program names, 20 for the effect
// name, 64 and 8 for pin labels).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/container.h"
#include "core/plug.h"
#include "engine/tw_audio_master.h"
#include "patch/patch_manager.h"
#include "vst/host_texts.h"
#include "vst/tw_vst.h"

namespace {

constexpr int32_t kParameterTextBytes = 32;
constexpr int32_t kProgramNameBytes = 24;
constexpr int32_t kEffectNameBytes = 20;
constexpr int32_t kVendorBytes = 32;
constexpr int32_t kCapabilityBytes = 64;

}  // namespace

// ---- parameters ----

void TwVst::buildHostParameters() {
  if (auto* manager = dynamic_cast<CPatchManager*>(root_->GetPatchManager()))
    hostParameters_.build(*manager, *this);
  setNumParams(hostParameters_.count());
  app_.SetParameterSlots(hostParameters_.ringSlots());
  displays_ = std::make_unique<HostDisplays>(hostParameters_.count());
  displayChanged_.assign(static_cast<size_t>(hostParameters_.count()), 1);
  displaysChanged_ = true;
  publishChangedDisplays();
}

void TwVst::displayChanged(int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= displayChanged_.size()) return;
  // The creating thread's own host change: the audio thread makes its text from the host's value.
  if (index == creatingThreadChange_) return;
  displayChanged_[static_cast<size_t>(index)] = 1;
  displaysChanged_ = true;
}

void TwVst::publishChangedDisplays() {
  if (!displaysChanged_ || !displays_ || closing_) return;
  displaysChanged_ = false;
  for (size_t i = 0; i < displayChanged_.size(); ++i) {
    if (!displayChanged_[i]) continue;
    displayChanged_[i] = 0;
    param_info_new* p = hostParameters_.at(static_cast<int32_t>(i));
    if (!p) continue;
    char text[kParameterTextBytes];
    host_text(p->getDisplay(), kParameterTextBytes - 1, text, kParameterTextBytes);
    PatchParameter_base* parameter = p->parameter();
    displays_->publish(static_cast<int32_t>(i), text, parameter->hostVersion(),
                       parameter->normalisedTextForm());
  }
}

void TwVst::setParameter(int32_t index, float value) {
  if (!hostParameters_.at(index)) return;
  // Host values are normalised: NaN and infinities are ignored, the rest held to 0..1.
  if (!std::isfinite(value)) return;
  value = std::clamp(value, 0.0f, 1.0f);
  if (app_.IsGuiThread()) {
    {
      std::lock_guard<GuiLock> guard(lock_);
      enterGuiSide();
      // Its own change is not formatted here (the audio thread makes that text when it asks,
      // from the value), so a burst formats nothing; what else the entry changed is published.
      creatingThreadChange_ = index;
      hostParameters_.setParameter(index, value, true, nullptr);
      creatingThreadChange_ = -1;
      publishChangedDisplays();
    }
    leaveGuiSide();
    return;
  }
  // Another thread: only the parameter's own value and the engine's ring are touched.
  queueFromHostThread(index, value);
}

void TwVst::queueFromHostThread(int32_t index, float value) {
  const EngineGate::RingUse use(gate_);
  hostParameters_.setParameter(index, value, false, use.engine());
}

void TwVst::queueProgramFromHostThread(int32_t program) {
  const EngineGate::RingUse use(gate_);
  hostParameters_.queueProgram(program, use.engine());
}

void TwVst::handOverHostChanges() {
  if (closing_) return;
  if (TwAudioMaster* running = gate_.published()) {
    // Behind the host's changes already in the ring, which the GUI side would otherwise overtake.
    hostParameters_.applyKept(running, {});
    takeHostValues();
    return;
  }
  // Audio stopped: once no block can run in the engine, what waits in its ring comes back here
  // (once: no thread queues into it now), so the GUI side holds the whole state (a chunk saved
  // now has it); the audio side hears of it from the GUI side when it starts again. When the
  // engine went, its ring went with it (takeBack(nullptr)).
  TwAudioMaster* engine = app_.Engine();
  if (gate_.takeBackDue(engine != nullptr)) {
    // What the audio side did before it stopped came before the host's changes still in its
    // ring: a MIDI program change it played goes to the GUI side first (the values set after
    // it belong to that program), and is not lost with the queue when the engine is built
    // again (a new sample rate or block size).
    if (engine) {
      app_.DeliverAudioSideMessages();
      engine = app_.Engine();  // a delivery may stop it
    }
    hostParameters_.takeBack(engine);
  }
  HostChangeScope hostChange(this);
  hostParameters_.applyKept(nullptr, [this](int32_t program) { selectHostProgram(program); });
  takeHostValues();
}

void TwVst::takeHostValues() {
  // Programs and values the host set on other threads are this side's before it answers or
  // saves anything.
  HostChangeScope hostChange(this);
  hostParameters_.takeHostValues(
      [this](int32_t program, uint32_t request) { followHostProgram(program, request); });
}

void TwVst::selectHostProgram(int32_t program) {
  if (program < 0 || program >= numPrograms() || !root_) return;
  HostChangeScope hostChange(this);
  struct Selecting {
    bool& flag;
    explicit Selecting(bool& f) : flag(f) { flag = true; }
    ~Selecting() { flag = false; }
  } selecting(selectingHostProgram_);
  programContainer()->SetCurrentProgram(program);
}

void TwVst::followHostProgram(int32_t program, uint32_t request) {
  if (program < 0 || program >= numPrograms() || !root_) return;
  if (IDocPatchManager* manager = programContainer()->OwnPatchManager())
    manager->FollowAudioProgram(program, request);
}

bool TwVst::followHostProgramRequest(uint32_t request) {
  return hostParameters_.followProgramRequest(request);
}

float TwVst::getParameter(int32_t index) {
  param_info_new* p = hostParameters_.at(index);
  if (!p) return 0.0f;
  if (app_.IsGuiThread()) {
    float answer = 0.0f;
    {
      std::lock_guard<GuiLock> guard(lock_);
      enterGuiSide();
      app_.ServiceQueues();
      answer = p->getValue();
      publishChangedDisplays();
    }
    leaveGuiSide();
    return answer;
  }
  // A program change made on the audio thread that the GUI side has not followed yet (values
  // are the parameter's at once): another thread lets it follow first, the audio thread reads
  // what there is.
  if (hostParameters_.programWaits() && !onAudioThread()) {
    std::lock_guard<GuiLock> guard(lock_);
    handOverHostChanges();
    publishChangedDisplays();
  }
  return p->getValue();
}

bool TwVst::canParameterBeAutomated(int32_t index) {
  param_info_new* p = hostParameters_.at(index);
  return p && p->canBeAutomated() && !p->refusesAutomation();
}

void TwVst::getParameterName(int32_t index, char* text) {
  app_.ServiceQueues();
  param_info_new* p = hostParameters_.at(index);
  host_text(p ? p->getName() : CString(), kParameterTextBytes - 1, text, kParameterTextBytes);
}

void TwVst::getParameterDisplay(int32_t index, char* text) {
  param_info_new* p = hostParameters_.at(index);
  if (onAudioThread()) {
    // Without the GUI side: the text of the value the host reads, the published one when it
    // shows that value's host change or a later change.
    char shown[HostDisplays::kBytes] = {};
    if (p && displays_) {
      const param_info_new::HostValue v = p->hostValue();
      displays_->read(index, v.value, v.version, shown);
    }
    std::memcpy(text, shown, std::strlen(shown) + 1);
    return;
  }
  app_.ServiceQueues();
  host_text(p ? p->getDisplay() : CString(), kParameterTextBytes - 1, text, kParameterTextBytes);
}

void TwVst::getParameterLabel(int32_t index, char* text) {
  param_info_new* p = hostParameters_.at(index);
  host_text(p ? p->getLabel() : CString(), kParameterTextBytes - 1, text, kParameterTextBytes);
}

void TwVst::automateParameter(int32_t hostIndex, float normalized) {
  // Every change of the parameter on the GUI side comes here: the audio thread's display text
  // follows when the GUI side next publishes (formatting it at every change would cost a burst
  // of host changes more than the changes themselves); meanwhile a host value shows at once,
  // made from the value there (HostDisplays).
  displayChanged(hostIndex);
  if (constructing_) return;
  hostParameters_.automateParameter(hostIndex, normalized);
}

void TwVst::automateHost(int32_t index, float value) {
  // No host callback while the instance is being built: the host does not know it yet.
  if (constructing_) return;
  gestures_.automate(index, value);
}

// ---- programs ----

void TwVst::setProgram(int32_t program) {
  if (program < 0 || program >= numPrograms()) return;
  curProgram_.store(program);
  if (app_.IsGuiThread()) {
    // A change from another thread that still waits for the audio side brings this one.
    hostParameters_.programParameter().overrule(program);
    selectHostProgram(program);
    return;
  }
  // Program changes from other threads travel through the engine's ring, as parameter changes
  // do, without the GUI side's lock. While none takes them the change is kept, and the GUI side
  // passes it on at its next entry (see handOverHostChanges), where it also follows a change
  // the ring carries; every entry that answers or saves state comes there first.
  queueProgramFromHostThread(program);
}

bool TwVst::getProgramNameIndexed(int32_t category, int32_t index, char* text) {
  (void)category;
  app_.ServiceQueues();
  if (index < 0 || index >= numPrograms() || !root_) {
    text[0] = 0;
    return false;
  }
  host_text(programContainer()->GetProgramName(index), kProgramNameBytes - 1, text,
            kProgramNameBytes);
  return true;
}

void TwVst::getProgramName(char* text) { getProgramNameIndexed(0, curProgram_, text); }

void TwVst::setProgramName(const char* text) {
  if (!root_) return;
  HostChangeScope hostChange(this);
  programContainer()->SetCurrentProgramName(widen_host_text(text, kProgramNameBytes));
}

bool TwVst::copyProgram(int32_t destination) {
  if (destination < 0 || destination >= numPrograms() || !root_) return false;
  HostChangeScope hostChange(this);
  programContainer()->CopyPatch(destination, destination);
  return true;
}

// ---- chunks ----

int32_t TwVst::getChunk(void** data, bool isPreset) {
  *data = nullptr;
  if (!root_) return 0;
  app_.ServiceQueues();
  const uint8_t* bytes = nullptr;
  const int32_t size = programContainer()->GetChunk(&bytes, isPreset);
  *data = const_cast<uint8_t*>(bytes);
  return size;
}

int32_t TwVst::setChunk(void* data, int32_t byteSize, bool isPreset) {
  if (!root_ || !data || byteSize <= 0) return 0;
  app_.ServiceQueues();
  HostChangeScope hostChange(this);
  // The host's values set before the chunk give way to it, on both sides.
  hostParameters_.giveWayToChunk(!isPreset);
  const int32_t answer = programContainer()->SetChunk(data, byteSize, isPreset);
  hostParameters_.chunkLoaded();
  return answer;
}

// ---- names and capabilities ----

bool TwVst::getEffectName(char* text) {
  host_text(root_ ? root_->GetTitle() : CString(), 31, text, kEffectNameBytes);
  return true;
}

bool TwVst::getVendorString(char* text) {
  host_text(app_.GetVendorString(), kVendorBytes - 1, text, kVendorBytes);
  return true;
}

bool TwVst::getProductString(char* text) {
  // The project's product text, or when it gives none the project's name (the title of the
  // container the host sees, which is also the effect name).
  CString product = document() ? document()->ProductText() : CString();
  if (product.empty() && root_) product = root_->GetTitle();
  host_text(product, kVendorBytes - 1, text, kVendorBytes);
  return true;
}

int32_t TwVst::canDo(const char* text) {
  const std::string_view what = host_capability(text, kCapabilityBytes);
  // Hosts that ask only for the event forms (some ask nothing else) get the MIDI answers.
  if (what == "receiveVstMidiEvent" || what == "receiveVstEvents")
    return root_ && root_->FirstMidiInput() ? 1 : -1;
  if (what == "sendVstMidiEvent" || what == "sendVstEvents")
    return root_ && root_->FirstMidiOutput() ? 1 : -1;
  if (what == "sendVstTimeInfo")
    return (documentFlags() & CTonweaverDocBase::kFlagTimeInfo) ? 1 : -1;
  return 0;
}

int32_t TwVst::getPlugCategory() {
  if (documentFlags() & CTonweaverDocBase::kFlagSynth) return vst::kPlugCategSynth;
  if (numOutputs() > 2 || numInputs() > 2) return vst::kPlugSurroundFx;
  return vst::kPlugCategEffect;
}

// ---- pins and speakers ----

bool TwVst::getOutputProperties(int32_t index, vst::VstPinProperties* properties) {
  std::memset(properties, 0, sizeof *properties);
  if (!root_ || index < 0 || index >= numOutputs()) return false;
  IPlug* plug = root_->FindPlugByType(DR_OUT, DT_VOLTS, index);
  if (!plug) return false;
  const bool stereo = numOutputs() >= 2 && numOutputs() % 2 == 0 &&
                      (documentFlags() & CTonweaverDocBase::kFlagStereoPairs) != 0;
  properties->flags = vst::kVstPinIsActive | (stereo ? vst::kVstPinIsStereo : 0);
  const CString name = plug->getName();
  host_text(name, vst::kVstMaxLabelLen - 1, properties->label, vst::kVstMaxLabelLen);
  host_text(name, vst::kVstMaxShortLabelLen - 1, properties->shortLabel, vst::kVstMaxShortLabelLen);
  return true;
}

bool TwVst::getSpeakerArrangement(vst::VstSpeakerArrangement** input,
                                  vst::VstSpeakerArrangement** output) {
  *input = inputArrangement_;
  *output = outputArrangement_;
  return true;
}

namespace {

// Copies the host's arrangement into ours, never more speakers than ours can hold.
void match_arrangement(vst::VstSpeakerArrangement* ours, int32_t ourChannels,
                       const vst::VstSpeakerArrangement& host) {
  const int32_t n = std::clamp(host.numChannels, 0, vst::speaker_capacity(ourChannels));
  ours->type = host.type;
  ours->numChannels = n;
  for (int32_t i = 0; i < n; ++i) {
    // Indexed through a pointer: the host's record holds numChannels speakers, past the
    // declared eight.
    const vst::VstSpeakerProperties* from = &host.speakers[0] + i;
    vst::VstSpeakerProperties* to = &ours->speakers[0] + i;
    std::memcpy(to, from, sizeof *to);
  }
}

void remake_arrangement(vst::VstSpeakerArrangement* ours, int32_t channels) {
  std::memset(ours, 0, vst::speaker_arrangement_bytes(channels));
  ours->numChannels = channels;
  ours->type = speaker_arrangement_type_for(channels);
}

}  // namespace

bool TwVst::setSpeakerArrangement(vst::VstSpeakerArrangement* input,
                                  vst::VstSpeakerArrangement* output) {
  if (!input || !output || !inputArrangement_ || !outputArrangement_) return false;
  bool taken = true;
  const bool mono = document() && document()->MonoAllowed();
  if (input->numChannels >= 0 && (input->numChannels == numInputs() || (mono && numInputs() < 3))) {
    match_arrangement(inputArrangement_, numInputs(), *input);
  } else {
    remake_arrangement(inputArrangement_, numInputs());
    taken = false;
  }
  if (output->numChannels >= 0 && output->numChannels == numOutputs()) {
    match_arrangement(outputArrangement_, numOutputs(), *output);
  } else {
    remake_arrangement(outputArrangement_, numOutputs());
    taken = false;
  }
  return taken;
}
