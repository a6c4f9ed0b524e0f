#pragma once
// Host controls: patch parameters that a patch manager creates by name, one per name and
// container, for module pins that name a host control instead of a parameter. They expose the
// program, the program names, the MIDI input channel, the voice allocation mode and the
// patch-memory commands to panel modules, and carry the per-note voice values ("Voice/Gate",
// "Voice/Pitch" ...) that the audio side fills from MIDI. They are private (never in the host's
// parameter list) and not persistent (never in chunks).
//
// PatchParameter_host<T,Meta> is the base of those whose value lives elsewhere (in the patch
// manager or the container): its value field is read and written through getHostValue and
// setHostValue, it has no audio-side twin and writes nothing into chunks. The voice values are
// ordinary float and int parameters.
//
// GUI thread only.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/metadata.h"
#include "patch/patch_parameter.h"
#include "platform/text.h"

// The row of a host-control name (exact, case-sensitive): 0 "PatchCommands" ... 16
// "HoldPedal"; 13 is a placeholder that creates nothing. An empty name gives -1 silently; any
// other unknown name shows "ERROR. module XML: parameter id '%s' unknown HOST CONTROL." and
// gives -1.
int32_t lookup_host_control(const CString& name);

// Rows of the host-control table.
enum HostControlCode : int32_t {
  HC_PATCH_COMMANDS = 0,
  HC_MIDI_CHANNEL_IN = 1,
  HC_PROGRAM_NAMES_LIST = 2,
  HC_PROGRAM = 3,
  HC_PROGRAM_NAME = 4,
  HC_VOICE_TRIGGER = 5,
  HC_VOICE_GATE = 6,
  HC_VOICE_PITCH = 7,
  HC_VOICE_VELOCITY_KEY_ON = 8,
  HC_VOICE_VELOCITY_KEY_OFF = 9,
  HC_VOICE_AFTERTOUCH = 10,
  HC_VOICE_VIRTUAL_VOICE_ID = 11,
  HC_VOICE_ACTIVE = 12,
  HC_PLACEHOLDER = 13,
  HC_VOICE_ALLOCATION_MODE = 14,
  HC_BENDER = 15,
  HC_HOLD_PEDAL = 16,
};

// A new parameter for a row (its name, kind, range, flags and automation id); null for the
// placeholder row and unknown codes. The patch manager gives it its owner, name, handle and
// storage.
std::unique_ptr<PatchParameter_base> create_host_control(int32_t code);

template <class T, class Meta>
class PatchParameter_host : public PatchParameter_base {
  static_assert(std::is_same_v<T, int> || std::is_same_v<T, CString>, "int32 or text");

 public:
  virtual bool spareFlagQuery() const { return false; }
  // The control's current value.
  virtual T getHostValue() const = 0;
  // Applies a value.
  virtual void setHostValue(const T& value, int32_t flag) = 0;
  // The current value as an int32 or a stream text.
  void writeCurrentValue(MessagePayload& out) const;

  Meta& metadata() { return meta_; }
  const Meta& metadata() const { return meta_; }

  bool needsDspParameter() const override { return false; }
  PersistentTypeId guiTypeId() const override { return -1; }
  PersistentTypeId dspTypeId() const override {
    if constexpr (std::is_same_v<T, CString>) return 20;
    if constexpr (std::is_same_v<Meta, MetaData_enum>) return 21;
    return 24;
  }
  bool isVariableSize() const override { return std::is_same_v<T, CString>; }
  bool isHostControl() const override { return true; }
  void serializeBankValues(CArchive&, int32_t, int32_t, bool) override {}
  void readBlockIntoProgram(CArchive&, int32_t, int32_t) override {}
  void writeMetadata(MessagePayload&) override {}
  void copyCurrentToPrograms(int32_t, int32_t, int32_t) override {}
  void onProgramChanged(int32_t) override {}
  CString getValueText() const override { return {}; }
  // The value is not stored.
  void allocateStorage(bool, int32_t) override {}
  // One int32 (or one stream text) from the twin, applied without being sent back.
  void readValues(PayloadReader& in, HostVersion reportVersion) override;
  // FT_VALUE applies the value; FT_SHORT_NAME and FT_DEFAULT change nothing; fields 5 to 8 go
  // to the metadata. The manager hears of the field whatever the program.
  void setField(int32_t field, const void* bytes, int32_t size, int32_t voice,
                int32_t program) override;
  int32_t getFieldSize(int32_t field, int32_t voice, int32_t program) const override;
  int32_t getFieldType(int32_t field) const override;

 protected:
  int32_t valueDatatype() const override { return std::is_same_v<T, CString> ? DT_STRING : DT_INT; }
  bool valueBytes(int32_t voice, int32_t program, std::vector<uint8_t>& out) const override;
  bool getTypedField(int32_t field, std::vector<uint8_t>& out) const override;
  int32_t getTypedFieldSize(int32_t field) const override;

  Meta meta_;
};

extern template class PatchParameter_host<int, MetaData_ranged<int>>;
extern template class PatchParameter_host<int, MetaData_enum>;
extern template class PatchParameter_host<CString, MetaData_filename>;

// The manager's current program (0 to its program count - 1). Setting it selects the program; a
// program change tells this control's listeners.
class PatchParameter_host_Program final : public PatchParameter_host<int, MetaData_ranged<int>> {
 public:
  PatchParameter_host_Program();
  int getHostValue() const override;
  void setHostValue(const int& value, int32_t flag) override;
  // FT_VALUE selects the program, then the listeners hear of the program now current: the one
  // before when the manager refused the value (a program the host does not see), so a panel
  // control that wrote it shows the program there is again.
  void setField(int32_t field, const void* bytes, int32_t size, int32_t voice,
                int32_t program) override;
  void onProgramChanged(int32_t program) override;
  // program = x * 127 truncated, limited to 0..127.
  void setNormalized(float x) override;
};

// The current program's name.
class PatchParameter_host_ProgramName final
    : public PatchParameter_host<CString, MetaData_filename> {
 public:
  PatchParameter_host_ProgramName();
  CString getHostValue() const override;
  void setHostValue(const CString& value, int32_t flag) override;
  void onProgramChanged(int32_t program) override;
};

// "%d:%s," for the programs that can be selected (number + 1, name), joined; read only.
class PatchParameter_host_ProgramNamesList final
    : public PatchParameter_host<CString, MetaData_filename> {
 public:
  PatchParameter_host_ProgramNamesList();
  CString getHostValue() const override;
  void setHostValue(const CString&, int32_t) override {}
};

// The manager's MIDI input channel; setting it sends "setc" to the container's audio side.
class PatchParameter_host_MidiChannelIn final
    : public PatchParameter_host<int, MetaData_ranged<int>> {
 public:
  PatchParameter_host_MidiChannelIn();
  int getHostValue() const override;
  void setHostValue(const int& value, int32_t flag) override;
};

// The manager's voice allocation mode; setting it sends "mono" to the container's audio side.
class PatchParameter_host_VoiceAllocationMode final
    : public PatchParameter_host<int, MetaData_ranged<int>> {
 public:
  PatchParameter_host_VoiceAllocationMode();
  int getHostValue() const override;
  void setHostValue(const int& value, int32_t flag) override;
};

// A one-shot command: it always reads 0; setting n runs the container's patch-memory command n.
class PatchParameter_host_PatchCommands final : public PatchParameter_host<int, MetaData_enum> {
 public:
  PatchParameter_host_PatchCommands();
  int getHostValue() const override { return 0; }
  void setHostValue(const int& value, int32_t flag) override;
};
