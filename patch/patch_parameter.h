#pragma once
// PatchParameter_base: the panel-side half of one patch parameter. It keeps a module pin's value
// per program and, when polyphonic, per voice (storages[voice].slot[program]), with its name,
// MIDI automation assignment and flags; answers typed field requests; tells its patch manager
// of every field change (listeners, then the host); sends every stored change to its audio-side
// twin as a message; takes values back from the twin; reads and writes its document record.
// The value type and its metadata come from the templates of typed_patch_parameter.h.
//
// GUI thread only. Values reach the audio side only as messages through the sink its manager's
// container hands out (none while the graph or the engine driver is missing: nothing is sent
// then, and the twin takes the whole state when it is bound).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/handle_registry.h"
#include "core/persistence.h"
#include "patch/dsp_messages.h"
#include "patch/gui_host.h"
#include "patch/host_version.h"
#include "patch/patch_storage.h"
#include "patch/twin_rooms.h"
#include "platform/text.h"

class CArchive;
class CDocOb;
class dsp_patch_parameter_base;
class my_input_stream;
class CPatchManager;
class IDspMessageSink;
class IPlug;
class MpBlob;
class UPlug;
struct ModuleParameterInfo;

// Description flag bits a parameter takes.
inline constexpr uint32_t kParameterFlagIgnoreProgramChange = 0x2;
inline constexpr uint32_t kParameterFlagPrivate = 0x20000;
inline constexpr uint32_t kParameterFlagPolyphonic = 0x400000;
inline constexpr uint32_t kParameterFlagPolyphonicGate = 0x800000;
inline constexpr uint32_t kParameterFlagPersistent = 0x1000000;

// How a parameter's value text follows from a normalised value set into it (setNormalizedIn, then
// getValueText), for texts made apart from the parameter (the host's display of its newest value
// on a thread where the GUI side does not run). Kind none: the text does not follow from it.
struct NormalisedTextForm {
  enum class Kind : uint8_t { none, rangedFloat, rangedInt, boolean, enumeration };
  Kind kind = Kind::none;
  float floatMinimum = 0.0f, floatMaximum = 0.0f;
  int32_t intMinimum = 0, intMaximum = 0;
  CString enumList;
  bool operator==(const NormalisedTextForm&) const = default;
};

// Voice slots of a polyphonic parameter (one per MIDI key) and program slots of one that keeps
// programs.
inline constexpr int32_t kParameterVoices = 128;
inline constexpr int32_t kParameterPrograms = 128;

// The MIDI-learn menu of a parameter (field FT_MENU_ITEMS).
inline constexpr char16_t kParameterMenuItems[] = u"Learn=1, UnLearn, Edit...";

// "/" and the titles of the enclosing containers below the root, each followed by "/", then the
// object's own title.
CString doc_ob_path(CDocOb* object);

class PatchParameter_base : public persistent_object, public ui_msg_target {
 public:
  PatchParameter_base();
  // From a module's parameter description: name, automation code, id, owner, private,
  // persistent, polyphonic and polyphonic-gate flags. No storage yet; ignoring program changes
  // stays on until the manager sets it.
  PatchParameter_base(CDocOb* owner, const ModuleParameterInfo& description);
  ~PatchParameter_base() override;
  PatchParameter_base(const PatchParameter_base&) = delete;
  PatchParameter_base& operator=(const PatchParameter_base&) = delete;

  // ---- the audio-side twin (thread that builds the graph, no block running) ----
  // Gives the twin this parameter's handle, flags, storage and values (not for a parameter fed
  // by a module output), metadata, automation and owner, then binds it: to the host-connected
  // pins collected during the build, else to the owner module's pin bound to this parameter.
  void bindDspParameter(dsp_patch_parameter_base* twin);
  // True when the owner module's pin bound to this parameter is an output of its audio side:
  // the audio side writes the value (a meter's reading). Such a value is a display, not a
  // setting: chunks, programs and banks leave it out. GUI thread.
  bool isAudioOutput() const;
  // The typed metadata of the twin (range, enumeration list, file extension).
  virtual void configureDspParameter(dsp_patch_parameter_base* twin) {}
  // GUI thread: a message from the twin as the application's queue reader delivers it; the
  // payload is read whole and handed to receiveFromDsp.
  void onUiMessage(int32_t messageId, my_input_stream& payload) override;

