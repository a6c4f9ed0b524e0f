/*
 * Keeps one patch parameter: its attributes and a storage per voice with a slot per program. A
 * write enters by setField, is stored, goes to the audio twin through sendPpc and is announced
 * through the manager. Reports from the audio side enter by receiveFromDsp and take the same
 * setField path with settingFromAudio_ raised, so they are not sent back. Host values enter by
 * takeHostValue, whose version decides which later reports are too old to apply. Serialize writes
 * the current record and also reads older ones.
 */
#include "patch/patch_parameter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/automation_kind.h"
#include "core/blob.h"
#include "core/doc_ob.h"
#include "core/document_version.h"
#include "core/plug.h"
#include "core/plug_types.h"
#include "patch/dsp_messages.h"
#include "patch/host_version.h"
#include "patch/patch_manager.h"
#include "platform/archive.h"

namespace {

PatchParameter_base::AssignControllerDialog g_assign_controller_dialog = nullptr;

// Grows `out` first and copies into the room it made: an insert of a pointer range into an
// empty vector made GCC 12's -O3 flow analysis report a write past the new block.
template <class T>
void append_pod(std::vector<uint8_t>& out, const T& v) {
  const size_t at = out.size();
  out.resize(at + sizeof(T));
  std::memcpy(out.data() + at, &v, sizeof(T));
}

// The bytes carry no terminator: three characters give 6 bytes, an empty text gives none.
std::vector<uint8_t> text_bytes(CStringView text) {
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  return std::vector<uint8_t>(b, b + text.size() * sizeof(char16_t));
}

CString text_of(const void* bytes, int32_t size) {
  if (!bytes || size < 2) return {};
  // An odd last byte is dropped, so 5 bytes give 2 characters. Copying with memcpy puts no
  // alignment demand on the incoming bytes.
  CString text(static_cast<size_t>(size) / 2, u'\0');
  std::memcpy(text.data(), bytes, text.size() * sizeof(char16_t));
  return text;
}

bool read_int(const void* bytes, int32_t size, int32_t& out) {
  // On short input `out` is left as it was and the caller changes nothing. Input longer than 4
  // bytes is accepted and its tail ignored.
  if (!bytes || size < 4) return false;
  std::memcpy(&out, bytes, 4);
  return true;
}

bool read_flag(const void* bytes, int32_t size, bool& out) {
  if (!bytes || size < 1) return false;
  out = *static_cast<const uint8_t*>(bytes) != 0;
  return true;
}

uint8_t flag_byte(bool on) { return on ? 1 : 0; }

[[noreturn]] void damaged(const char* what) {
  throw CArchiveException(CArchiveException::genericException, {}, what);
}

}  // namespace

CString doc_ob_path(CDocOb* object) {
  if (!object) return u"/";
  CString path = object->GetTitle();
  // Titles are put in front while climbing: "Osc" inside "Lead" under the root gives "/Lead/Osc",
  // and "Osc" directly in the root gives "/Osc".
  for (IDocContainer* c = object->GetParent(); c;) {
    CDocOb* container = c->asDocOb();
    if (!container || !container->GetParent()) break;  // the root is not part of the path
    path = container->GetTitle() + u"/" + path;
    c = container->GetParent();
  }
  return u"/" + path;
}

// ---- construction ----

PatchParameter_base::PatchParameter_base() = default;

// Allocates no storage itself. Until allocateStorage has run, slotCount is 0 and storeValue drops
// what it is given.
PatchParameter_base::PatchParameter_base(CDocOb* owner, const ModuleParameterInfo& d)
    : name_(d.name),
      automationId_(d.automation),
      private_((d.flags & kParameterFlagPrivate) != 0),
      persistent_((d.flags & kParameterFlagPersistent) != 0),
      owner_(owner),
      parameterId_(d.id),
      polyphonic_((d.flags & kParameterFlagPolyphonic) != 0),
      polyphonicGate_((d.flags & kParameterFlagPolyphonicGate) != 0) {}

PatchParameter_base::~PatchParameter_base() = default;

void PatchParameter_base::setAssignControllerDialog(AssignControllerDialog dialog) {
  g_assign_controller_dialog = dialog;
}

PatchParameter_base* PatchParameter_base::fromGuiHostParameter(IGuiHostParameter* view) {
  // The cast gives null for a view of another class as well as for a null view, so both are
  // answered with null.
  auto* part = dynamic_cast<GuiPart*>(view);
  return part ? &part->parameter() : nullptr;
}

