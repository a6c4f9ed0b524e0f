#pragma once
// dsp_patch_parameter_base: the audio-side twin of a patch parameter. It keeps its own copy of
// the values per voice slot and program, sets the module pins bound to it (through its
// container's patch parameter setter, or through the voice allocator for per-voice values),
// reports values that change on the audio side back to the panel side ("ppc", written when the
// audio-to-panel queue is next serviced), and takes the panel side's "ppc", "CCID", "CCSX" and
// "meta". Both "ppc" forms carry the newest host version the sender has taken (host_version.h).
// The typed forms dsp_patch_parameter<T,Meta> add the value type and its metadata.
//
// Persistent type ids (the panel-side parameter's dspTypeId):
//   20 text (file extension)   21 enumeration   22 float range   23 bool   24 int range   28 blob
//
// Threads: construction, configuration and binding run on the thread that builds the graph
// while no block runs; destruction while audio is stopped; everything else on the audio thread.
// Taking the panel side's messages never allocates or frees on the audio thread, whatever they
// carry: a text or blob value is stored into its slot's room, which grows only by a room the
// panel side hands over ("room", twin_rooms.h), and so does a new enumeration list; a SysEx
// template keeps the characters that make a message in place. A message whose value has no
// room (none was handed over) is left out.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/automation_kind.h"
#include "core/blob.h"
#include "core/metadata.h"
#include "core/persistence.h"
#include "engine/event_processor.h"
#include "engine/inter_thread_queue.h"
#include "patch/host_version.h"
#include "patch/patch_storage.h"
#include "patch/twin_rooms.h"
#include "platform/text.h"

class audio_patch_manager;
class my_input_stream;
class my_output_stream;
class TwAudioMaster;
class UPlug;
class ug_base;
struct ModuleParameterInfo;

// Automation ids of the per-voice host controls (core/automation_kind.h).
inline constexpr int32_t kAutomationVoicePitch = automation_id(AK_VOICE_PITCH);
inline constexpr int32_t kAutomationVoiceGate = automation_id(AK_VOICE_GATE);
inline constexpr int32_t kAutomationVelocityOn = automation_id(AK_VELOCITY_KEY_ON);
inline constexpr int32_t kAutomationVelocityOff = automation_id(AK_VELOCITY_KEY_OFF);
inline constexpr int32_t kAutomationAftertouch = automation_id(AK_POLY_AFTERTOUCH);
inline constexpr int32_t kAutomationVoiceTrigger = automation_id(AK_VOICE_TRIGGER);
inline constexpr int32_t kAutomationVoiceActive = automation_id(AK_VOICE_ACTIVE);
inline constexpr int32_t kAutomationVirtualVoiceId = automation_id(AK_VIRTUAL_VOICE_ID);

class dsp_patch_parameter_base : public persistent_object, public dsp_msg_target, public QueClient {
 public:
  dsp_patch_parameter_base();
  // Leaves the driver's handle map and the audio-to-panel queue's waiting writers.
  ~dsp_patch_parameter_base() override;
  dsp_patch_parameter_base(const dsp_patch_parameter_base&) = delete;
  dsp_patch_parameter_base& operator=(const dsp_patch_parameter_base&) = delete;

  // ---- configuration (building thread) ----
  void setManager(audio_patch_manager* manager) { manager_ = manager; }
  audio_patch_manager* manager() const { return manager_; }
  int32_t handle() const { return handle_; }
  void setHandle(int32_t handle) { handle_ = handle; }
  // Enters the parameter in the driver's handle map under its handle.
  void registerWith(TwAudioMaster* master);
  void setOwnerHandle(int32_t handle) { ownerHandle_ = handle; }
  int32_t ownerHandle() const { return ownerHandle_; }
  void setPolyphonic(bool polyphonic, bool gate);
  bool isPolyphonic() const { return polyphonic_; }
  bool isPolyphonicGate() const { return polyphonicGate_; }
  void setReportAtOnce(bool on) { reportAtOnce_ = on; }
  // New storages: `voices` of `programSlots` slots each (fixed or variable size by type).
  void allocateStorage(int32_t programSlots, int32_t voices);
  int32_t voiceCount() const { return static_cast<int32_t>(storages_.size()); }
  int32_t programSlots() const { return storages_.empty() ? 0 : storages_.front()->count(); }
  PatchStorageBase* storage(int32_t voice) const;
  // Also files the parameter in the manager's learn map.
  void setAutomationId(int32_t id);
  // Only the field (the manager keeps the learn map).
  void setAutomationIdField(int32_t id) { automationId_ = id; }
  int32_t automationId() const { return automationId_; }
  void setAutomationSysex(CStringView text) { sysex_.assign(text); }
  // The characters of the SysEx template that make a message (sysex_template_char), at most
  // kSysexTemplateNibbles (core/automation_kind.h): what the automation output sends from them
  // is what it sends from the whole text.
  CStringView automationSysex() const { return sysex_.view(); }
  // The panel side's rooms for this twin (held until the twin goes).
  void setRooms(std::shared_ptr<TwinRooms> rooms) { rooms_ = std::move(rooms); }
  // The panel side's host version, as the twin starts from it.
  void setHostVersion(HostVersion version) { hostVersion_ = version; }

