/*
 * Keeps a parameter's values on the audio side, one storage per voice with one slot per program,
 * and moves them between panel messages, automation, the host and module pins. Values arrive as
 * bytes through store, whose answer tells most callers whether there is anything to pass on; they
 * leave through sendToPin, and reportToGui flags the slots that writeToQue later sends to the
 * panel side. The base class deals in bytes alone, and the template adds the conversions between
 * those bytes, its value type and the normalised form. Storage has to exist before a pin is bound,
 * because primePin sizes the plugs from it.
 */
#include "patch/dsp_patch_parameter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/conversion.h"
#include "core/doc_interfaces.h"
#include "core/enum_list.h"
#include "engine/message_stream.h"
#include "engine/pin_value.h"
#include "engine/tw_audio_master.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"
#include "patch/audio_patch_manager.h"
#include "patch/host_version.h"
#include "patch/ug_patch_automator_out.h"
#include "patch/ug_patch_param_setter.h"
#include "patch/ug_patch_param_watcher.h"

namespace {

// Size in bytes of the stack buffer that receives a fixed-size value from a message; a larger size
// is refused.
constexpr int32_t kLargestScalar = 8;

// Takes the results of divisions that may have a zero divisor: a range with equal ends gives 0/0
// for a value on them, which comes out as 0.
float limit_unit(float q) {
  if (q > 1.0f) return 1.0f;
  if (!(q >= 0.0f)) return 0.0f;  // negative or not a number
  return q;
}

}  // namespace

// ---------------------------------------------------------------------------- base

dsp_patch_parameter_base::dsp_patch_parameter_base() = default;

// The queue may still hold this object from requestWrite and the master finds it by its handle, so
// both must forget it before its memory goes.
dsp_patch_parameter_base::~dsp_patch_parameter_base() {
  if (registeredWith_) {
    if (interThreadQue* q = registeredWith_->audioToGuiQueue()) q->removePendingClient(this);
    registeredWith_->unregisterHandle(handle_, this);
  }
}

TwAudioMaster* dsp_patch_parameter_base::master() const { return registeredWith_; }

void dsp_patch_parameter_base::registerWith(TwAudioMaster* master) {
  // The first master stays. Both binding methods call this, so a repeated call must not register
  // the handle twice.
  if (!master || registeredWith_) return;
  registeredWith_ = master;
  master->registerMessageTarget(this, handle_);
}

void dsp_patch_parameter_base::setPolyphonic(bool polyphonic, bool gate) {
  polyphonic_ = polyphonic;
  polyphonicGate_ = gate;
}

// Throws away all earlier values and host versions. Counts below one are raised to one, so slot 0
// of voice 0 exists afterwards.
void dsp_patch_parameter_base::allocateStorage(int32_t programSlots, int32_t voices) {
  storages_.clear();
  if (programSlots < 1) programSlots = 1;
  if (voices < 1) voices = 1;
  for (int32_t v = 0; v < voices; ++v) storages_.push_back(makeStorage(programSlots));
  programVersions_.assign(static_cast<size_t>(programSlots), 0);
}

// Voice numbers also come straight from messages, so one out of range answers null, and callers
// test for that.
PatchStorageBase* dsp_patch_parameter_base::storage(int32_t voice) const {
  if (voice < 0 || static_cast<size_t>(voice) >= storages_.size()) return nullptr;
  return storages_[static_cast<size_t>(voice)].get();
}

// With a manager the change goes through assignController, which keeps its table of assignments in
// step; writing the field alone would leave the parameter filed under its old id.
void dsp_patch_parameter_base::setAutomationId(int32_t id) {
  if (manager_) {
    manager_->assignController(this, id);
  } else {
    automationId_ = id;
  }
}

// A parameter with one slot shares its value among all programs: with program 5 selected it
// answers 0, while one with 128 slots answers 5.
int32_t dsp_patch_parameter_base::currentProgramSlot() const {
  if (programSlots() <= 1 || !manager_) return 0;
  return manager_->program();
}

// False means either that the voice has no storage or that the storage reported no change, and
// callers treat both as nothing to pass on.
bool dsp_patch_parameter_base::store(int32_t voice, int32_t program, const void* bytes,
                                     int32_t size) {
  PatchStorageBase* s = storage(voice);
  return s && s->set(bytes, size, program);
}

const uint8_t* dsp_patch_parameter_base::valueData(int32_t voice, int32_t program) const {
  const PatchStorageBase* s = storage(voice);
  return s ? s->data(program) : nullptr;
}

int32_t dsp_patch_parameter_base::valueSize(int32_t voice, int32_t program) const {
  const PatchStorageBase* s = storage(voice);
  return s && program >= 0 && program < s->count() ? s->size(program) : 0;
}