// ---- programs and storage ----

bool PatchParameter_base::ignoresProgramChange() const {
  // Either the parameter's own flag or that of the container around its owner is enough.
  if (ignoreProgramChange_) return true;
  IDocContainer* parent = owner_ ? owner_->GetParent() : nullptr;
  return parent && parent->GetIgnoreProgramChange();
}

// The slot that program -1 stands for. A parameter that ignores program changes lives in slot 0,
// whichever program the manager is at.
int32_t PatchParameter_base::effectiveProgram() const {
  if (ignoresProgramChange()) return 0;
  return manager_ ? manager_->GetProgram() : 0;
}

int32_t PatchParameter_base::slotCount() const {
  // The first voice speaks for the others: allocateStorage and setIgnoreProgramChange give every
  // voice the same number of slots.
  return storages_.empty() ? 0 : storages_.front()->count();
}

PatchStorageBase* PatchParameter_base::storage(int32_t voice) const {
  if (voice < 0 || static_cast<size_t>(voice) >= storages_.size()) return nullptr;
  return storages_[static_cast<size_t>(voice)].get();
}

// Rebuilds the storage of every voice, dropping the values held so far. A programCount of -1 means
// one slot when program changes are ignored and kParameterPrograms otherwise; a document load
// passes its own count and fills the slots itself.
void PatchParameter_base::allocateStorage(bool fill, int32_t programCount) {
  while (!storages_.empty()) storages_.pop_back();
  const int32_t voices = polyphonic_ ? kParameterVoices : 1;
  const int32_t slots =
      programCount == -1 ? (ignoresProgramChange() ? 1 : kParameterPrograms) : programCount;
  // The default has the datatype of the value, so its size serves as the element size. FT_VALUE
  // could not be asked here: the storages were just emptied and it would answer 0.
  const int32_t element = getFieldSize(FT_DEFAULT, 0, -1);
  for (int32_t v = 0; v < voices; ++v) {
    if (isVariableSize()) {
      storages_.push_back(std::make_unique<PatchStorageVariableSize>(slots));
    } else {
      storages_.push_back(std::make_unique<PatchStorageFixedSize>(slots, element));
    }
  }
  if (!fill) return;
  const std::vector<uint8_t> value = getField(FT_DEFAULT, 0, -1);
  for (auto& s : storages_) {
    for (int32_t slot = 0; slot < s->count(); ++slot) {
      s->set(value.data(), static_cast<int32_t>(value.size()), slot);
    }
  }
}

void PatchParameter_base::setIgnoreProgramChange(bool ignore) {
  ignoreProgramChange_ = ignore;
  if (storages_.empty()) return;
  // Asked again instead of using `ignore`, because the container's setting counts too: clearing
  // the own flag inside a container that ignores program changes still leaves one slot.
  const int32_t slots = ignoresProgramChange() ? 1 : kParameterPrograms;
  for (auto& s : storages_) s->resize(slots);
  // The current slot may have moved. With the manager at program 5, switching the flag on makes
  // slot 0 the current one, so the value listeners see can change although nothing was written.
  notifyFieldChanged(FT_VALUE, 0);
  notifyFieldChanged(FT_NORMALIZED, 0);
}

void PatchParameter_base::onProgramChanged(int32_t) {
  if (ignoresProgramChange()) return;
  // The notice reads the value at the manager's program, so the manager must have stored its new
  // program before it calls this.
  notifyFieldChanged(FT_VALUE, 0);
  notifyFieldChanged(FT_NORMALIZED, 0);
}

void PatchParameter_base::copyCurrentToPrograms(int32_t, int32_t first, int32_t last) {
  if (ignoresProgramChange()) return;
  std::vector<uint8_t> value;
  // Taken as a copy, since the loop below writes into the same storage. Only voice 0 is copied.
  if (!valueBytes(0, effectiveProgram(), value)) return;
  // Programs beyond the storage would be refused one by one; a huge range must not loop.
  if (first < 0) first = 0;
  // With 4 slots, a range of 2 to 1000 becomes 2 to 3.
  if (last > slotCount() - 1) last = slotCount() - 1;
  for (int32_t p = first; p <= last; ++p) {
    // Going through setField sends the twin a message for each program stored, while listeners
    // hear only of the current one.
    setField(FT_VALUE, value.data(), static_cast<int32_t>(value.size()), 0, p);
  }
}