  // Binds to pin `pinIndex` of the module registered under the owner handle: an input without
  // a connection is fed through its container's setter, an output is watched. -1 or no such
  // module: nothing is bound.
  void bindToModulePin(int32_t pinIndex);
  // Feeds the input pins through setter outputs (the fixed voice outputs for the voice
  // controls).
  void bindThroughSetter(const std::vector<UPlug*>& targets);
  // A parameter that exists only on the audio side: owner -1, automation code, polyphony and
  // storage from the description and the pin; the default text in every slot ("Voice/
  // VirtualVoiceId": voice i holds i).
  void initFromDescription(const ModuleParameterInfo& description, bool polyphonic, bool gate);
  const std::vector<UPlug*>& setterPins() const { return setterPins_; }
  UPlug* boundPin() const { return boundPin_; }
  // Fed by a module output (a watched parameter).
  bool isWatched() const;

  // ---- audio thread ----
  // "ppc" (byte resend, 64-bit host version, int32 program, [int32 voice,] [int32 count,] value),
  // "CCID", "CCSX", "meta" and "room"; every other id is ignored.
  void receiveMessage(int32_t id, my_input_stream& stream) override;
  // MIDI automation: converts, stores (voice slot, current program), and when it changed sends
  // it to the pins at `time` and reports it as an audio-side change.
  virtual void setFromAutomation(uint32_t time, int32_t voice, float normalized) = 0;
  // A host change from the pending-parameter ring: voice 0 of the current program; sent with
  // MIDI automation; reported as not an audio-side change.
  void setNormalized(float normalized) { setNormalizedIn(-1, normalized); }
  // The same into `program` (-1, or a program without a slot: the current one): stored, sent
  // to the pins only when it is the current program, and reported.
  virtual void setNormalizedIn(int32_t program, float normalized) = 0;
  // The version of a host value about to be set (kept when it is not newer than the twin's).
  void takeHostVersion(HostVersion version);
  // The same for a host value from the ring about to be set into `program` (-1: the current
  // one): a value the panel side sent before it knew of that one (an older version) no longer
  // replaces it there.
  void takeHostVersionIn(int32_t program, HostVersion version);
  HostVersion hostVersion() const { return hostVersion_; }
  virtual float getNormalized() const = 0;
  virtual bool isVariableSize() const = 0;
  // A watched module output's value (an int16 enumeration widens to int32).
  virtual void setFromPin(int32_t voice, const UPlug* pin);
  // The default text parsed by type into every slot of every voice.
  virtual void setAllSlots(CStringView text) = 0;
  // The program slot values go to: 0 with one slot, else the manager's program.
  int32_t currentProgramSlot() const;
  // Sends (voice slot, current program) to every setter pin at `time`.
  void sendToPins(uint32_t time, int32_t voice);
  // Each setter's module is woken and the value sent at its time; then MIDI automation out.
  void sendWithAutomation(bool resend, int32_t voice);
  // Marks (voice slot, program slot; -1: the current one) for the "ppc" report.
  void reportToGui(bool audioSideChange, int32_t voice, int32_t program = -1);
  // QueClient: the "ppc" report of every marked slot: byte echo (1 when no change was the audio
  // side's own), 64-bit host version, records {int32 voice, int32 program, [int32 count,] value},
  // int32 -1.
  void writeToQue(my_output_stream& stream) override;

  // Test and diagnostics view of the stored bytes.
  const uint8_t* valueData(int32_t voice, int32_t program) const;
  int32_t valueSize(int32_t voice, int32_t program) const;