  // ---- messages from the twin ----
  // "lern" (int32 automation id), "ppc" (a byte: the values are the twin's echo; the twin's
  // host version, 64 bits; then value records), "ppca" (a normalised float); any other id is
  // ignored. A "ppc" the twin wrote before it took the host value this side holds in a program
  // is older than that value: its record of that program is left out. A newer version is taken.
  void receiveFromDsp(int32_t messageId, const void* payload, int32_t length);
  virtual void onDspMessage(int32_t messageId, PayloadReader& in);
  // Records {int32 voice, int32 program, [int32 count,] bytes} until a voice of -1; each is
  // stored without being sent back, but for a record of voice 0 in a program whose host value
  // is newer than `reportVersion` (superseded).
  virtual void readValues(PayloadReader& in, HostVersion reportVersion);
  // Whether a report of that version is older than the host value this side holds in the
  // program.
  bool supersededIn(int32_t program, HostVersion reportVersion) const;

  // ---- the host's values ----
  // The newest host version this side has taken (host_version.h).
  HostVersion hostVersion() const { return hostVersion_; }
  // A value the host set, of that version, into `program` (-1, a program the parameter does not
  // keep, or one that ignores program changes: the effective current program), announced as
  // any change. `toAudioSide`: the twin is sent it (with the version) even when this side
  // held it already; else the twin hears of it on its own road (the pending-parameter ring).
  void takeHostValue(float normalized, int32_t program, HostVersion version, bool toAudioSide);
  // Values that replace the host's in `program` (-1: every program), a chunk's, come with
  // `version`, newer than every host change so far: the twin's reports written before they
  // reached it no longer count there.
  void supersedeHostValues(HostVersion version, int32_t program);
  // The twin is sent the current program's value, with the newest version this side holds.
  void sendCurrentToAudioSide() const { sendPpc(effectiveProgram(), 0, false); }

  virtual bool needsDspParameter() const { return true; }
  // The document record (newest form when storing); typed classes append their metadata.
  virtual void Serialize(CArchive& ar);
  // The chunk value block of voice 0 for one program (-1: all) with the chunk's tag; `apply`
  // sends the values read to the twin and announces the current program's.
  virtual void serializeBankValues(CArchive& ar, int32_t program, int32_t chunkTag, bool apply) = 0;
  // Reads a value block of any length and applies only its first value, to `program`, as
  // serializeBankValues applies values (a program chunk that carries more than one program).
  virtual void readBlockIntoProgram(CArchive& ar, int32_t chunkTag, int32_t program) = 0;
  // Voice 0 of the effective current program: int32 count first when variable-size, then the
  // bytes.
  virtual void writeValue(MessagePayload& out);
  virtual void writeMetadata(MessagePayload& out) = 0;
  // Announces FT_VALUE and FT_NORMALIZED of voice 0 unless the parameter ignores program
  // changes.
  virtual void onProgramChanged(int32_t program);
  virtual PersistentTypeId guiTypeId() const = 0;
  virtual PersistentTypeId dspTypeId() const = 0;
  virtual bool isVariableSize() const = 0;
  virtual void sendMetadataToDsp() {}
  virtual bool isPersistent() const { return persistent_; }
  virtual bool isAutomatable() const { return true; }
  virtual bool getFlag3() const { return false; }
  virtual bool isPrivate() const { return private_; }
  virtual bool getFlag17() const { return true; }
  virtual void setNormalized(float x) {}
  // Into `program` (the typed parameters); the others take it as setNormalized does.
  virtual void setNormalizedIn(int32_t program, float x) { setNormalized(x); }
  virtual float getNormalized() const { return 0.0f; }
  virtual CString getValueText() const = 0;
  virtual NormalisedTextForm normalisedTextForm() const { return {}; }
  // Copies voice 0 of the current program into programs first..last (nothing when the
  // parameter ignores program changes).
  virtual void copyCurrentToPrograms(int32_t currentProgram, int32_t first, int32_t last);
  // Program -1: the effective current program.
  virtual void setField(int32_t field, const void* bytes, int32_t size, int32_t voice,
                        int32_t program);
  // A copy of the field's value; empty when the field has no value.
  virtual std::vector<uint8_t> getField(int32_t field, int32_t voice, int32_t program) const;
  virtual int32_t getFieldSize(int32_t field, int32_t voice, int32_t program) const;
  virtual void setDefaultText(const CString& text) {}
  // The field's PlugDatatype.
  virtual int32_t getFieldType(int32_t field) const;
  // ---- stored state (chunks, program and bank files, projects) ----
  // A value read from stored state, as FT_VALUE's bytes, held to the parameter's range (the
  // ranged types; the others leave it as it is).
  virtual void holdToRange(std::vector<uint8_t>& valueBytes) const {}
  // Every stored value, of every voice and program, held so (after a document record is read).
  virtual void holdStoredValues() {}
  // Deletes the storages and makes new ones: 128 voices when polyphonic, else 1; `programCount`
  // -1 chooses 1 (ignoring program changes) or 128. `fill` stores the default everywhere,
  // silently.
  virtual void allocateStorage(bool fill, int32_t programCount = -1);
  virtual bool isHostControl() const { return false; }

