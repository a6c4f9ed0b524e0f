/*
 * Maps host control names to codes and codes to new parameter objects, and implements the controls
 * whose value lives in the patch manager. For those, the PatchParameter_host template turns
 * audio-side messages and raw field bytes into calls of getHostValue and setHostValue, which each
 * control forwards to manager_. They hold no copy of the value, so a program change only has to be
 * announced to listeners. Voice values, bender and hold pedal are ordinary int or float parameters
 * filled in from a table row.
 */
#include "patch/host_control.h"

#include <cmath>

#include "core/automation_kind.h"
#include "core/conversion.h"
#include "core/persistence.h"
#include "patch/dsp_messages.h"
#include "patch/patch_manager.h"
#include "patch/typed_patch_parameter.h"

namespace {

// The spellings that lookup_host_control accepts. They need not match the name the created
// parameter carries: "HoldPedal" is looked up here, while its parameter is called "Hold Pedal".
const lookup_entry kHostControls[] = {
    {u"PatchCommands", HC_PATCH_COMMANDS},
    {u"MidiChannelIn", HC_MIDI_CHANNEL_IN},
    {u"ProgramNamesList", HC_PROGRAM_NAMES_LIST},
    {u"Program", HC_PROGRAM},
    {u"ProgramName", HC_PROGRAM_NAME},
    {u"Voice/Trigger", HC_VOICE_TRIGGER},
    {u"Voice/Gate", HC_VOICE_GATE},
    {u"Voice/Pitch", HC_VOICE_PITCH},
    {u"Voice/VelocityKeyOn", HC_VOICE_VELOCITY_KEY_ON},
    {u"Voice/VelocityKeyOff", HC_VOICE_VELOCITY_KEY_OFF},
    {u"Voice/Aftertouch", HC_VOICE_AFTERTOUCH},
    {u"Voice/VirtualVoiceId", HC_VOICE_VIRTUAL_VOICE_ID},
    {u"Voice/Active", HC_VOICE_ACTIVE},
    {u"XXXXXXXXXX", HC_PLACEHOLDER},
    {u"VoiceAllocationMode", HC_VOICE_ALLOCATION_MODE},
    {u"Bender", HC_BENDER},
    {u"HoldPedal", HC_HOLD_PEDAL},
};

// The voice values and controllers: ordinary parameters with a name, range, flags and
// automation id.
struct VoiceValueRow {
  // The key create_host_control searches by; the first matching row wins, so a second row with the
  // same code would never be reached.
  int32_t code;
  const char16_t* name;
  // Picks PatchParameterInt over PatchParameterFloat; the limits below are then cast to int, so
  // they should be whole numbers.
  bool isInt;
  float minimum, maximum;
  bool polyphonic, gate;
  int32_t automation;
};

// A new voice value or controller needs a row here and a name in kHostControls, but no class of
// its own. The hold pedal is bound to controller 64, its number in the MIDI standard.
const VoiceValueRow kVoiceValues[] = {
    {HC_VOICE_TRIGGER, u"Voice/Trigger", false, 0, 10, true, false,
     automation_id(AK_VOICE_TRIGGER)},
    {HC_VOICE_GATE, u"Voice/Gate", false, 0, 10, true, true, automation_id(AK_VOICE_GATE)},
    {HC_VOICE_PITCH, u"Voice/Pitch", false, 0, 10, true, false, automation_id(AK_VOICE_PITCH)},
    {HC_VOICE_VELOCITY_KEY_ON, u"Voice/VelOn", false, 0, 10, true, false,
     automation_id(AK_VELOCITY_KEY_ON)},
    {HC_VOICE_VELOCITY_KEY_OFF, u"Voice/VelOff", false, 0, 10, true, false,
     automation_id(AK_VELOCITY_KEY_OFF)},
    {HC_VOICE_AFTERTOUCH, u"Voice/Aftertouch", false, 0, 10, true, false,
     automation_id(AK_POLY_AFTERTOUCH)},
    {HC_VOICE_VIRTUAL_VOICE_ID, u"Voice/VirtualVoiceId", true, 0, 10, true, true,
     automation_id(AK_VIRTUAL_VOICE_ID)},
    {HC_VOICE_ACTIVE, u"Voice/Active", false, 0, 10, true, false, automation_id(AK_VOICE_ACTIVE)},
    {HC_BENDER, u"Bender", false, -1, 1, false, false, automation_id(AK_BENDER)},
    {HC_HOLD_PEDAL, u"Hold Pedal", false, 0, 10, false, false, automation_id(AK_CC, 64)},
};

// A template because the int and float parameters are separate types. The range is left to the
// caller, as the type of its limits differs between the two.
template <class P>
void describe(P& p, const VoiceValueRow& row) {
  p.setName(row.name);
  p.setPolyphonic(row.polyphonic);
  p.setPolyphonicGate(row.gate);
  p.setAutomationId(row.automation);
}

}  // namespace