// Bound to an output pin, the parameter takes its value from the module, so sendWithAutomation
// sends nothing for it.
bool dsp_patch_parameter_base::isWatched() const {
  return boundPin_ && boundPin_->direction == DR_OUT;
}

// ---------------------------------------------------------------------------- binding

void dsp_patch_parameter_base::bindToModulePin(int32_t pinIndex) {
  TwAudioMaster* m = manager_ && manager_->container() ? manager_->container()->master : nullptr;
  // Registration comes before the early return, so a parameter without an owner module or a usable
  // pin can still be reached by its handle.
  registerWith(m);
  if (!m || ownerHandle_ < 0 || pinIndex < 0) return;
  auto* module = dynamic_cast<ug_base*>(m->findByHandle(ownerHandle_));
  UPlug* pin = module ? module->getPlug(pinIndex) : nullptr;
  if (!pin) return;
  boundPin_ = pin;
  if (pin->direction == DR_OUT) {
    if (ug_patch_param_watcher* w = module->getParentContainer()
                                        ? patch_parameter_watcher(module->getParentContainer())
                                        : nullptr) {
      w->addParameter(this, pin);
    }
    return;
  }
  if (pin->datatype == DT_VOLTS || pin->datatype == DT_MIDI) return;  // values travel as pin events
  if (!pin->isConnected()) {
    bindThroughSetter({pin});
    return;
  }
  // The output that carries the pin's default (the container's connection module) carries the
  // parameter's values. An input wired from another module follows that wire.
  UPlug* source = pin->links.front()->from;
  if (source->owner->flags & UG_FLAG_IO_MOD) {
    setterPins_.push_back(source);
    source->flags |= UPF_PENDING;
    primePin(source);
  }
}

// Feeds each target from a setter in the target's own container. Most parameters get a new output
// per target; the three voice codes use the setter's fixed outputs instead.
void dsp_patch_parameter_base::bindThroughSetter(const std::vector<UPlug*>& targets) {
  TwAudioMaster* m = manager_ && manager_->container() ? manager_->container()->master : nullptr;
  registerWith(m);
  int32_t fixed = -1;
  switch (automationId_) {
    case kAutomationVoiceGate: fixed = ug_patch_param_setter::PN_GATE; break;
    case kAutomationVoiceActive: fixed = ug_patch_param_setter::PN_VOICE_ACTIVE; break;
    case kAutomationVirtualVoiceId: fixed = ug_patch_param_setter::PN_VOICE_ID; break;
    default: break;
  }
  for (UPlug* target : targets) {
    if (!target || target->direction != DR_IN || !target->owner->getParentContainer()) continue;
    // Values travel as pin events: audio and MIDI inputs cannot be fed this way.
    if (target->datatype == DT_VOLTS || target->datatype == DT_MIDI) continue;
    ug_patch_param_setter* setter = patch_parameter_setter(target->owner->getParentContainer());
    if (!setter) continue;
    UPlug* out = nullptr;
    if (fixed >= 0) {
      out = setter->getPlug(fixed);
      bool listed = false;
      // Targets in the same container share one fixed output. Listing it twice would make
      // sendToPins send each value twice.
      for (UPlug* p : setterPins_) listed = listed || p == out;
      if (out && !listed) setterPins_.push_back(out);
    } else {
      out = setter->addParameterOutput(target->datatype);
      setterPins_.push_back(out);
    }
    if (!out) continue;
    // The connection has to be made before primePin, which walks the plug's links to reserve room
    // in the inputs it feeds.
    connect_plugs(out, target);
    out->flags |= UPF_PENDING;
    primePin(out);
  }
}

void dsp_patch_parameter_base::initFromDescription(const ModuleParameterInfo& d, bool polyphonic,
                                                   bool gate) {
  // Without an owner handle, reportToGui returns at once, so nothing about this parameter is sent
  // to the panel side.
  ownerHandle_ = -1;
  polyphonic_ = polyphonic;
  polyphonicGate_ = gate;
  // Flag bit 0x2 means one value for all programs. A polyphonic parameter gets a storage for each
  // of 128 keys, as sendToPin looks voices up by key.
  allocateStorage((d.flags & 0x2) ? 1 : 128, polyphonic ? 128 : 1);
  // Each voice's slots hold the voice's own number, so voice 60 has 60 in every program, and the
  // description's default is not used.
  if (d.automation == kAutomationVirtualVoiceId) {
    for (int32_t v = 0; v < voiceCount(); ++v) {
      PatchStorageBase* s = storage(v);
      for (int32_t p = 0; p < s->count(); ++p) s->set(&v, 4, p);
    }
  } else {
    setAllSlots(d.defaultValue);
  }
}

