#pragma once
// CPatchManager: the patch memory of one container. It owns every patch parameter of the
// modules below it, filed by owner module; keeps the current program, the program names, the
// MIDI input channel and the voice allocation mode; selects and copies programs; creates the
// host controls; lets panel objects find, iterate and watch parameters (IGuiHost); and is read
// from the document with its parameters.
//
// GUI thread only. The audio side hears of changes only through messages ("setp", "setc",
// "mono" addressed to the container, and each parameter's own) while the container hands out
// its message sink; otherwise the manager's state is what the next graph build copies.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/doc_interfaces.h"
#include "patch/gui_host.h"
#include "platform/archive.h"
#include "platform/text.h"

class CDocOb;
class GuiPatchAutomator;
class HandleRegistry;
class ug_container;
class PatchParameter_base;

class CPatchManager : public CObject, public IDocPatchManager, public IGuiHost {
  TW_DECLARE_SERIAL(CPatchManager)

 public:
  explicit CPatchManager(IDocContainer* owner = nullptr);
  // Each parameter leaves the document's handle registry and is deleted.
  ~CPatchManager() override;

  // Load only: the manager's document record and its parameters.
  void Serialize(CArchive& ar) override;

  // ---- the container ----
  IDocContainer* GetOwner() const { return owner_; }
  // The container that SetParentTree makes the owner.
  void SetOwner(IDocContainer* owner) override { owner_ = owner; }
  // The document's handle registry, or null while the manager is not in a document.
  HandleRegistry* handleRegistry() const;
  // The queue to the audio side, or null while the container has no twin or no engine runs.
  IDspMessageSink* dspSink() const;
  // One int32 message addressed to the container ("setp", "setc", "mono").
  void SendDspMessage(int32_t messageId, int32_t value) const;
  // The patch-memory command of the container (1 to 5).
  void RunPatchCommand(int32_t command) const;

  // ---- programs ----
  int32_t GetProgram() const override { return currentProgram_; }
  // The programs that can be selected, 0 to this count - 1: those the plug-in shows the host
  // (1 to 128), or all 128 outside a plug-in. Every way to a program (the host, MIDI, the panel's
  // steps, lists and typed numbers) passes SetProgram or FollowAudioProgram, which keep to them.
  int32_t programCount() const override;
  // Stores the program, sends "setp", notifies the container (DN_REDRAW), tells every parameter,
  // then the plug-in's current program and the host's display. A program outside 0 to
  // programCount() - 1 changes nothing.
  void SetProgram(int32_t program) override;
  // As SetProgram without "setp": the audio side made the change (`hostRequest`, when not 0:
  // on the host's request of that number, which is not reported back to it, and ignored when
  // the host has asked for another program since). The plug-in's current program is not set:
  // the audio side set it as it played the change, and the host may have chosen another since.
  void FollowAudioProgram(int32_t program, uint32_t hostRequest) override;
  // Copies every parameter's current-program value into programs first..last.
  void CopyProgram(int32_t first, int32_t last) override;
  // -1: the current program. A program without a stored name reads "Patch %3d" (number + 1).
  CString GetProgramName(int32_t program) const override;
  void SetProgramName(const CString& name, int32_t program) override;
  // The names set or loaded (any program number).
  const std::map<int32_t, CString>& programNames() const { return names_; }

  int32_t GetMidiChannel() const { return midiChannel_; }
  void SetMidiChannel(int32_t channel) { midiChannel_ = channel; }
  int32_t GetVoiceAllocationMode() const { return voiceMode_; }
  void SetVoiceAllocationMode(int32_t mode) { voiceMode_ = mode; }

  // ---- parameters ----
  // The owner's first parameter with that id; null for a negative id or when none.
  PatchParameter_base* FindParameter(CDocOb* owner, int32_t parameterId) const override;
  PatchParameter_base* GetOrCreateParameter(CDocOb* owner,
                                            const ModuleParameterInfo& description) override;
  PatchParameter_base* GetHostControl(const CString& name, bool create) override;
  void SetParameterRange(CDocOb* owner, int32_t parameterId, double minimum,
                         double maximum) override;
  // Binds an external module's panel-side pin to the parameter it is bound to (found by its
  // module and parameter id) through this manager's patch automator and a patch-memory mapper
  // of the pin's datatype (patch/patch_mem_mapper.h). Nothing when the pin has no parameter.
  void CreatePatchMemMapper(IPlug* pin) override;
  // The manager's own patch automator, made on first need; deleted with the manager, after the
  // parameters.
  GuiPatchAutomator* GetGuiPatchAutomator();
  // Takes ownership; a handle registered to another object is replaced by a new one.
  void AddParameter(std::unique_ptr<PatchParameter_base> parameter);
  // Deletes the owner's parameters with that id (-1: all), each first leaving the registry.
  void RemoveParameters(CDocOb* owner, int32_t parameterId) override;
  // Enters every parameter in the registry (a clashing handle is replaced).
  void EnumerateParameters(HandleRegistry& registry) override;
  void ClearDspConnections() override;
  // The parameters the host may see (not private), in the manager's order.
  std::vector<PatchParameter_base*> CollectVstParameters() const;
  // Every parameter in the manager's order: owners in the order they were first filed, each
  // owner's parameters in insertion order.
  std::vector<PatchParameter_base*> parameters() const;
  int32_t parameterCount() const { return static_cast<int32_t>(entries_.size()); }

