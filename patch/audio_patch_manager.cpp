/*
 * Owns the audio-side parameters of one container, switches their program, and routes automation
 * and voice starts to them. Parameters enter through append() and are filed by automation id in
 * learnMap_, which onAutomation() scans for every event. initialUpdate() sends the starting values
 * and rebuilds voiceParameters_, the list onVoiceStarted() walks, so it has to run before the
 * first voice starts. Program changes arrive through setProgram() or a container message, and both
 * end in applyProgram().
 */
#include "patch/audio_patch_manager.h"

#include <algorithm>

#include "core/automation_kind.h"
#include "core/doc_interfaces.h"
#include "core/interface_object.h"
#include "engine/message_stream.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_container.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/ug_patch_automator.h"
#include "patch/ug_patch_automator_out.h"

namespace {

// The top byte of an automation id is its kind; the low 24 bits say which one of that kind.
constexpr int32_t kKindMask = static_cast<int32_t>(0xFF000000u);
constexpr int32_t kMaxPrograms = 128;

// The persistent type of the audio-side parameter for a datatype; -1 for none.
PersistentTypeId dsp_type_for_datatype(int32_t datatype) {
  // These numbers are the type ids createParameterOfType() looks up in the persistence registry. A
  // datatype without one gives -1, which makes createParameter() return null.
  switch (datatype) {
    case DT_ENUM: return 21;
    case DT_STRING: return 20;
    case DT_BOOL: return 23;
    case DT_FLOAT: return 22;
    case DT_INT: return 24;
    case DT_BLOB: return 28;
    default: return -1;
  }
}

}  // namespace

// The patch container's manager takes precedence; the module's own is asked only when it has no
// patch container. The cast yields null for a manager of another type.
audio_patch_manager* audio_patch_manager_of(ug_base* module) {
  if (!module) return nullptr;
  ug_container* c = module->getPatchContainer();
  dsp_patch_manager* m = c ? c->getPatchManager() : module->getPatchManager();
  return dynamic_cast<audio_patch_manager*>(m);
}

audio_patch_manager::audio_patch_manager(ug_container* container) : container_(container) {}

// The list holds raw pointers that this object owns, deleted newest first.
audio_patch_manager::~audio_patch_manager() {
  for (auto it = parameters_.rbegin(); it != parameters_.rend(); ++it) delete *it;
}

int32_t audio_patch_manager::programCount() const {
  TwAudioMaster* master = container_ ? container_->master : nullptr;
  // The host's count is held to 1..128: a host reporting 0 still leaves program 0 selectable, and
  // one reporting 500 gives 128. Without an engine the limit is 128.
  return master ? std::clamp(master->host().getProgramCount(), 1, kMaxPrograms) : kMaxPrograms;
}

bool audio_patch_manager::selectable(int32_t program) const {
  return program >= 0 && program < programCount();
}

void audio_patch_manager::setState(int32_t program, int32_t midiChannel, int32_t voiceMode) {
  // An unselectable number falls back to program 0 here, while setProgram() ignores it. Nothing is
  // sent to the pins.
  program_ = selectable(program) ? program : 0;
  midiChannel_ = midiChannel;
  voiceMode_ = voiceMode;
}

dsp_patch_parameter_base* audio_patch_manager::append(std::unique_ptr<dsp_patch_parameter_base> p) {
  if (!p) return nullptr;
  p->setManager(this);
  parameters_.push_back(p.release());
  // Both lists hold at most one entry per parameter, so reserving here keeps later filing and
  // voice updates from allocating.
  learnMap_.reserve(parameters_.size());
  voiceParameters_.reserve(parameters_.size());
  return parameters_.back();
}

dsp_patch_parameter_base* audio_patch_manager::createParameterOfType(PersistentTypeId typeId) {
  return append(PersistenceRegistry::instance().create_as<dsp_patch_parameter_base>(typeId));
}