// ---------------------------------------------------------------------------- sending

namespace {

// Keeps a shared value in the output plug that carries it, so that the plug's pending value (sent
// when its module opens) is the parameter's and not a stale one.
void keep_in_plug(UPlug* pin, const uint8_t* data, int32_t size) {
  if (pin) pin_value_store(pin->datatype, pin->value, data, size);
}

// Building thread: the plug that carries the parameter's values, and the inputs it feeds (in
// every voice), get room for the largest value of any program.
void reserve_for(UPlug* pin, int32_t bytes) {
  pin_value_reserve(pin, bytes);
  for (plug_link* link : pin->links) {
    for (ug_base* m = link->to->owner->getCloneOriginal(); m; m = m->getNextClone()) {
      pin_value_reserve(m->getPlug(link->to->index), bytes);
    }
  }
}

}  // namespace

// A value that is not polyphonic is kept in the plug and sent to all its connections. A polyphonic
// one goes as a pin event to a single clone of the target module, the one belonging to the voice
// that plays the key given in voice.
void dsp_patch_parameter_base::sendToPin(UPlug* pin, uint32_t time, int32_t voice) {
  const int32_t program = currentProgramSlot();
  const PatchStorageBase* s = storage(polyphonic_ ? voice : 0);
  if (!s || program >= s->count()) return;
  const uint8_t* data = s->data(program);
  const int32_t size = s->size(program);
  // Patch memory's layout differs from a pin event's for booleans and doubles.
  const PinBytes event = pin_value_patch_to_event(pin->datatype, data, size);
  if (!polyphonic_) {
    keep_in_plug(pin, data, size);
    send_to_connections(time, pin, event.size, event.data());
    return;
  }
  auto* setter = dynamic_cast<ug_patch_param_setter*>(pin->owner);
  VoiceList* voices = pin->owner->getParentContainer();
  if (!voices) return;
  // The note is started or ended before the voice is looked up by its key, so that a note just
  // started can be found below. A value of 0 or less, or one shorter than four bytes, ends the
  // note; a refused NoteOn sends nothing.
  if (polyphonicGate_) {
    float v = 0.0f;
    if (size >= 4) std::memcpy(&v, data, 4);
    const int32_t mode = manager_ ? manager_->voiceMode() : 0;
    if (v > 0.0f) {
      if (!voices->NoteOn(time, voice, 1, mode, -1)) return;
    } else {
      voices->NoteOff(time, voice, mode);
    }
  }
  if (pin->links.empty()) return;
  UPlug* to = pin->links.front()->to;
  const int32_t index = voices->FindVoiceOfKey(voice);
  if (index < 0) return;
  if (setter && (pin->index == ug_patch_param_setter::PN_GATE ||
                 pin->index == ug_patch_param_setter::PN_VOICE_ACTIVE ||
                 pin->index == ug_patch_param_setter::PN_VOICE_ID)) {
    return;  // the voice allocator drives the fixed voice outputs itself
  }
  for (ug_base* m = to->owner->getCloneOriginal(); m; m = m->getNextClone()) {
    // FindVoiceOfKey answers a position in the voice list, while a clone knows its voice's index,
    // so the position is translated before the two are compared.
    if (m->getVoiceId() == voices->voices[static_cast<size_t>(index)]->index) {
      m->queuePinEvent(time, to->index, to->datatype, event.data(), event.size);
      return;
    }
  }
}

// Room is reserved for the largest value in any voice and program, so that a later program change
// finds enough of it already there.
void dsp_patch_parameter_base::primePin(UPlug* pin) {
  if (!pin) return;
  int32_t largest = 0;
  for (int32_t v = 0; v < voiceCount(); ++v) {
    const PatchStorageBase* st = storage(v);
    for (int32_t i = 0; st && i < st->count(); ++i) largest = std::max(largest, st->size(i));
  }
  reserve_for(pin, largest);
  // A polyphonic parameter has no single value that could stand in the shared plug.
  if (polyphonic_) return;
  const PatchStorageBase* s = storage(0);
  const int32_t program = currentProgramSlot();
  if (!s || program >= s->count()) return;
  keep_in_plug(pin, s->data(program), s->size(program));
}

// Reaches the pins only. The automation output is left out, so a value that came from automation
// is not sent back there.
void dsp_patch_parameter_base::sendToPins(uint32_t time, int32_t voice) {
  for (UPlug* pin : setterPins_) sendToPin(pin, time, voice);
}