  // ---- chunks (chunk format: patch/patch_chunk.cpp) ----
  // Writes the current format (tag 852174): the persistent parameters' handles, the program
  // names and one value block per persistent parameter, for the current program
  // (`singleProgram`) or the whole bank. Raises the archive's exceptions.
  void SaveChunk(CArchive& ar, bool singleProgram) override;
  // Reads the current tag and every older one. A chunk with an unknown tag changes nothing. A
  // truncated or hostile chunk ends the load at the first block that cannot be read, keeping
  // what was applied; nothing is raised. A value block or an old format's text entry is read
  // whole before it is applied: one that cannot be read is left out (the parameter keeps what it
  // had) and counted among the parameters that could not be loaded, of which the user is told.
  // A program chunk changes only the current program. The host is told to update its display.
  // Answers whether anything of the chunk was taken (a name or a value).
  bool LoadChunk(CArchive& ar, bool singleProgram) override;

  // ---- the audio side ----
  // Makes the container's audio-side patch manager and one twin per parameter that needs one,
  // bound to its pins; the audio container owns the manager. Building thread, no block running.
  void CreateDspPatchManager(ug_container* container);

  // Listeners, then the host (through the plug-in object) hear of a field change.
  void NotifyClients(PatchParameter_base* parameter, int32_t field, int32_t voice, const void* data,
                     int32_t size);

  // ---- IGuiHost ----
  int32_t addClient(IPluginGui* client) override;
  int32_t removeClient(IPluginGui* client) override;
  int32_t getParameter(int32_t handle, IGuiHostParameter** out) override;
  int32_t createParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator** out) override;

 private:
  struct Entry {
    CDocOb* owner;
    std::unique_ptr<PatchParameter_base> parameter;
  };
  // Files the parameter under its owner, after the owner's last entry (or at the end for a new
  // owner).
  void file(std::unique_ptr<PatchParameter_base> parameter);
  // Old records name no owner: one whose pin's module is `owner` and whose pin is bound to
  // `parameterId` is filed under that module now.
  // The handle of a parameter made at set-up: the same in every instance of one project.
  static int32_t setupHandle(HandleRegistry& registry, CDocOb* owner, int32_t parameterId);
  PatchParameter_base* adoptLegacyParameter(CDocOb* owner, int32_t parameterId,
                                            const CString& name);
  IPluginShell* shell() const;
  void selectProgram(int32_t program, bool tellAudioSide, bool byHost);
  // Tells the program-name controls (and, when the current program's name changed, the host)
  // that names changed.
  void refreshProgramNames(bool currentNamed);

  // LoadChunk's phases (patch/patch_chunk.cpp), in chunk order; each raises the archive's
  // exceptions.
  struct ChunkLoad;
  enum class BlockSkip { next, stop, oldVersion };
  // The counts and the ids, handles or names of the parameters.
  void readChunkHeader(CArchive& ar, ChunkLoad& load);
  // The program count and names (announced once), and the programs the values go to.
  void readChunkProgramNames(CArchive& ar, ChunkLoad& load);
  // The texts of the old formats, each to its parameter.
  void readChunkTexts(CArchive& ar, ChunkLoad& load);
  // The value blocks; false when the old-version message ended the load.
  bool readChunkBlocks(CArchive& ar, ChunkLoad& load);
  // The parameter a block's id or handle names, or null.
  PatchParameter_base* chunkBlockParameter(const ChunkLoad& load, int32_t id) const;
  void readChunkBlockInto(CArchive& ar, ChunkLoad& load, PatchParameter_base& p);
  // A block no parameter here takes: skipped, or the end of the load.
  BlockSkip skipChunkBlock(CArchive& ar, ChunkLoad& load, int32_t storedType);

  friend class PmParameterIterator;

  int32_t currentProgram_ = 0;
  int32_t midiChannel_ = -1;
  std::map<int32_t, CString> names_;
  std::vector<Entry> entries_;
  IDocContainer* owner_ = nullptr;
  std::vector<IPluginGui*> clients_;
  std::unique_ptr<GuiPatchAutomator> automator_;
  int32_t voiceMode_ = 0x300;
};