// ---- fields ----

void PatchParameter_base::setField(int32_t field, const void* bytes, int32_t size, int32_t voice,
                                   int32_t program) {
  // Stored first and announced second, so a listener that reads the parameter back on the notice
  // finds the new state.
  applyBaseField(field, bytes, size, voice, program);
  commonEnding(field, bytes, size, voice, program);
}

void PatchParameter_base::applyBaseField(int32_t field, const void* bytes, int32_t size,
                                         int32_t voice, int32_t program) {
  int32_t i = 0;
  bool b = false;
  switch (field) {
    case FT_VALUE: storeValue(bytes, size, voice, program); break;
    case FT_SHORT_NAME:
      name_ = text_of(bytes, size);
      // The long name ends in the short one, so it changes too. commonEnding announces only the
      // field that was set.
      notifyFieldChanged(FT_LONG_NAME, voice);
      break;
    // getField works these out from other state, so a write has nothing to change.
    case FT_LONG_NAME:
    case FT_MENU_ITEMS:
    case FT_FIELD_16: break;
    case FT_MENU_SELECTION:
      if (read_int(bytes, size, i)) menuCommand(i);
      break;
    case FT_IGNORE_PROGRAM_CHANGE:
      if (read_flag(bytes, size, b)) setIgnoreProgramChange(b);
      break;
    case FT_PRIVATE:
      if (read_flag(bytes, size, b)) private_ = b;
      break;
    case FT_AUTOMATION:
      if (read_int(bytes, size, i)) {
        automationId_ = i;
        sendAutomationId();
      }
      break;
    case FT_AUTOMATION_SYSEX:
      sysex_ = text_of(bytes, size);
      sendAutomationSysex();
      break;
    case FT_GRAB:
      if (read_flag(bytes, size, b)) grab_ = b;
      break;
    case FT_NORMALIZED: {
      float x = 0.0f;
      if (bytes && size >= 4) {
        std::memcpy(&x, bytes, 4);
        setNormalized(x);
      }
      break;
    }
    default: setTypedField(field, bytes, size); break;
  }
}

void PatchParameter_base::commonEnding(int32_t field, const void* bytes, int32_t size,
                                       int32_t voice, int32_t program) {
  // With program 3 current, a write to program 7 is stored without a notice, while a write to 3 or
  // to -1 is announced.
  if (program != -1 && program != effectiveProgram()) return;
  if (manager_) manager_->NotifyClients(this, field, voice, bytes, size);
}

void PatchParameter_base::storeValue(const void* bytes, int32_t size, int32_t voice,
                                     int32_t program) {
  if (program == -1) program = effectiveProgram();
  PatchStorageBase* s = storage(voice);
  // When the storage answers false, no message goes to the twin and FT_NORMALIZED is not
  // announced.
  if (!s || !s->set(bytes, size, program)) return;
  // The flag is up while a report or a host value is being stored. Sending then would hand the
  // audio side back its own value, or duplicate the message that takeHostValue decides on.
  if (!settingFromAudio_) sendPpc(program, voice, false);
  // The normalized form is derived from the value, so its listeners need a notice of their own.
  if (program == effectiveProgram()) notifyFieldChanged(FT_NORMALIZED, voice);
}

void PatchParameter_base::menuCommand(int32_t command) {
  int32_t id = 0;
  switch (command) {
    case 1:  // Learn: arms learning on the audio side
      id = kAutomationLearning;
      // Through setField, so that the id is stored, sent to the twin and announced like one set
      // from anywhere else.
      setField(FT_AUTOMATION, &id, 4, 0, -1);
      break;
    case 2:  // UnLearn
      id = kAutomationNone;
      setField(FT_AUTOMATION, &id, 4, 0, -1);
      break;
    case 3:  // Edit...
      if (g_assign_controller_dialog) g_assign_controller_dialog(manager_, guiHostParameter());
      break;
    default: break;
  }
}

bool PatchParameter_base::valueBytes(int32_t voice, int32_t program,
                                     std::vector<uint8_t>& out) const {
  if (program == -1) program = effectiveProgram();
  const PatchStorageBase* s = storage(voice);
  if (!s || program < 0 || program >= s->count()) return false;
  const uint8_t* d = s->data(program);
  const int32_t n = s->size(program);
  // A slot without data gives an empty result and still answers true; false is kept for a voice or
  // program that has no slot.
  out.assign(d, d ? d + n : d);
  return true;
}