void dsp_patch_parameter_base::sendWithAutomation(bool resend, int32_t voice) {
  if (isWatched()) return;
  ug_patch_automator_out* lastOutput = nullptr;
  for (UPlug* pin : setterPins_) {
    ug_base* setter = pin->owner;
    // The event carries the setter's own position as its time, read after wake().
    setter->wake();
    sendToPin(pin, setter->position, voice);
    const float x = getNormalized();
    ug_container* c = setter->getParentContainer();
    auto* out = c ? dynamic_cast<ug_patch_automator_out*>(c->automatorOutput) : nullptr;
    // Neighbouring pins whose containers share an automation output make it send once: two setter
    // pins in one container give two pin events but a single automation message.
    if (out && out != lastOutput && x >= 0.0f) {
      out->sendAutomation(x, automationId_, sysex_.view(), resend);
      lastOutput = out;
    }
  }
}

// The way back from a watched module output: the pin's value is turned into patch memory's layout
// and stored in the current program. An unchanged value causes no report, so a module repeating
// itself does not fill the queue.
void dsp_patch_parameter_base::setFromPin(int32_t voice, const UPlug* pin) {
  if (!polyphonic_) voice = 0;
  if (!pin || !pin->value) return;
  const PinBytes bytes = pin_value_bytes(pin->datatype, pin->value, PinLayout::patch);
  if (pin_value_size(pin->datatype, PinLayout::patch) == 0) return;
  const bool changed = store(voice, currentProgramSlot(), bytes.data(), bytes.size);
  if (changed && ownerHandle_ >= 0) reportToGui(true, voice);
}

// ---------------------------------------------------------------------------- reports

void dsp_patch_parameter_base::reportToGui(bool audioSideChange, int32_t voice, int32_t program) {
  if (ownerHandle_ < 0) return;
  // Stays set until writeToQue runs, so a single audio-side change marks the whole next message,
  // even if host changes are reported along with it.
  if (audioSideChange) changedOnAudioSide_ = true;
  if (PatchStorageBase* s = storage(voice))
    s->setFlag(program < 0 || program >= s->count() ? currentProgramSlot() : program, true);
  interThreadQue* q = registeredWith_ ? registeredWith_->audioToGuiQueue() : nullptr;
  if (!q) return;
  // Only a request is queued here. A slot that changes several times before the queue calls
  // writeToQue goes out once, with its latest value.
  q->requestWrite(this, reportAtOnce_);
}

// The version only grows; an older one arriving late is ignored.
void dsp_patch_parameter_base::takeHostVersion(HostVersion version) {
  if (version > hostVersion_) hostVersion_ = version;
}

// Also raises the version of one program, which receiveMessage compares with incoming values: once
// program 3 stands at 7, a panel value for it carrying version 5 is dropped. A program out of
// range counts as the current one.
void dsp_patch_parameter_base::takeHostVersionIn(int32_t program, HostVersion version) {
  takeHostVersion(version);
  if (program < 0 || program >= static_cast<int32_t>(programVersions_.size()))
    program = currentProgramSlot();
  if (program >= 0 && program < static_cast<int32_t>(programVersions_.size()))
    programVersions_[static_cast<size_t>(program)] =
        std::max(programVersions_[static_cast<size_t>(program)], version);
}

void dsp_patch_parameter_base::writeToQue(my_output_stream& stream) {
  // The echo byte and the host version, then records: voice slots upward, within each the
  // changed program slots downward.
  int32_t length = 1 + 8 + 4;
  // The length goes ahead of the records, so the flagged slots are walked twice, and both passes
  // must count the same fields. The fixed 13 bytes are the echo byte, the version and the closing
  // -1. One flagged float adds 8 + 4, giving 25; a text of three characters adds 8 + 4 + 6, giving
  // 31.
  for (int32_t v = 0; v < voiceCount(); ++v) {
    const PatchStorageBase* s = storages_[static_cast<size_t>(v)].get();
    for (int32_t p = s->count() - 1; p >= 0; --p) {
      if (!s->getFlag(p)) continue;
      length += 8 + (isVariableSize() ? 4 : 0) + s->size(p);
    }
  }
  stream.writeInt(handle_);
  stream.writeInt(msg_id::ppc);
  stream.writeInt(length);
  // Written as 1 when every report since the last message came with audioSideChange false, as
  // those from setNormalizedIn do.
  stream.writeByte(changedOnAudioSide_ ? 0 : 1);
  stream.write(&hostVersion_, 8);
  for (int32_t v = 0; v < voiceCount(); ++v) {
    PatchStorageBase* s = storages_[static_cast<size_t>(v)].get();
    for (int32_t p = s->count() - 1; p >= 0; --p) {
      if (!s->getFlag(p)) continue;
      const int32_t n = s->size(p);
      stream.writeInt(v);
      stream.writeInt(p);
      if (isVariableSize()) stream.writeInt(n);
      if (n > 0) stream.write(s->data(p), n);
      // Cleared as soon as it is written, so the slot is sent again only after another report.
      s->setFlag(p, false);
    }
  }
  // Stands where the next record's voice number would be; voices start at 0, so -1 can only mean
  // the end.
  stream.writeInt(-1);
  changedOnAudioSide_ = false;
}