int32_t lookup_host_control(const CString& name) {
  // The message is made only for a name the table does not have (a document names a host
  // control for each of its host-connected pins).
  if (!name.empty())
    for (const lookup_entry& e : kHostControls)
      if (e.name && name == e.name) return e.code;
  // Reached for an unknown name and also for an empty one, which skips the loop above.
  const CString message = text::wformat(
      "ERROR. module XML: parameter id '%s' unknown HOST CONTROL.", text::to_utf8(name).c_str());
  return lookup_code(name, kHostControls, static_cast<int32_t>(std::size(kHostControls)), -1,
                     message);
}

// The caller owns the result, which has no manager set here. Until it gets one, the manager-backed
// controls read as 0, -1 or empty text, and setting their value does nothing.
std::unique_ptr<PatchParameter_base> create_host_control(int32_t code) {
  switch (code) {
    case HC_PATCH_COMMANDS: return std::make_unique<PatchParameter_host_PatchCommands>();
    case HC_MIDI_CHANNEL_IN: return std::make_unique<PatchParameter_host_MidiChannelIn>();
    case HC_PROGRAM_NAMES_LIST: return std::make_unique<PatchParameter_host_ProgramNamesList>();
    case HC_PROGRAM: return std::make_unique<PatchParameter_host_Program>();
    case HC_PROGRAM_NAME: return std::make_unique<PatchParameter_host_ProgramName>();
    case HC_VOICE_ALLOCATION_MODE:
      return std::make_unique<PatchParameter_host_VoiceAllocationMode>();
    default: break;
  }
  for (const VoiceValueRow& row : kVoiceValues) {
    if (row.code != code) continue;
    if (row.isInt) {
      auto p = std::make_unique<PatchParameterInt>();
      describe(*p, row);
      p->metadata().minimum = static_cast<int>(row.minimum);
      p->metadata().maximum = static_cast<int>(row.maximum);
      return p;
    }
    auto p = std::make_unique<PatchParameterFloat>();
    describe(*p, row);
    p->metadata().minimum = row.minimum;
    p->metadata().maximum = row.maximum;
    return p;
  }
  // A code with neither a case nor a row, such as HC_PLACEHOLDER, ends here, so callers must be
  // ready for null.
  return nullptr;
}

// ---- the template ----

template <class T, class Meta>
void PatchParameter_host<T, Meta>::writeCurrentValue(MessagePayload& out) const {
  // The template is instantiated with CString and int alone, so whatever is not text travels as an
  // int. A further value type would need its own branch here and in readValues.
  if constexpr (std::is_same_v<T, CString>) {
    out.writeWString(getHostValue());
  } else {
    out.writeInt(getHostValue());
  }
}

// Voice and program are ignored: the manager holds one value for the whole patch, so each slot
// reports the same bytes.
template <class T, class Meta>
bool PatchParameter_host<T, Meta>::valueBytes(int32_t, int32_t, std::vector<uint8_t>& out) const {
  out = patch_value_bytes(getHostValue());
  return true;
}

template <class T, class Meta>
void PatchParameter_host<T, Meta>::readValues(PayloadReader& in, HostVersion) {
  T value{};
  if constexpr (std::is_same_v<T, CString>) {
    in.readWString(value);
  } else {
    value = in.readInt();
  }
  // A message that ended too early leaves a partial or default value, which must not reach the
  // manager.
  if (in.overrun()) return;
  // Marks where the value comes from for code that runs inside setHostValue, and has to drop again
  // right after it, or later panel writes would count as coming from the audio side.
  settingFromAudio_ = true;
  setHostValue(value, 0);
  settingFromAudio_ = false;
}