 protected:
  // Stores bytes at (voice, program); true when the value changed.
  bool store(int32_t voice, int32_t program, const void* bytes, int32_t size);
  // "meta" on the audio thread.
  virtual void readMetadata(my_input_stream& stream) = 0;
  // A room handed over for (voice, program slot) of a text or blob value, or for an enumeration
  // list (staged until its "meta"); marks what it lets go of taken.
  void takeRoom(int32_t kind, int32_t voice, int32_t program, TwinRooms::Room* room);
  // Whether the staged enumeration list's text is the text that `stream` carries (read whole);
  // the staged room, else null.
  TwinRooms::Room* stagedListFor(my_input_stream& stream);
  void letGoOfStagedList();
  // The fixed byte size of one value (variable-size types: 0).
  virtual int32_t fixedValueSize() const = 0;
  virtual std::unique_ptr<PatchStorageBase> makeStorage(int32_t slots) const = 0;

  TwAudioMaster* master() const;

  int32_t handle_ = -1;
  int32_t ownerHandle_ = -1;
  UPlug* boundPin_ = nullptr;
  audio_patch_manager* manager_ = nullptr;
  int32_t automationId_ = -1;
  // A SysEx template's characters that make a message, in place.
  struct SysexTemplate {
    char16_t chars[kSysexTemplateNibbles] = {};
    int32_t size = 0;
    void clear() { size = 0; }
    void append(char16_t c) {
      if (size < kSysexTemplateNibbles && sysex_template_char(c)) chars[size++] = c;
    }
    void assign(CStringView text) {
      clear();
      for (char16_t c : text) append(c);
    }
    CStringView view() const { return {chars, static_cast<size_t>(size)}; }
  };
  SysexTemplate sysex_;
  std::shared_ptr<TwinRooms> rooms_;
  TwinRooms::Room* stagedList_ = nullptr;
  bool polyphonic_ = false;
  bool polyphonicGate_ = false;
  std::vector<std::unique_ptr<PatchStorageBase>> storages_;
  bool changedOnAudioSide_ = false;
  bool reportAtOnce_ = false;
  HostVersion hostVersion_ = 0;
  // Per program slot: the newest host value's version taken from the ring.
  std::vector<HostVersion> programVersions_;
  std::vector<UPlug*> setterPins_;
  TwAudioMaster* registeredWith_ = nullptr;

 private:
  void sendToPin(UPlug* pin, uint32_t time, int32_t voice);
  // The current value into an output plug that carries it (shared values only).
  void primePin(UPlug* pin);
};

// The typed forms. T is the stored value: bool, float, int (ranged or enumeration), CString,
// MpBlob.
template <class T, class Meta>
class dsp_patch_parameter final : public dsp_patch_parameter_base {
 public:
  void setFromAutomation(uint32_t time, int32_t voice, float normalized) override;
  void setNormalizedIn(int32_t program, float normalized) override;
  float getNormalized() const override;
  bool isVariableSize() const override;
  void setAllSlots(CStringView text) override;

  Meta& metadata() { return meta_; }
  const Meta& metadata() const { return meta_; }
  // The value at (voice, program slot); a default value when the slot is empty or missing.
  T value(int32_t voice, int32_t program) const;
  // Building thread: the enumeration's values (the list's text stays on the panel side).
  void setEnumList(CStringView list);
  const EnumTable& enumTable() const { return enum_; }

 protected:
  void readMetadata(my_input_stream& stream) override;
  int32_t fixedValueSize() const override;
  std::unique_ptr<PatchStorageBase> makeStorage(int32_t slots) const override;

 private:
  // The normalised value as a stored value; false when the type takes none (the enumeration
  // list gives no entry).
  bool fromNormalized(float x, T& out) const;
  Meta meta_;
  // Enumeration only: the list's values, or the bounds of a range list.
  EnumTable enum_;
};

using dsp_patch_parameter_text = dsp_patch_parameter<CString, MetaData_filename>;
using dsp_patch_parameter_enum = dsp_patch_parameter<int, MetaData_enum>;
using dsp_patch_parameter_float = dsp_patch_parameter<float, MetaData_ranged<float>>;
using dsp_patch_parameter_bool = dsp_patch_parameter<bool, MetaData_none>;
using dsp_patch_parameter_int = dsp_patch_parameter<int, MetaData_ranged<int>>;
using dsp_patch_parameter_blob = dsp_patch_parameter<MpBlob, MetaData_none>;

extern template class dsp_patch_parameter<CString, MetaData_filename>;
extern template class dsp_patch_parameter<int, MetaData_enum>;
extern template class dsp_patch_parameter<float, MetaData_ranged<float>>;
extern template class dsp_patch_parameter<bool, MetaData_none>;
extern template class dsp_patch_parameter<int, MetaData_ranged<int>>;
extern template class dsp_patch_parameter<MpBlob, MetaData_none>;