dsp_patch_parameter_base* audio_patch_manager::createParameter(const ModuleParameterInfo& d,
                                                               const InterfaceObject& pin,
                                                               UPlug* target) {
  const PersistentTypeId type = dsp_type_for_datatype(d.datatype);
  if (type < 0) return nullptr;
  dsp_patch_parameter_base* p = createParameterOfType(type);
  if (!p) return nullptr;
  TwAudioMaster* master = container_ ? container_->master : nullptr;
  p->setHandle(master ? master->nextAnonymous() : -1);
  p->registerWith(master);
  const bool polyphonic = (pin.getFlags() & PF_POLYPHONIC) != 0;
  const bool gate = (pin.getFlags() & PF_FLAG_0x800000) != 0;
  // The description comes before the automation id because assignController() picks the filing key
  // by isPolyphonic().
  p->initFromDescription(d, polyphonic, gate);
  p->setAutomationId(d.automation);  // filed by kind when polyphonic
  if (target) p->bindThroughSetter({target});
  return p;
}

dsp_patch_parameter_base* audio_patch_manager::createHostConnectedParameter(
    const InterfaceObject& pin, UPlug* target) {
  ModuleParameterInfo d;
  d.flags = 0x2;
  d.name = pin.getName();
  if (pin.getName() == u"Voice/Active") {
    d.automation = kAutomationVoiceActive;
    d.datatype = DT_FLOAT;
  } else {
    // Any pin name other than "Voice/Active" is treated as the virtual voice id.
    d.automation = kAutomationVirtualVoiceId;
    d.datatype = DT_INT;
  }
  return createParameter(d, pin, target);
}

ug_patch_automator* audio_patch_manager::patchAutomator() const {
  return container_ ? dynamic_cast<ug_patch_automator*>(container_->patchAutomator) : nullptr;
}

ug_patch_automator_out* audio_patch_manager::automationOutput() const {
  return container_ ? dynamic_cast<ug_patch_automator_out*>(container_->automatorOutput) : nullptr;
}

// ---------------------------------------------------------------------------- programs

void audio_patch_manager::setProgram(int32_t program, uint32_t hostRequest) {
  if (!selectable(program)) return;
  TwAudioMaster* master = container_ ? container_->master : nullptr;
  // The host's own change: it set the number it reads back when it asked (and may have asked
  // for another since).
  if (master && hostRequest == 0) master->host().onAudioProgramChange(program);
  program_ = program;
  // applyProgram() reads program_, so the new number must be stored first.
  applyProgram();
  interThreadQue* q = master ? master->audioToGuiQueue() : nullptr;
  if (q && container_) {
    my_msg_que_output_stream s(q, container_->handle, msg_id::pat2);
    // Byte length of the body: two 32-bit integers, the program and the request number.
    s.writeInt(8);
    s.writeInt(program);
    s.writeInt(static_cast<int32_t>(hostRequest));
    s.send();
  }
}

void audio_patch_manager::applyProgram() {
  if (ug_patch_automator_out* out = automationOutput()) out->sendProgramChange(program_);
  if (container_) container_->ProgramChange(container_, program_);
  for (dsp_patch_parameter_base* p : parameters_) {
    // Polyphonic parameters are left out; their values go out per key in onVoiceStarted().
    if (!p->isPolyphonic()) p->sendWithAutomation(true, 0);
  }
}

void audio_patch_manager::onContainerMessage(int32_t messageId, my_input_stream& stream) {
  const int32_t value = stream.readInt();
  if (stream.overrun()) return;
  // Unlike setProgram(), this path tells neither the host nor the panel side.
  if (messageId == msg_id::setp) {
    if (!selectable(value)) return;  // a program the host does not see
    program_ = value;
    applyProgram();
  } else if (messageId == msg_id::mono) {
    voiceMode_ = value;
  }
}

// ---------------------------------------------------------------------------- automation

void audio_patch_manager::unfile(dsp_patch_parameter_base* parameter) {
  for (auto it = learnMap_.begin(); it != learnMap_.end(); ++it) {
    if (it->second == parameter) {
      learnMap_.erase(it);
      return;
    }
  }
}