std::vector<uint8_t> PatchParameter_base::getField(int32_t field, int32_t voice,
                                                   int32_t program) const {
  std::vector<uint8_t> out;
  switch (field) {
    case FT_VALUE: valueBytes(voice, program, out); break;
    case FT_SHORT_NAME: out = text_bytes(name_); break;
    case FT_LONG_NAME: out = text_bytes(doc_ob_path(owner_) + u"/" + name_); break;
    case FT_MENU_ITEMS:
      // Text and blob parameters have no menu: the result stays empty, matching the size of 0 in
      // getFieldSize.
      if (valueDatatype() != DT_STRING && valueDatatype() != DT_BLOB)
        out = text_bytes(kParameterMenuItems);
      break;
    // A selection is a command and not a state: writing it runs menuCommand and keeps nothing, so
    // reading gives -1.
    case FT_MENU_SELECTION: append_pod(out, int32_t{-1}); break;
    // Only the parameter's own flag. A container that ignores program changes does not show here,
    // though ignoresProgramChange counts it.
    case FT_IGNORE_PROGRAM_CHANGE: out.push_back(flag_byte(ignoreProgramChange_)); break;
    case FT_PRIVATE: out.push_back(flag_byte(isPrivate())); break;
    case FT_AUTOMATION: append_pod(out, automationId_); break;
    case FT_AUTOMATION_SYSEX: out = text_bytes(sysex_); break;
    case FT_GRAB: out.push_back(flag_byte(grab_)); break;
    case FT_NORMALIZED: append_pod(out, getNormalized()); break;
    case FT_FIELD_16: out.push_back(flag_byte(isHostControl())); break;
    default: getTypedField(field, out); break;
  }
  return out;
}

// Gives the byte count without building the field. A change to what getField returns for a field
// has to be repeated here.
int32_t PatchParameter_base::getFieldSize(int32_t field, int32_t voice, int32_t program) const {
  switch (field) {
    case FT_VALUE: {
      if (program == -1) program = effectiveProgram();
      const PatchStorageBase* s = storage(voice);
      return s ? s->size(program) : 0;
    }
    case FT_SHORT_NAME: return static_cast<int32_t>(2 * name_.size());
    case FT_LONG_NAME:
      // Path, slash and name: "/Lead/Osc" with the name "Pitch" makes 9 + 1 + 5 characters, 30
      // bytes.
      return static_cast<int32_t>(2 * (doc_ob_path(owner_).size() + 1 + name_.size()));
    // getField takes this text from kParameterMenuItems while the size here is a literal, so
    // editing the menu text means revisiting this number.
    case FT_MENU_ITEMS: return valueDatatype() == DT_STRING || valueDatatype() == DT_BLOB ? 0 : 50;
    case FT_MENU_SELECTION:
    case FT_AUTOMATION:
    case FT_NORMALIZED: return 4;
    case FT_IGNORE_PROGRAM_CHANGE:
    case FT_PRIVATE:
    case FT_GRAB:
    case FT_FIELD_16: return 1;
    case FT_AUTOMATION_SYSEX: return static_cast<int32_t>(2 * sysex_.size());
    default: return getTypedFieldSize(field);
  }
}

int32_t PatchParameter_base::getTypedFieldSize(int32_t field) const {
  return parameter_field_size(field);
}

int32_t PatchParameter_base::getFieldType(int32_t field) const {
  // These two have the parameter's own datatype; the type of other fields does not depend on the
  // parameter.
  if (field == FT_VALUE || field == FT_DEFAULT) return valueDatatype();
  return parameter_field_datatype(field);
}

void PatchParameter_base::notifyFieldChanged(int32_t field, int32_t voice) {
  if (!manager_) return;
  // A copy of the field at the current program. It lives until the call returns, so the bytes stay
  // valid even when a listener sets the parameter in response.
  const std::vector<uint8_t> value = getField(field, voice, -1);
  // The listeners get the bytes of the copy and exactly their count (none: null and 0).
  manager_->NotifyClients(this, field, voice, value.empty() ? nullptr : value.data(),
                          static_cast<int32_t>(value.size()));
}