  // ---- storage and programs ----
  void setIgnoreProgramChange(bool ignore);
  // The own flag or the "Ignore Program Change" mark of the owner's container chain.
  bool ignoresProgramChange() const;
  // 0 when ignoring program changes, else the manager's current program.
  int32_t effectiveProgram() const;
  // Program slots of storage 0 (0 without storage).
  int32_t slotCount() const;
  int32_t voiceCount() const { return static_cast<int32_t>(storages_.size()); }
  PatchStorageBase* storage(int32_t voice) const;

  // Typed value setters: FT_VALUE of voice 0 in `program`, then FT_VALUE is announced when the
  // program is the effective current one.
  void setValue(int32_t program, bool value);
  void setValue(int32_t program, int32_t value);
  void setValue(int32_t program, float value);
  void setValue(int32_t program, const CString& value);
  void setValue(int32_t program, const MpBlob& value);

  // Reads the field (program -1) and passes it to the manager's listeners and the host.
  void notifyFieldChanged(int32_t field, int32_t voice);
  // The typed metadata of its document record, as Serialize writes it (for project writers
  // that write the record's other fields themselves).
  void writeRecordMetadata(CArchive& ar) { serializeMetadata(ar); }

  void addDspConnection(UPlug* plug) { dspConnections_.push_back(plug); }
  // Audio starts: the connections and the rooms of the twin before are forgotten.
  void clearDspConnections() {
    dspConnections_.clear();
    rooms_.reset();
    twinRoom_.clear();
  }
  const std::vector<UPlug*>& dspConnections() const { return dspConnections_; }

  // The panel's view of the parameter.
  IGuiHostParameter* guiHostParameter() { return &guiPart_; }

  // ---- plain fields ----
  CPatchManager* getPatchManager() const { return manager_; }
  void setPatchManager(CPatchManager* manager) { manager_ = manager; }
  CDocOb* getOwner() const { return owner_; }
  void setOwner(CDocOb* owner) { owner_ = owner; }
  IPlug* getPlug() const { return plug_; }
  void setPlug(IPlug* plug) { plug_ = plug; }
  const CString& getName() const { return name_; }
  void setName(const CString& name) { name_ = name; }
  const CString& getAutomationSysex() const { return sysex_; }
  int32_t getAutomationId() const { return automationId_; }
  void setAutomationId(int32_t id) { automationId_ = id; }
  int32_t getParameterId() const { return parameterId_; }
  void setParameterId(int32_t id) { parameterId_ = id; }
  bool ownIgnoreProgramChange() const { return ignoreProgramChange_; }
  bool isPolyphonic() const { return polyphonic_; }
  void setPolyphonic(bool on) { polyphonic_ = on; }
  bool isPolyphonicGate() const { return polyphonicGate_; }
  void setPolyphonicGate(bool on) { polyphonicGate_ = on; }
  void setPrivate(bool on) { private_ = on; }
  void setPersistent(bool on) { persistent_ = on; }
  bool isGrabbed() const { return grab_; }
  const CString& getHostControlName() const { return hostControlName_; }
  void setHostControlName(const CString& name) { hostControlName_ = name; }
  int32_t getHostParameterIndex() const { return hostParameterIndex_; }
  void setHostParameterIndex(int32_t index) { hostParameterIndex_ = index; }
  bool ownerIsSdk1() const { return ownerIsSdk1_; }
  void setOwnerIsSdk1(bool on) { ownerIsSdk1_ = on; }
  int32_t getLegacyId() const { return legacyId_; }
  void setLegacyId(int32_t id) { legacyId_ = id; }
  bool hasLegacyTextValue() const { return legacyTextValue_; }
  void setLegacyTextValue(bool on) { legacyTextValue_ = on; }
  bool isNotFromAudioSide() const { return notFromAudio_; }
  bool isSettingFromAudio() const { return settingFromAudio_; }

  // Opens the controller-assignment dialog of the panel (menu command 3, "Edit..."); installed
  // by the panel layer, none until then.
  using AssignControllerDialog = void (*)(IGuiHost* host, IGuiHostParameter* parameter);
  static void setAssignControllerDialog(AssignControllerDialog dialog);