// ---------------------------------------------------------------------------- messages

void dsp_patch_parameter_base::receiveMessage(int32_t id, my_input_stream& stream) {
  // Nothing here allocates or frees: values go into room made before (twin_rooms.h).
  if (id == msg_id::ppc) {
    const bool resend = stream.readByte() != 0;
    HostVersion version = 0;
    stream.read(&version, 8);
    const int32_t program = stream.readInt();
    // The voice number is present only for a polyphonic parameter, so the sender must agree on
    // that or every later field is read out of place.
    const int32_t voice = polyphonic_ ? stream.readInt() : 0;
    if (stream.overrun()) return;
    // Sent before the panel side knew of a host value this side has taken since in that
    // program (the ring and the queue are two roads): the host's newer value stays.
    if (voice == 0 && program >= 0 && program < static_cast<int32_t>(programVersions_.size()) &&
        version < programVersions_[static_cast<size_t>(program)])
      return;
    if (isVariableSize()) {
      const int32_t n = stream.readInt();
      if (stream.overrun() || n < 0 || n > stream.remaining()) return;
      auto* s = dynamic_cast<PatchStorageVariableSize*>(storage(voice));
      // A value longer than its slot's room (no room was handed over for it) is left out.
      uint8_t* to = s ? s->valueInRoom(program, n) : nullptr;
      if (!to) return;
      stream.read(to, n);
    } else {
      uint8_t bytes[kLargestScalar] = {};
      const int32_t n = fixedValueSize();
      // Keeps the read below within the stack buffer.
      if (n <= 0 || n > kLargestScalar) return;
      stream.read(bytes, n);
      if (stream.overrun()) return;
      store(voice, program, bytes, n);
    }
    takeHostVersion(version);
    // Sent even when the stored bytes were the same. No report follows, because the value came
    // from the panel side.
    if (program == currentProgramSlot()) sendWithAutomation(resend, voice);
  } else if (id == msg_id::CCID) {
    // Goes through setAutomationId, so with a manager an id of -2 arms MIDI learn here.
    const int32_t automation = stream.readInt();
    if (stream.overrun()) return;
    setAutomationId(automation);
  } else if (id == msg_id::CCSX) {
    // The template's characters one by one: those that make a message are kept.
    const int32_t n = stream.readInt();
    if (stream.overrun() || n < 0 || n > stream.remaining() / 2) return;
    // Emptied only after the count has been checked; a message with a bad count leaves the old
    // template in place.
    sysex_.clear();
    for (int32_t i = 0; i < n; ++i) {
      char16_t c = 0;
      stream.read(&c, 2);
      sysex_.append(c);
    }
  } else if (id == msg_id::meta) {
    readMetadata(stream);
  } else if (id == msg_id::room) {
    const int32_t kind = stream.readInt();
    const int32_t voice = stream.readInt();
    const int32_t program = stream.readInt();
    auto* room = static_cast<TwinRooms::Room*>(stream.readPointer());
    if (stream.overrun() || !room) return;
    takeRoom(kind, voice, program, room);
  }
}

// Receives memory made by the panel side, so that this thread need not allocate. A list room is
// held until its metadata arrives, whereas a value room is used or declined at once.
void dsp_patch_parameter_base::takeRoom(int32_t kind, int32_t voice, int32_t program,
                                        TwinRooms::Room* room) {
  if (kind == TwinRooms::kRoomEnumList) {
    // A list still waiting is handed back first; overwriting the pointer would leave its room
    // never marked as taken.
    letGoOfStagedList();
    stagedList_ = room;  // taken by the "meta" that carries its text
    return;
  }
  if (kind == TwinRooms::kRoomValue && isVariableSize()) {
    auto* s = dynamic_cast<PatchStorageVariableSize*>(storage(voice));
    // Only a larger room is taken: a slot's room never shrinks, so the panel side's count of
    // it is never more than it is.
    if (s && room->bytes.capacity() > static_cast<size_t>(s->capacity(program))) {
      // The present value is copied into the new room before the exchange, so the slot keeps it. A
      // 6-byte value in a slot with room for 10 moves into a room of 64, and the old buffer leaves
      // with the room object.
      const uint8_t* data = s->data(program);
      room->bytes.assign(data, data ? data + s->size(program) : data);  // fits: no allocation
      s->exchange(program, room->bytes);
    }
  }
  // Marked whether or not the room was used, or its owner would wait for it forever. It comes
  // last, with release order, because the panel side may take the room back once it sees the mark.
  room->taken.store(true, std::memory_order_release);
}