void PatchParameter_base::setValue(int32_t program, bool value) {
  const uint8_t b = flag_byte(value);
  setField(FT_VALUE, &b, 1, 0, program);
  // A second notice after the one from commonEnding: that one carries the bytes as handed in, this
  // one the bytes read back from the storage. The other overloads do the same.
  if (program == -1 || program == effectiveProgram()) notifyFieldChanged(FT_VALUE, 0);
}

void PatchParameter_base::setValue(int32_t program, int32_t value) {
  setField(FT_VALUE, &value, 4, 0, program);
  if (program == -1 || program == effectiveProgram()) notifyFieldChanged(FT_VALUE, 0);
}

void PatchParameter_base::setValue(int32_t program, float value) {
  setField(FT_VALUE, &value, 4, 0, program);
  if (program == -1 || program == effectiveProgram()) notifyFieldChanged(FT_VALUE, 0);
}

void PatchParameter_base::setValue(int32_t program, const CString& value) {
  setField(FT_VALUE, value.data(), static_cast<int32_t>(value.size() * sizeof(char16_t)), 0,
           program);
  if (program == -1 || program == effectiveProgram()) notifyFieldChanged(FT_VALUE, 0);
}

void PatchParameter_base::setValue(int32_t program, const MpBlob& value) {
  setField(FT_VALUE, value.getData(), value.getSize(), 0, program);
  if (program == -1 || program == effectiveProgram()) notifyFieldChanged(FT_VALUE, 0);
}

// ---- messages ----

IDspMessageSink* PatchParameter_base::dspSink() const {
  return manager_ ? manager_->dspSink() : nullptr;
}

bool PatchParameter_base::sendToDsp(int32_t messageId, const MessagePayload& payload) const {
  // False means that nothing was queued, as when there is no manager or no engine runs.
  IDspMessageSink* sink = dspSink();
  return sink && sink->sendToDsp(getHandle(), messageId, payload.data(), payload.size());
}

bool PatchParameter_base::sendLatestToDsp(int32_t messageId, uint64_t key,
                                          const MessagePayload& payload, int32_t kindBytes) const {
  IDspMessageSink* sink = dspSink();
  return sink && sink->sendLatestToDsp(getHandle(), messageId, key, payload.data(), payload.size(),
                                       kindBytes);
}

bool PatchParameter_base::handRoom(int32_t kind, int32_t voice, int32_t program,
                                   TwinRooms::Room& room) const {
  if (!rooms_) return false;
  MessagePayload p;
  p.writeInt(kind);
  p.writeInt(voice);
  p.writeInt(program);
  // Only the address travels, so the room has to outlive the message. Once it is queued this side
  // must not touch it.
  p.writePointer(&room);
  if (sendToDsp(patch_msg::room, p)) return true;
  // The message was refused, so the room never left this side and goes back to the pool.
  rooms_->unsent(room);
  return false;
}

void PatchParameter_base::sendPpc(int32_t program, int32_t voice, bool resend) const {
  // Asked first, so that no room or payload is made while nobody can receive it.
  if (!dspSink()) return;
  const PatchStorageBase* s = storage(voice);
  if (!s || program < 0 || program >= s->count()) return;
  const int32_t n = s->size(program);
  if (isVariableSize() && rooms_) {
    // The room the twin's slot has, as this side knows it; a longer value gets a larger one
    // first (twice the room, so that a growing text needs few).
    const int64_t at = static_cast<int64_t>(voice) * twinSlots_ + program;
    // Rooms are kept voice by voice: with 128 slots, voice 1 and program 3 give index 131. A slot
    // outside the table counts as having no room, so a non-empty value for it gets a new one each
    // time.
    const bool known =
        voice >= 0 && program < twinSlots_ && at < static_cast<int64_t>(twinRoom_.size());
    const int32_t room = known ? twinRoom_[static_cast<size_t>(at)] : 0;
    if (n > room) {
      TwinRooms::Room& made = rooms_->make();
      // With a room of 20 and a value of 30 bytes, 40 are reserved, and later values of up to 40
      // bytes need no new room.
      made.bytes.reserve(std::max<size_t>(static_cast<size_t>(n), 2 * static_cast<size_t>(room)));
      // Read before it is handed over: from then on the room is the audio thread's.
      const auto size = static_cast<int32_t>(
          std::min<size_t>(made.bytes.capacity(), static_cast<size_t>(INT32_MAX)));
      // Noted only once the room is on its way. After a refusal the old size stands and the next
      // long value tries again.
      if (handRoom(TwinRooms::kRoomValue, voice, program, made) && known)
        twinRoom_[static_cast<size_t>(at)] = size;
    }
  }
  // The payload holds the resend byte, the 8-byte host version, the program, the voice if
  // polyphonic, the length if the size varies, then the value. A fixed-size value carries no
  // length, so the reader must know it.
  MessagePayload p;
  p.writeByte(flag_byte(resend));
  p.write(&hostVersion_, 8);
  p.writeInt(program);
  if (polyphonic_) p.writeInt(voice);
  if (isVariableSize()) p.writeInt(n);
  p.write(s->data(program), n);
  if (isVariableSize()) {
    // Behind the room it may need: never in the place of an earlier one.
    sendToDsp(patch_msg::ppc, p);
    return;
  }
  // The newest value of the slot: while the audio side reads nothing (no block runs), a change
  // takes the place of the unread one of its slot and kind (a change, or a program's value sent
  // again), however many come.
  const uint64_t slot =
      (static_cast<uint64_t>(static_cast<uint32_t>(program)) << 32) | static_cast<uint32_t>(voice);
  // The key has the program in its upper half and the voice in its lower: program 2, voice 5 gives
  // 0x0000000200000005. The final 1 makes the first payload byte, the resend flag, part of what
  // must match before a message is replaced.
  sendLatestToDsp(patch_msg::ppc, slot, p, 1);
}