template <class T, class Meta>
void PatchParameter_host<T, Meta>::setField(int32_t field, const void* bytes, int32_t size,
                                            int32_t voice, int32_t program) {
  switch (field) {
    case FT_VALUE: {
      T value{};
      if (patch_value_from_bytes(bytes, size, value)) setHostValue(value, 0);
      break;
    }
    case FT_SHORT_NAME:
    case FT_DEFAULT: break;
    case FT_RANGE_LO:
    case FT_RANGE_HI: {
      int v = 0;
      // Only the ranged form has minimum and maximum members; the test is made at compile time so
      // that the enumeration and text forms still build.
      if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) {
        if (patch_value_from_bytes(bytes, size, v))
          (field == FT_RANGE_LO ? meta_.minimum : meta_.maximum) = v;
      }
      break;
    }
    case FT_ENUM_LIST:
    case FT_FILE_EXTENSION: {
      CString text;
      patch_value_from_bytes(bytes, size, text);
      if constexpr (std::is_same_v<Meta, MetaData_enum>) {
        if (field == FT_ENUM_LIST) meta_.setEnumList(text);
      }
      if constexpr (std::is_same_v<Meta, MetaData_filename>) {
        if (field == FT_FILE_EXTENSION) meta_.setFileExtension(text);
      }
      break;
    }
    default: applyBaseField(field, bytes, size, voice, program); break;
  }
  // Listeners receive the caller's bytes and not a value read back, which is why the Program
  // control overrides this method.
  if (manager_) manager_->NotifyClients(this, field, voice, bytes, size);
}

template <class T, class Meta>
int32_t PatchParameter_host<T, Meta>::getFieldSize(int32_t field, int32_t voice,
                                                   int32_t program) const {
  // The size is found by building the whole value and counting its bytes: 4 for an int, two per
  // UTF-16 unit for text. For the program names list each call therefore assembles the full list.
  if (field == FT_VALUE) return static_cast<int32_t>(patch_value_bytes(getHostValue()).size());
  return PatchParameter_base::getFieldSize(field, voice, program);
}

template <class T, class Meta>
int32_t PatchParameter_host<T, Meta>::getFieldType(int32_t field) const {
  // Relies on the metadata field ids lying next to each other between these two; an unrelated id
  // inserted among them would be sent to the metadata as well.
  if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
    int32_t datatype = -1;
    return meta_.getFieldDatatype(field, &datatype) == 0 ? datatype : -1;
  }
  return PatchParameter_base::getFieldType(field);
}

template <class T, class Meta>
bool PatchParameter_host<T, Meta>::getTypedField(int32_t field, std::vector<uint8_t>& out) const {
  if constexpr (std::is_same_v<Meta, MetaData_ranged<int>>) {
    // The comma operator fills the output first and then returns true; a field that this Meta
    // lacks falls through to false.
    if (field == FT_RANGE_LO) return (out = patch_value_bytes(meta_.minimum)), true;
    if (field == FT_RANGE_HI) return (out = patch_value_bytes(meta_.maximum)), true;
  }
  if constexpr (std::is_same_v<Meta, MetaData_enum>) {
    if (field == FT_ENUM_LIST) return (out = patch_value_bytes(meta_.getEnumList())), true;
  }
  if constexpr (std::is_same_v<Meta, MetaData_filename>) {
    if (field == FT_FILE_EXTENSION)
      return (out = patch_value_bytes(meta_.getFileExtension())), true;
  }
  return false;
}

template <class T, class Meta>
int32_t PatchParameter_host<T, Meta>::getTypedFieldSize(int32_t field) const {
  if (field >= FT_RANGE_LO && field <= FT_FILE_EXTENSION) {
    std::vector<uint8_t> value;
    return getTypedField(field, value) ? static_cast<int32_t>(value.size()) : 0;
  }
  return PatchParameter_base::getTypedFieldSize(field);
}

// The member bodies live in this source file, so other files link against these instantiations. A
// control with a new pair of value and metadata types needs a line here.
template class PatchParameter_host<int, MetaData_ranged<int>>;
template class PatchParameter_host<int, MetaData_enum>;
template class PatchParameter_host<CString, MetaData_filename>;

// ---- the controls ----

PatchParameter_host_Program::PatchParameter_host_Program() {
  name_ = u"Program";
  // The same 0 to 127 span is written out in setNormalized; change both together.
  meta_.minimum = 0;
  meta_.maximum = 127;
}

int PatchParameter_host_Program::getHostValue() const {
  return manager_ ? manager_->GetProgram() : 0;
}

void PatchParameter_host_Program::setHostValue(const int& value, int32_t) {
  if (manager_) manager_->SetProgram(value);
}

void PatchParameter_host_Program::setField(int32_t field, const void* bytes, int32_t size,
                                           int32_t voice, int32_t program) {
  int value = 0;
  // Other fields, a missing manager and bytes that give no int take the general route.
  if (field != FT_VALUE || !manager_ || !patch_value_from_bytes(bytes, size, value)) {
    PatchParameter_host::setField(field, bytes, size, voice, program);
    return;
  }
  setHostValue(value, 0);
  // Read back after the change, so if the manager ends up on another program than the one asked
  // for, listeners are told the real one.
  const int current = getHostValue();
  manager_->NotifyClients(this, FT_VALUE, voice, &current, static_cast<int32_t>(sizeof current));
}

