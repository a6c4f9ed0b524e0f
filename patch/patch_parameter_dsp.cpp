// The panel-side parameters and patch manager facing the audio side: making and binding the
// twins when the graph is built, and reading the twins' messages.

#include <vector>

#include "core/cug.h"
#include "core/plug.h"
#include "engine/message_stream.h"
#include "engine/ug_container.h"
#include "patch/audio_patch_manager.h"
#include "patch/dsp_patch_parameter.h"
#include "patch/patch_manager.h"
#include "patch/patch_parameter.h"
#include "patch/typed_patch_parameter.h"

// Builds the audio-side twins of the panel's parameters and loads them with the panel's present
// state. The container's previous audio manager is deleted, the new one gets program, channel and
// voice mode, and each parameter that needs a twin is then bound to the one created for its type
// id. Binding fills the twin completely (storage, values, rooms, metadata, automation) before
// connecting it to a listed connection or to the module pin found by boundAudioPin. In the other
// direction, onUiMessage unpacks a twin's message into bytes for receiveFromDsp. A type id that
// yields no twin leaves its parameter unbound.
void CPatchManager::CreateDspPatchManager(ug_container* container) {
  if (!container) return;
  delete container->patchManager;
  auto* twin = new audio_patch_manager(container);
  container->patchManager = twin;
  twin->setState(currentProgram_, midiChannel_, voiceMode_);
  for (const Entry& e : entries_) {
    PatchParameter_base* p = e.parameter.get();
    if (!p->needsDspParameter()) continue;
    if (dsp_patch_parameter_base* d = twin->createParameterOfType(p->dspTypeId()))
      p->bindDspParameter(d);
  }
}

// Searches the owner's pins for the first one bound to this parameter's id. An owner that is no
// CUG, or has no such pin, gives AudioPin's default values.
PatchParameter_base::AudioPin PatchParameter_base::boundAudioPin() const {
  AudioPin found;
  auto* owner = dynamic_cast<CUG*>(owner_);
  if (!owner) return found;
  for (IPlug* pin : owner->Plugs()) {
    if (pin->isGuiPlug() && !pin->testFlags0x8400()) continue;
    if (!pin->isParameterBound() || pin->getParameterId() != parameterId_) continue;
    found.index = owner->GetDspPlugIndex(pin);
    // A pin for which testFlags0x8400 holds does not count as an output even when its direction is
    // DR_OUT, so bindDspParameter still copies the stored values to its twin.
    found.isOutput = pin->getDirection() == DR_OUT && !pin->testFlags0x8400();
    break;
  }
  return found;
}

bool PatchParameter_base::isAudioOutput() const { return boundAudioPin().isOutput; }

void PatchParameter_base::bindDspParameter(dsp_patch_parameter_base* twin) {
  if (!twin) return;
  twin->setHandle(getHandle());

  const AudioPin bound = boundAudioPin();
  twin->setPolyphonic(polyphonic_, polyphonicGate_);
  twin->setReportAtOnce(ownerIsSdk1_);
  // Storage must exist before the values are copied below. The twin gets at least one voice, even
  // when this side has none.
  const int32_t slots = ignoresProgramChange() ? 1 : kParameterPrograms;
  twin->allocateStorage(slots, voiceCount() > 0 ? voiceCount() : 1);
  // A twin bound to an output pin is not given the stored values. The loops stop at the smaller
  // voice and slot counts, so the two sides may differ in size.
  if (!bound.isOutput) {
    for (int32_t v = 0; v < voiceCount() && v < twin->voiceCount(); ++v) {
      const PatchStorageBase* from = storage(v);
      PatchStorageBase* to = twin->storage(v);
      for (int32_t slot = 0; slot < from->count() && slot < to->count(); ++slot) {
        // Null data goes with size 0: a text or blob slot never set here becomes an empty value
        // that is present in the twin.
        to->set(from->data(slot), from->data(slot) ? from->size(slot) : 0, slot);
      }
    }
  }
  // The rooms this side hands the twin, and the room each of its text or blob slots has now.
  rooms_ = std::make_shared<TwinRooms>();
  twin->setRooms(rooms_);
  twinRoom_.clear();
  twinSlots_ = twin->programSlots();
  // Capacities are read after the copy, because copying may have enlarged the slots. They are
  // listed voice by voice: with 4 slots per voice, voice 1 slot 2 is entry 6. Fixed-size
  // parameters leave the list empty.
  for (int32_t v = 0; isVariableSize() && v < twin->voiceCount(); ++v) {
    const auto* s = dynamic_cast<const PatchStorageVariableSize*>(twin->storage(v));
    for (int32_t slot = 0; slot < twinSlots_; ++slot)
      twinRoom_.push_back(s ? s->capacity(slot) : 0);
  }
  configureDspParameter(twin);
  twin->setAutomationSysex(sysex_);
  twin->setAutomationId(automationId_);
  twin->setHostVersion(hostVersion_);
  twin->setOwnerHandle(owner_ ? owner_->getHandle() : -1);
  // Listed connections take precedence; the module pin is used only when there are none.
  if (!dspConnections_.empty()) {
    twin->bindThroughSetter(dspConnections_);
  } else {
    twin->bindToModulePin(bound.index);
  }
  // The list serves one binding. Unless it is filled again, the next binding goes to the module
  // pin.
  dspConnections_.clear();
}

void PatchParameter_base::onUiMessage(int32_t messageId, my_input_stream& payload) {
  // A negative remainder counts as zero. An empty payload is still passed on, with size 0 and a
  // pointer that may be null.
  std::vector<uint8_t> bytes(
      static_cast<size_t>(payload.remaining() > 0 ? payload.remaining() : 0));
  if (!bytes.empty()) payload.read(bytes.data(), static_cast<int32_t>(bytes.size()));
  receiveFromDsp(messageId, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Copies the metadata that depends on the value type. A twin of another type fails the cast and is
// left as it is; bool and blob parameters have nothing to copy.
template <class T, class Meta>
void PatchParameter<T, Meta>::configureDspParameter(dsp_patch_parameter_base* twin) {
  auto* typed = dynamic_cast<dsp_patch_parameter<T, Meta>*>(twin);
  if (!typed) return;
  if constexpr (kRanged) {
    typed->metadata().minimum = meta_.minimum;
    typed->metadata().maximum = meta_.maximum;
  } else if constexpr (kEnum) {
    typed->setEnumList(meta_.getEnumList());
  } else if constexpr (kFilename) {
    typed->metadata().setFileExtension(meta_.getFileExtension());
  }
}

// The class instantiations in typed_patch_parameter.cpp cannot see this body, so the member is
// instantiated here for each type. A new parameter type needs a line here too, or it will not
// link.
template void PatchParameter<float, MetaData_ranged<float>>::configureDspParameter(
    dsp_patch_parameter_base*);
template void PatchParameter<int, MetaData_ranged<int>>::configureDspParameter(
    dsp_patch_parameter_base*);
template void PatchParameter<int, MetaData_enum>::configureDspParameter(dsp_patch_parameter_base*);
template void PatchParameter<bool, MetaData_none>::configureDspParameter(dsp_patch_parameter_base*);
template void PatchParameter<CString, MetaData_filename>::configureDspParameter(
    dsp_patch_parameter_base*);
template void PatchParameter<MpBlob, MetaData_none>::configureDspParameter(
    dsp_patch_parameter_base*);