void PatchParameter_base::sendAutomationId() const {
  if (!dspSink()) return;
  MessagePayload p;
  p.writeInt(automationId_);
  // A constant key, because a parameter has one id: a newer one can take the place of any still
  // unread.
  sendLatestToDsp(patch_msg::CCID, 0, p);
}

void PatchParameter_base::sendAutomationSysex() const {
  if (!dspSink()) return;
  MessagePayload p;
  p.writeWString(sysex_);
  sendLatestToDsp(patch_msg::CCSX, 0, p);
}

void PatchParameter_base::writeValue(MessagePayload& out) {
  std::vector<uint8_t> value;
  // Voice 0 at the current program. Without such a slot the value stays empty, and a variable-size
  // parameter writes a length of 0.
  valueBytes(0, -1, value);
  if (isVariableSize()) out.writeInt(static_cast<int32_t>(value.size()));
  out.write(value.data(), static_cast<int32_t>(value.size()));
}

void PatchParameter_base::receiveFromDsp(int32_t messageId, const void* payload, int32_t length) {
  PayloadReader in(payload, length);
  onDspMessage(messageId, in);
}

void PatchParameter_base::onDspMessage(int32_t messageId, PayloadReader& in) {
  if (messageId == patch_msg::lern) {
    const int32_t id = in.readInt();
    if (in.overrun()) return;
    // Assigned directly and announced: setField would send the id back to the audio side it came
    // from.
    automationId_ = id;
    notifyFieldChanged(FT_AUTOMATION, 0);
  } else if (messageId == patch_msg::ppc) {
    const uint8_t echo = in.readByte();
    HostVersion version = 0;
    in.read(&version, 8);
    if (in.overrun()) return;
    // Holds only while the values of this message are read.
    notFromAudio_ = echo != 0;
    readValues(in, version);
    notFromAudio_ = false;
    // The version only rises. Later sendPpc calls stamp it on their messages.
    if (version > hostVersion_) hostVersion_ = version;
  } else if (messageId == patch_msg::ppca) {
    const float x = in.readFloat();
    if (!in.overrun()) setNormalized(x);
  }
}

bool PatchParameter_base::supersededIn(int32_t program, HostVersion reportVersion) const {
  // With version 7 noted for a slot, a report of version 5 is too old and one of version 7 still
  // counts. A program with no version noted is never superseded.
  return program >= 0 && static_cast<size_t>(program) < hostVersions_.size() &&
         reportVersion < hostVersions_[static_cast<size_t>(program)];
}