// Answers the waiting room only if its text equals the text in the message, so a list is never
// paired with the metadata of another. The comparison reads on after a mismatch, which leaves the
// stream past the whole text.
TwinRooms::Room* dsp_patch_parameter_base::stagedListFor(my_input_stream& stream) {
  const int32_t n = stream.readInt();
  if (stream.overrun() || n < 0 || n > stream.remaining() / 2) return nullptr;
  TwinRooms::Room* room = stagedList_;
  bool same = room && room->text.size() == static_cast<size_t>(n);
  for (int32_t i = 0; i < n; ++i) {
    char16_t c = 0;
    stream.read(&c, 2);
    same = same && room->text[static_cast<size_t>(i)] == c;
  }
  return same && !stream.overrun() ? room : nullptr;
}

// The pointer is dropped along with the mark, since the room may be gone at any time afterwards.
void dsp_patch_parameter_base::letGoOfStagedList() {
  if (stagedList_) stagedList_->taken.store(true, std::memory_order_release);
  stagedList_ = nullptr;
}

// ---------------------------------------------------------------------------- typed forms

namespace {

// The types whose values carry their own length; this decides the kind of storage and whether
// messages hold a size field.
template <class T>
constexpr bool kVariable = std::is_same_v<T, CString> || std::is_same_v<T, MpBlob>;

// A scalar's bytes into a small buffer; answers their count.
template <class T>
int32_t scalar_bytes(const T& v, uint8_t* out) {
  if constexpr (std::is_same_v<T, bool>) {
    out[0] = v ? 1 : 0;
    return 1;
  } else {
    std::memcpy(out, &v, sizeof(T));
    return static_cast<int32_t>(sizeof(T));
  }
}

// Allocates a vector, which suits setAllSlots; the setters that run with audio use scalar_bytes
// and a stack buffer. A text takes two bytes per character, without a terminator.
template <class T>
std::vector<uint8_t> bytes_of(const T& v) {
  if constexpr (std::is_same_v<T, CString>) {
    const auto* b = reinterpret_cast<const uint8_t*>(v.data());
    return std::vector<uint8_t>(b, b + v.size() * 2);
  } else if constexpr (std::is_same_v<T, MpBlob>) {
    const uint8_t* b = v.getData();
    return b ? std::vector<uint8_t>(b, b + v.getSize()) : std::vector<uint8_t>();
  } else if constexpr (std::is_same_v<T, bool>) {
    return {static_cast<uint8_t>(v ? 1 : 0)};
  } else {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    return std::vector<uint8_t>(b, b + sizeof(T));
  }
}

}  // namespace

template <class T, class Meta>
bool dsp_patch_parameter<T, Meta>::isVariableSize() const {
  return kVariable<T>;
}

// Has to match what scalar_bytes writes: one byte for a boolean, four for int and float. Texts and
// blobs answer 0, as their size varies.
template <class T, class Meta>
int32_t dsp_patch_parameter<T, Meta>::fixedValueSize() const {
  if constexpr (kVariable<T>) return 0;
  if constexpr (std::is_same_v<T, bool>) return 1;
  return 4;
}

template <class T, class Meta>
std::unique_ptr<PatchStorageBase> dsp_patch_parameter<T, Meta>::makeStorage(int32_t slots) const {
  if constexpr (kVariable<T>) {
    return std::make_unique<PatchStorageVariableSize>(slots);
  } else {
    return std::make_unique<PatchStorageFixedSize>(slots, fixedValueSize());
  }
}

// A missing slot, or one with too few bytes for the type, gives the type's default value. An odd
// last byte of a text is dropped, so 5 bytes make two characters.
template <class T, class Meta>
T dsp_patch_parameter<T, Meta>::value(int32_t voice, int32_t program) const {
  T v{};
  const PatchStorageBase* s = storage(voice);
  if (!s || program < 0 || program >= s->count()) return v;
  const uint8_t* d = s->data(program);
  const int32_t n = s->size(program);
  if constexpr (std::is_same_v<T, CString>) {
    if (d && n >= 2) v.assign(reinterpret_cast<const char16_t*>(d), static_cast<size_t>(n) / 2);
  } else if constexpr (std::is_same_v<T, MpBlob>) {
    v.setData(d ? n : 0, d);
  } else if constexpr (std::is_same_v<T, bool>) {
    v = d && n >= 1 && d[0] != 0;
  } else {
    if (d && n >= static_cast<int32_t>(sizeof(T))) std::memcpy(&v, d, sizeof(T));
  }
  return v;
}