void audio_patch_manager::assignController(dsp_patch_parameter_base* parameter, int32_t id) {
  if (!parameter) return;
  parameter->setAutomationIdField(id);
  // Removing the old entry first keeps one entry per parameter, which unfile() relies on when it
  // stops at the first match.
  unfile(parameter);
  if (learnArmed_ == parameter) learnArmed_ = nullptr;
  if (id >= 0) {
    // A polyphonic parameter is filed under its kind alone, so one entry serves all keys. Several
    // parameters may share a key.
    const int32_t key = parameter->isPolyphonic() ? (id & kKindMask) : id;
    // Ordered by id; one entry per parameter, so the reserved room is never exceeded.
    auto pos = std::upper_bound(learnMap_.begin(), learnMap_.end(), key,
                                [](int32_t k, const auto& entry) { return k < entry.first; });
    learnMap_.insert(pos, {key, parameter});
  } else if (id == kAutomationLearning) {
    learnArmed_ = parameter;
  }
}

void audio_patch_manager::onAutomation(uint32_t time, int32_t id, float value) {
  // The first event after arming assigns its id to the armed parameter, which also disarms it. The
  // same event then falls through to the lookup below, so its value is applied too.
  if (dsp_patch_parameter_base* armed = learnArmed_) {
    assignController(armed, id);
    TwAudioMaster* master = container_ ? container_->master : nullptr;
    if (interThreadQue* q = master ? master->audioToGuiQueue() : nullptr) {
      my_msg_que_output_stream s(q, armed->handle(), msg_id::lern);
      s.writeInt(4);
      s.writeInt(id);
      s.send();
    }
  }
  const int32_t kind = static_cast<int32_t>(static_cast<uint32_t>(id) >> 24);
  if (kind > AK_BENDER) {  // a voice's kind: every key of it
    // For a voice kind 0xKK, id 0xKK00003C gives the key 0xKK000000 and voice 60 (0x3C). These
    // loops iterate learnMap_ directly, so setFromAutomation() must not file or unfile anything.
    const int32_t key = id & kKindMask;
    for (const auto& [filed, p] : learnMap_) {
      if (filed == key) p->setFromAutomation(time, p->isPolyphonic() ? (id & 0x7F) : 0, value);
    }
  }
  for (const auto& [filed, p] : learnMap_) {
    if (filed == id) p->setFromAutomation(time, 0, value);
  }
}

// ---------------------------------------------------------------------------- voices

void audio_patch_manager::initialUpdate() {
  const uint32_t start = container_ && container_->master ? container_->master->clock : 0;
  voiceParameters_.clear();
  for (dsp_patch_parameter_base* p : parameters_) {
    // Watched parameters get no starting value and, skipped here, no update at voice start either.
    if (p->isWatched()) continue;
    if (!p->isPolyphonic()) {
      p->sendToPins(start, 0);
      continue;
    }
    if (UPlug* bound = p->boundPin(); bound && !p->setterPins().empty()) {
      // No voice is known yet, so the pins start at zero. The size is capped at the 8 bytes of
      // this buffer; variable-size values are sent empty.
      const uint8_t zero[8] = {};
      const int32_t size = p->isVariableSize() ? 0 : p->valueSize(0, 0);
      send_to_connections(start, p->setterPins().front(), size > 8 ? 8 : size, zero);
      (void)bound;
    }
    if (!p->isPolyphonicGate()) voiceParameters_.push_back(p);
  }
}

void audio_patch_manager::onVoiceStarted(uint32_t time, int32_t key, bool, bool newPhrase) {
  if (key < 0 || key > 127) return;
  const bool retrigger = newPhrase;
  for (dsp_patch_parameter_base* p : voiceParameters_) {
    if (p->automationId() == kAutomationVoiceTrigger) {
      if (!retrigger) continue;
      // One counter serves all keys, so each new phrase stores a different number. It must be
      // stored before sendToPins() below.
      ++triggerCounter_;
      if (PatchStorageBase* s = p->storage(key)) {
        const int32_t v = triggerCounter_;
        s->set(&v, 4, p->currentProgramSlot());
      }
    }
    p->sendToPins(time, key);
  }
}