// Takes entries of voice, program, length if the size varies, and value, until a voice of -1 or
// the end of the payload. A cut-off entry is dropped whole; those before it stay applied.
void PatchParameter_base::readValues(PayloadReader& in, HostVersion reportVersion) {
  for (;;) {
    const int32_t voice = in.readInt();
    if (in.overrun() || voice == -1) return;
    const int32_t program = in.readInt();
    const int32_t count = isVariableSize() ? in.readInt() : getFieldSize(FT_VALUE, 0, -1);
    std::vector<uint8_t> bytes;
    in.readBytes(bytes, count);
    if (in.overrun()) return;
    // Skipped only after its bytes were read, so that the reader stands at the next entry. Host
    // values are stored for voice 0, so other voices are not compared.
    if (voice == 0 && supersededIn(program, reportVersion)) continue;
    settingFromAudio_ = true;
    setField(FT_VALUE, bytes.data(), count, voice, program);
    settingFromAudio_ = false;
  }
}

void PatchParameter_base::takeHostValue(float normalized, int32_t program, HostVersion version,
                                        bool toAudioSide) {
  // A program without a slot, or any program when changes are ignored, falls back to the current
  // slot.
  if (program < 0 || program >= slotCount() || ignoresProgramChange()) program = effectiveProgram();
  if (version > hostVersion_) hostVersion_ = version;
  if (program >= 0) {
    const auto slot = static_cast<size_t>(program);
    if (hostVersions_.size() <= slot) hostVersions_.resize(slot + 1, 0);
    // Noted per program: after a host value of version 9 for program 2, a report of version 8 is
    // skipped for program 2 but applied for program 3.
    if (version > hostVersions_[slot]) hostVersions_[slot] = version;
  }
  // Stored without a message: the twin either has its own road or is sent it below.
  settingFromAudio_ = true;
  setNormalizedIn(program, normalized);
  settingFromAudio_ = false;
  if (toAudioSide) sendPpc(program, 0, false);
}

// Raises versions without touching a value, so that reports older than `version` are skipped from
// now on. A negative program means every slot.
void PatchParameter_base::supersedeHostValues(HostVersion version, int32_t program) {
  if (version > hostVersion_) hostVersion_ = version;
  const auto slots = static_cast<size_t>(std::max(slotCount(), 0));
  // Grown to all slots first, so that programs the host has never set get the version as well.
  if (hostVersions_.size() < slots) hostVersions_.resize(slots, 0);
  for (size_t slot = 0; slot < hostVersions_.size(); ++slot)
    if (program < 0 || slot == static_cast<size_t>(program))
      hostVersions_[slot] = std::max(hostVersions_[slot], version);
}

// ---- document record ----