 protected:
  // The base's work for the fields it provides; other codes go to setTypedField.
  void applyBaseField(int32_t field, const void* bytes, int32_t size, int32_t voice,
                      int32_t program);
  // Tells the manager of the field unless an explicit program other than the current one was
  // given.
  void commonEnding(int32_t field, const void* bytes, int32_t size, int32_t voice, int32_t program);
  // Fields 5 to 8 and FT_DEFAULT of the typed classes.
  virtual void setTypedField(int32_t field, const void* bytes, int32_t size) {}
  virtual bool getTypedField(int32_t field, std::vector<uint8_t>& out) const { return false; }
  virtual int32_t getTypedFieldSize(int32_t field) const;
  virtual int32_t valueDatatype() const = 0;
  // The bytes of FT_VALUE; false when the slot does not exist.
  virtual bool valueBytes(int32_t voice, int32_t program, std::vector<uint8_t>& out) const;
  // Typed metadata of the document record (versions above 110999).
  virtual void serializeMetadata(CArchive& ar) {}
  // Stores FT_VALUE; sends and announces a change.
  void storeValue(const void* bytes, int32_t size, int32_t voice, int32_t program);

  // Messages to the twin; nothing without a sink.
  IDspMessageSink* dspSink() const;
  // False when the message could not be sent.
  bool sendToDsp(int32_t messageId, const MessagePayload& payload) const;
  // A message with the newest state of what `key` names (see IDspMessageSink::sendLatestToDsp).
  bool sendLatestToDsp(int32_t messageId, uint64_t key, const MessagePayload& payload,
                       int32_t kindBytes = 0) const;
  // A text or blob value too long for the room its slot has on the twin first gets a larger
  // one (twin_rooms.h), so that the twin takes it without allocating.
  void sendPpc(int32_t program, int32_t voice, bool resend) const;
  // Hands the twin a room of `kind` for (voice, program) ahead of the message that needs it;
  // false (the room freed) when it could not be sent. Nothing without a bound twin.
  bool handRoom(int32_t kind, int32_t voice, int32_t program, TwinRooms::Room& room) const;
  // The twin's rooms while it is bound (null before and after).
  TwinRooms* twinRooms() const { return rooms_.get(); }
  void sendAutomationId() const;
  void sendAutomationSysex() const;
  // The owner module's pin bound to this parameter among the pins with an audio side: its index
  // there (-1 when none) and whether it is an output of the audio side.
  struct AudioPin {
    int32_t index = -1;
    bool isOutput = false;
  };
  AudioPin boundAudioPin() const;

  CString name_;
  CString sysex_;
  bool grab_ = false;
  int32_t automationId_ = -1;
  bool notFromAudio_ = false;
  bool settingFromAudio_ = false;
  bool private_ = false;
  bool ignoreProgramChange_ = true;
  CPatchManager* manager_ = nullptr;
  IPlug* plug_ = nullptr;
  CString hostControlName_;
  std::vector<std::unique_ptr<PatchStorageBase>> storages_;
  std::vector<UPlug*> dspConnections_;
  bool persistent_ = true;
  CDocOb* owner_ = nullptr;
  int32_t parameterId_ = -1;
  bool polyphonic_ = false;
  bool polyphonicGate_ = false;
  int32_t hostParameterIndex_ = -1;
  bool ownerIsSdk1_ = false;
  int32_t legacyId_ = -1;
  bool legacyTextValue_ = false;
  HostVersion hostVersion_ = 0;
  // The version of the host value each program slot holds (0: none), grown as values come.
  std::vector<HostVersion> hostVersions_;
  // The twin's rooms, and for a text or blob parameter the room each of its slots has (voice
  // by voice, `twinSlots_` program slots each) as far as this side knows: never more than it
  // is (the twin's rooms only grow).
  std::shared_ptr<TwinRooms> rooms_;
  mutable std::vector<int32_t> twinRoom_;
  int32_t twinSlots_ = 0;

 private:
  void menuCommand(int32_t command);

  class GuiPart final : public IGuiHostParameter {
   public:
    explicit GuiPart(PatchParameter_base& p) : p_(p) {}
    int32_t release() override { return 0; }
    int32_t canBeAutomated(bool* out) override;
    int32_t isPolyphonic(bool* out) override;
    int32_t getFlag3(bool* out) override;
    int32_t isPrivate(bool* out) override;
    int32_t getHandle(int32_t* out) override;
    int32_t getFieldType(int32_t field, int32_t* out) override;
    int32_t setField(int32_t field, int32_t voice, const void* bytes, int32_t size) override;
    int32_t getFieldSize(int32_t field, int32_t voice, int32_t* out) override;
    int32_t getField(int32_t field, int32_t voice, std::vector<uint8_t>* out) override;
    PatchParameter_base& parameter() { return p_; }

   private:
    PatchParameter_base& p_;
  };
  GuiPart guiPart_{*this};

 public:
  // The parameter behind a panel view of one (null for views of other kinds).
  static PatchParameter_base* fromGuiHostParameter(IGuiHostParameter* view);
};