// Turns a normalised value into the parameter's type; false means there is none to set, and the
// callers then leave the slot alone. In an int range of 0 to 10, 0.37 gives 3 and 0.99 gives 9, so
// the maximum is reached only at 1.
template <class T, class Meta>
bool dsp_patch_parameter<T, Meta>::fromNormalized(float x, T& out) const {
  if constexpr (std::is_same_v<T, bool>) {
    out = x >= 0.5f;
    return true;
  } else if constexpr (std::is_same_v<Meta, MetaData_ranged<float>>) {
    out = meta_.minimum + (meta_.maximum - meta_.minimum) * x;
    return true;
  } else if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) {
    // NaN would pass both limit tests below and reach the cast, whose result is then undefined.
    if (std::isnan(x)) {
      out = meta_.minimum;
      return true;
    }
    // Worked out in double because the width of a range from the smallest to the largest int does
    // not fit in an int. The limits after it matter for x outside 0 to 1.
    const double r = static_cast<double>(meta_.minimum) +
                     (static_cast<double>(meta_.maximum) - meta_.minimum) * static_cast<double>(x);
    if (r >= 2147483647.0) {
      out = std::numeric_limits<int>::max();
    } else if (r <= -2147483648.0) {
      out = std::numeric_limits<int>::min();
    } else {
      out = static_cast<int>(r);  // toward zero
    }
    return true;
  } else if constexpr (std::is_same_v<Meta, MetaData_enum>) {
    // The entry at count × x (truncated, limited to the last); none without entries.
    const int64_t n = enum_.count;
    if (n <= 0) return false;
    // With four entries, 0.24 gives 0.96 and thus the first entry, 0.5 gives the third, and
    // everything from 0.75 up gives the last.
    const float scaled = static_cast<float>(n) * x;
    int64_t index = 0;
    if (scaled >= static_cast<float>(n - 1)) {
      index = n - 1;
    } else if (scaled > 0.0f) {  // also false for NaN
      index = static_cast<int64_t>(scaled);
    }
    out = enum_.range ? static_cast<int>(enum_.low + index)
                      : enum_.values[static_cast<size_t>(index)];
    return true;
  } else {
    out = T{};  // texts and blobs take an empty value
    return true;
  }
}

template <class T, class Meta>
float dsp_patch_parameter<T, Meta>::getNormalized() const {
  if constexpr (kVariable<T>) {
    return 0.0f;  // texts and blobs have no normalised form; their value is not even copied
  } else {
    const T v = value(0, currentProgramSlot());
    if constexpr (std::is_same_v<T, bool>) {
      return v ? 1.0f : 0.0f;
    } else if constexpr (std::is_same_v<Meta, MetaData_ranged<float>>) {
      return limit_unit((v - meta_.minimum) / (meta_.maximum - meta_.minimum));
    } else if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) {
      // Widened to 64 bits before subtracting, since the distance between two ints can exceed an
      // int.
      const int64_t num = static_cast<int64_t>(v) - meta_.minimum;
      const int64_t den = static_cast<int64_t>(meta_.maximum) - meta_.minimum;
      return limit_unit(static_cast<float>(num) / static_cast<float>(den));
    } else if constexpr (std::is_same_v<Meta, MetaData_enum>) {
      const int64_t n = enum_.count;
      // With a single entry the division by n - 1 below would be by zero.
      if (n < 2) return 0.0f;
      int64_t position = -1;
      if (enum_.range) {
        if (v >= enum_.low && static_cast<int64_t>(v) - enum_.low < n) {
          position = static_cast<int64_t>(v) - enum_.low;
        }
      } else {
        // The first match wins: in a list of 5, 7, 5 the value 5 is at position 0.
        for (size_t i = 0; i < enum_.values.size() && position < 0; ++i) {
          if (enum_.values[i] == v) position = static_cast<int64_t>(i);
        }
      }
      // Divides by n - 1 so that the last entry gives 1, although fromNormalized multiplies by n.
      // The two still agree: of four entries the second gives 1/3, and 4 × 1/3 truncates back to
      // position 1. A value not in the list gives 0.
      return position < 0 ? 0.0f : static_cast<float>(position) / static_cast<float>(n - 1);
    } else {
      return 0.0f;
    }
  }
}