void PatchParameter_base::Serialize(CArchive& ar) {
  if (ar.IsStoring()) {
    // The order of these writes is the record's format: the reading half takes the same fields in
    // the same order.
    ar << getHandle();
    ar.WriteObject(plug_ ? plug_->asObject() : nullptr);
    ar.WriteString(name_);
    ar << flag_byte(ignoreProgramChange_) << automationId_;
    ar.WriteString(sysex_);
    ar << flag_byte(private_) << flag_byte(legacyTextValue_);
    ar.WriteString(hostControlName_);
    ar << legacyId_;
    ar.WriteObject(owner_);
    ar << parameterId_ << flag_byte(polyphonic_) << flag_byte(polyphonicGate_);
    const int32_t slots = slotCount();
    // Both counts precede the values, which lets the reader check them before it allocates. A slot
    // without data is written as size 0.
    ar << voiceCount() << slots;
    for (const auto& s : storages_) {
      for (int32_t slot = 0; slot < slots; ++slot) {
        const int32_t n = s->data(slot) ? s->size(slot) : 0;
        ar << n;
        if (n > 0) ar.Write(s->data(slot), static_cast<size_t>(n));
      }
    }
    serializeMetadata(ar);
    return;
  }

  // Each early return is where the records of that age end, and members not reached keep what they
  // had. Version 95500, for example, gives the handle, pin, name, program-change flag and
  // automation id, then stops before the private flag.
  const int32_t v = get_document_version();
  const int32_t handle = ar.Read<int32_t>();
  setHandle(handle);
  // In these records one number serves as both handle and legacy id; later ones store the two
  // separately.
  if (v < 111000) legacyId_ = handle;
  if (v <= 95310) return;
  CObject* plug = ar.ReadObject(nullptr);
  plug_ = plug ? dynamic_cast<IPlug*>(plug) : nullptr;
  if (plug && !plug_)
    throw CArchiveException(CArchiveException::badClass, {}, "parameter pin is not a pin");
  if (v <= 95390) return;
  name_ = ar.ReadString();
  if (v <= 95400) return;
  ignoreProgramChange_ = ar.Read<uint8_t>() != 0;
  automationId_ = ar.Read<int32_t>();
  if (v > 110999) sysex_ = ar.ReadString();
  if (v <= 95600) return;
  private_ = ar.Read<uint8_t>() != 0;
  if (v > 111359) legacyTextValue_ = ar.Read<uint8_t>() != 0;
  if (v < 111000) {
    // Such a record names neither owner nor parameter id. The manager finds its module through the
    // pin.
    parameterId_ = -1;
    return;
  }
  hostControlName_ = ar.ReadString();
  legacyId_ = ar.Read<int32_t>();
  owner_ = read_object_as<CDocOb>(ar);
  parameterId_ = ar.Read<int32_t>();
  // Has to be read before allocateStorage, which takes the number of voices from it.
  polyphonic_ = ar.Read<uint8_t>() != 0;
  polyphonicGate_ = ar.Read<uint8_t>() != 0;
  int32_t voices = ar.Read<int32_t>();
  const int32_t slots = ar.Read<int32_t>();
  if (voices < 0 || slots < 0) damaged("negative parameter storage count");
  // Without slots there are no values to read, whatever the voice count says: walking a huge
  // count of empty voices would only spin.
  if (slots == 0) voices = 0;
  // Every value takes at least its 4-byte count: check before allocating anything.
  ar.CheckAvailable(static_cast<uint64_t>(voices) * static_cast<uint64_t>(slots) * 4u);
  // A parameter keeps at most one slot per program; values of further slots are read and
  // dropped (a slot count with no values behind it must not size an allocation).
  allocateStorage(false, slots < kParameterPrograms ? slots : kParameterPrograms);
  // One buffer for every value (all but text values are a few bytes).
  std::vector<uint8_t> bytes;
  for (int32_t voice = 0; voice < voices; ++voice) {
    PatchStorageBase* s = storage(voice);  // extra voices are read and dropped
    for (int32_t slot = 0; slot < slots; ++slot) {
      const int32_t n = ar.Read<int32_t>();
      if (n < 0) damaged("negative parameter value size");
      // Checked before the resize, so a count larger than the rest of the archive raises instead
      // of sizing the buffer.
      ar.CheckAvailable(static_cast<uint64_t>(n));
      bytes.resize(static_cast<size_t>(n));
      ar.Read(bytes.data(), bytes.size());
      // The shared buffer can keep its address when it is emptied, so an empty value is passed as
      // null explicitly.
      if (s) s->set(n ? bytes.data() : nullptr, n, slot);
    }
  }
  // Comes after the values in both halves, so a value count read wrongly would also misplace the
  // metadata.
  serializeMetadata(ar);
  // A damaged or hand-made project may store values its range does not allow.
  holdStoredValues();
}

// ---- the panel's view ----

int32_t PatchParameter_base::GuiPart::canBeAutomated(bool* out) {
  *out = p_.isAutomatable() && !p_.isPrivate();
  // The views answer 0 on every call and give the result through `out`, which has to point to a
  // variable.
  return 0;
}
int32_t PatchParameter_base::GuiPart::isPolyphonic(bool* out) {
  *out = p_.isPolyphonic();
  return 0;
}
int32_t PatchParameter_base::GuiPart::getFlag3(bool* out) {
  *out = p_.getFlag3();
  return 0;
}
int32_t PatchParameter_base::GuiPart::isPrivate(bool* out) {
  *out = p_.isPrivate();
  return 0;
}
int32_t PatchParameter_base::GuiPart::getHandle(int32_t* out) {
  *out = p_.getHandle();
  return 0;
}
int32_t PatchParameter_base::GuiPart::getFieldType(int32_t field, int32_t* out) {
  *out = p_.getFieldType(field);
  return 0;
}
int32_t PatchParameter_base::GuiPart::setField(int32_t field, int32_t voice, const void* bytes,
                                               int32_t size) {
  // The panel names no program: -1 makes each of its reads and writes go to the current one.
  p_.setField(field, bytes, size, voice, -1);
  return 0;
}
int32_t PatchParameter_base::GuiPart::getFieldSize(int32_t field, int32_t voice, int32_t* out) {
  *out = p_.getFieldSize(field, voice, -1);
  return 0;
}
int32_t PatchParameter_base::GuiPart::getField(int32_t field, int32_t voice,
                                               std::vector<uint8_t>* out) {
  *out = p_.getField(field, voice, -1);
  return 0;
}