void PatchParameter_host_Program::onProgramChanged(int32_t) { notifyFieldChanged(FT_VALUE, 0); }

void PatchParameter_host_Program::setNormalized(float x) {
  // Truncates instead of rounding: 0.5 gives 63.5 and so program 63, and 127 needs an input of 1
  // or more. NaN and out-of-range values are dealt with before the cast, because converting them
  // to an integer is undefined.
  const float scaled = x * 127.0f;
  int32_t program = std::isnan(scaled) ? 0
                    : scaled >= 127.0f ? 127
                    : scaled <= 0.0f   ? 0
                                       : static_cast<int32_t>(scaled);
  // Goes through setField and not straight to setHostValue, so that listeners hear of the change.
  setField(FT_VALUE, &program, 4, 0, -1);
}

PatchParameter_host_ProgramName::PatchParameter_host_ProgramName() { name_ = u"Program Name"; }

CString PatchParameter_host_ProgramName::getHostValue() const {
  return manager_ ? manager_->GetProgramName(-1) : CString();
}

void PatchParameter_host_ProgramName::setHostValue(const CString& value, int32_t) {
  if (manager_) manager_->SetProgramName(value, -1);
}

// The name shown belongs to the current program, so switching programs changes this value even
// though no name was edited.
void PatchParameter_host_ProgramName::onProgramChanged(int32_t) { notifyFieldChanged(FT_VALUE, 0); }

PatchParameter_host_ProgramNamesList::PatchParameter_host_ProgramNamesList() {
  name_ = u"Program Names List";
}

CString PatchParameter_host_ProgramNamesList::getHostValue() const {
  CString list;
  if (!manager_) return list;
  for (int32_t p = 0; p < manager_->programCount(); ++p) {
    // Numbers count from 1 while programs count from 0, and each entry ends in a comma, the last
    // included: two programs named Init and Bass give "1:Init,2:Bass,".
    list += text::wformat("%d:", p + 1) + manager_->GetProgramName(p) + u",";
  }
  return list;
}

PatchParameter_host_MidiChannelIn::PatchParameter_host_MidiChannelIn() {
  name_ = u"Midi Channel In";
  meta_.minimum = 0;
  meta_.maximum = 16;
}

int PatchParameter_host_MidiChannelIn::getHostValue() const {
  // Without a manager this gives -1, which lies outside the 0 to 16 range, whereas Program and
  // VoiceAllocationMode answer 0.
  return manager_ ? manager_->GetMidiChannel() : -1;
}

void PatchParameter_host_MidiChannelIn::setHostValue(const int& value, int32_t) {
  if (!manager_) return;
  // The manager is updated first, so getHostValue already reflects the new channel when the audio
  // side is sent its message.
  manager_->SetMidiChannel(value);
  manager_->SendDspMessage(patch_msg::setc, value);
}

PatchParameter_host_VoiceAllocationMode::PatchParameter_host_VoiceAllocationMode() {
  name_ = u"Voice Allocation Mode";
  meta_.minimum = 0;
  meta_.maximum = 10;
}

int PatchParameter_host_VoiceAllocationMode::getHostValue() const {
  return manager_ ? manager_->GetVoiceAllocationMode() : 0;
}

void PatchParameter_host_VoiceAllocationMode::setHostValue(const int& value, int32_t) {
  if (!manager_) return;
  // Same order as for the MIDI channel: manager first, then the audio side.
  manager_->SetVoiceAllocationMode(value);
  manager_->SendDspMessage(patch_msg::mono, value);
}

PatchParameter_host_PatchCommands::PatchParameter_host_PatchCommands() {
  name_ = u"Patch Commands";
  // The chosen entry's number goes unchanged to RunPatchCommand, so renumbering this list changes
  // which command runs.
  meta_.setEnumList(u"Copy Patch=1,Load Inst,Save Inst,Load Bank,Save Bank");
}

// Setting the value is an action, not a stored state: writing the same number twice runs the
// command twice.
void PatchParameter_host_PatchCommands::setHostValue(const int& value, int32_t) {
  if (manager_) manager_->RunPatchCommand(value);
}

// The host controls that documents may hold, under their persistent ids.
TW_PERSISTENT_TYPE(PatchParameter_host_Program, 25)
TW_PERSISTENT_TYPE(PatchParameter_host_ProgramName, 26)
TW_PERSISTENT_TYPE(PatchParameter_host_ProgramNamesList, 27)