// For values arriving as automation, at the time given by the caller. A change goes to the pins
// and the panel side, but not to the automation output.
template <class T, class Meta>
void dsp_patch_parameter<T, Meta>::setFromAutomation(uint32_t time, int32_t voice, float x) {
  if (!polyphonic_) voice = 0;
  T v{};
  if (!fromNormalized(x, v)) return;
  const int32_t program = currentProgramSlot();
  bool changed;
  // Texts and blobs have no normalised form, so whatever x is, the slot is emptied.
  if constexpr (kVariable<T>) {
    changed = store(voice, program, nullptr, 0);
  } else {
    uint8_t b[8];
    changed = store(voice, program, b, scalar_bytes(v, b));
  }
  if (!changed) return;
  sendToPins(time, voice);
  reportToGui(true, voice);
}

template <class T, class Meta>
void dsp_patch_parameter<T, Meta>::setNormalizedIn(int32_t program, float x) {
  T v{};
  if (!fromNormalized(x, v)) return;
  // A parameter with one slot, or a program out of range, uses the current slot. With program 0
  // selected, a value for program 3 is stored and reported but not sent to the pins.
  if (programSlots() <= 1 || program < 0 || program >= programSlots())
    program = currentProgramSlot();
  bool changed;
  if constexpr (kVariable<T>) {
    changed = store(0, program, nullptr, 0);
  } else {
    uint8_t b[8];
    changed = store(0, program, b, scalar_bytes(v, b));
  }
  if (!changed) return;
  // Another program's value waits in its slot until that program is selected.
  if (program == currentProgramSlot()) sendWithAutomation(false, 0);
  reportToGui(false, 0, program);
}

// Converts the text once and copies the bytes into every program of every voice. Nothing is sent
// or reported, so binding a pin afterwards is what carries the value to the plug.
template <class T, class Meta>
void dsp_patch_parameter<T, Meta>::setAllSlots(CStringView text) {
  T v{};
  if constexpr (std::is_same_v<T, MpBlob>) {
    (void)text;  // blobs have no text form: empty
  } else {
    text_to_value(text, v);
  }
  const std::vector<uint8_t> b = bytes_of(v);
  for (auto& s : storages_) {
    for (int32_t p = 0; p < s->count(); ++p) s->set(b.data(), static_cast<int32_t>(b.size()), p);
  }
}

// Builds the table from the text on the spot, unlike readMetadata, which swaps in one made
// beforehand.
template <class T, class Meta>
void dsp_patch_parameter<T, Meta>::setEnumList(CStringView list) {
  if constexpr (std::is_same_v<Meta, MetaData_enum>) {
    enum_ = enum_table_of(list);
  } else {
    (void)list;
  }
}

template <class T, class Meta>
void dsp_patch_parameter<T, Meta>::readMetadata(my_input_stream& stream) {
  if constexpr (std::is_same_v<Meta, MetaData_ranged<float>>) {
    const float lo = stream.readFloat();
    const float hi = stream.readFloat();
    // Both ends are read before either is stored, so a message cut short keeps the old range.
    // Stored values are not moved into a new range; getNormalized limits them to 0 to 1.
    if (stream.overrun()) return;
    meta_.minimum = lo;
    meta_.maximum = hi;
  } else if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) {
    const int32_t lo = stream.readInt();
    const int32_t hi = stream.readInt();
    if (stream.overrun()) return;
    meta_.minimum = lo;
    meta_.maximum = hi;
  } else if constexpr (std::is_same_v<Meta, MetaData_enum>) {
    // The list's values come made in the room handed over before: taken when it holds this
    // list, whose old values the room then takes away. Without one the list is left out.
    if (TwinRooms::Room* room = stagedListFor(stream)) {
      // The swap must come before the room is let go, because its owner may reclaim the room, with
      // the old table in it, once it is marked.
      std::swap(enum_, room->table);
      letGoOfStagedList();
    }
  } else {
    // A file extension matters to the panel side alone.
    (void)stream;
  }
}

// The template's bodies are in this source file, so a combination of value type and metadata used
// elsewhere has to be instantiated here or it will not link.
template class dsp_patch_parameter<CString, MetaData_filename>;
template class dsp_patch_parameter<int, MetaData_enum>;
template class dsp_patch_parameter<float, MetaData_ranged<float>>;
template class dsp_patch_parameter<bool, MetaData_none>;
template class dsp_patch_parameter<int, MetaData_ranged<int>>;
template class dsp_patch_parameter<MpBlob, MetaData_none>;

// The audio-side parameter types under their persistent ids.
TW_PERSISTENT_TYPE(dsp_patch_parameter_text, 20)
TW_PERSISTENT_TYPE(dsp_patch_parameter_enum, 21)
TW_PERSISTENT_TYPE(dsp_patch_parameter_float, 22)
TW_PERSISTENT_TYPE(dsp_patch_parameter_bool, 23)
TW_PERSISTENT_TYPE(dsp_patch_parameter_int, 24)
TW_PERSISTENT_TYPE(dsp_patch_parameter_blob, 28)
