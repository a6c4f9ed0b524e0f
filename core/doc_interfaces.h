#pragma once
// The narrow interfaces by which document objects, pins and connections reach what holds and
// describes them: the document, the module type, the module that owns a pin, the container
// that holds an object and the patch manager. The module registry, module and container
// documents, the plug-in's document and the patch manager implement them. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/module_flags.h"
#include "core/notification_codes.h"
#include "platform/text.h"

class CDocOb;
class ByteFile;
class CLine2;
class CPlugIO4;
class HandleRegistry;
class IdleClient;
class InterfaceObject;
class IPlug;
class IPlugDescriptionDecorator;
class PatchParameter_base;
class UPlug;
namespace ui {
class Window;
}

// The road of messages to the audio side of one plug-in instance: the engine driver's
// GUI-to-audio queue. A message is addressed to a handle and carries a four-character id and a
// payload. GUI thread.
class IDspMessageSink {
 public:
  virtual ~IDspMessageSink() = default;
  // Queues one message; false when it was dropped.
  virtual bool sendToDsp(int32_t handle, int32_t messageId, const void* payload,
                         int32_t length) = 0;
  // Queues a message that carries only the newest state of what `key` names for the handle and
  // id (a value in one program slot, the current program): while the audio side has not read
  // the newest one of that key yet, and it is as long and begins with the same `kindBytes`
  // bytes, this one may take its place, so that changes made while the audio side reads nothing
  // keep the newest per key. Every message of the handle and id goes this way. False when it was
  // dropped.
  virtual bool sendLatestToDsp(int32_t handle, int32_t messageId, uint64_t key, const void* payload,
                               int32_t length, int32_t kindBytes = 0) {
    (void)key;
    (void)kindBytes;
    return sendToDsp(handle, messageId, payload, length);
  }
};

// What the patch memory asks of the host-facing plug-in object. GUI thread.
class IPluginShell {
 public:
  virtual ~IPluginShell() = default;
  // The plug-in's current program (the number the host reads back).
  virtual void setCurrentProgram(int32_t program) = 0;
  // The GUI side follows the host's program request numbered `request` (counting from 1),
  // itself or as the audio side reports having played it. False when the host has asked for
  // another program since: that one comes next, and this report is stale.
  virtual bool followHostProgramRequest(uint32_t request) {
    (void)request;
    return true;
  }
  // The number of programs the host sees: no program at or above it is ever selected.
  virtual int32_t hostProgramCount() const { return 128; }
  // The host callback's update-display request (opcode 42).
  virtual void updateHostDisplay() = 0;
  // A parameter with that host index changed to the normalised value; an index below 0 is
  // not in the host's list and is ignored.
  virtual void automateParameter(int32_t hostIndex, float normalized) = 0;
  // Between these two, the GUI side applies a change the host made itself (a program, a chunk,
  // a value): what it changes is not reported back to the host as automation. Pairs nest.
  virtual void beginHostChange() {}
  virtual void endHostChange() {}
};

// Marks a change the host made for as long as it lives (nothing without a shell).
class HostChangeScope {
 public:
  explicit HostChangeScope(IPluginShell* shell) : shell_(shell) {
    if (shell_) shell_->beginHostChange();
  }
  ~HostChangeScope() {
    if (shell_) shell_->endHostChange();
  }
  HostChangeScope(const HostChangeScope&) = delete;
  HostChangeScope& operator=(const HostChangeScope&) = delete;

 private:
  IPluginShell* shell_;
};

struct DocRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const DocRect&) const = default;
};

struct DocPoint {
  int32_t x = 0, y = 0;
  bool operator==(const DocPoint&) const = default;
};

// View kinds of placements and views.
inline constexpr int32_t kPanelView = 128;
inline constexpr int32_t kStructureView = 256;
inline constexpr int32_t kObjectView = 512;

// Record of DN_PIN_DEFAULT_CHANGED: the default of a GUI pin with no panel-side variable changed.
struct PinDefaultNotice {
  int32_t moduleHandle;
  int32_t plugId;
  CString defaultText;
};

// The document of one plug-in instance.
class IDocument {
 public:
  virtual ~IDocument() = default;
  virtual HandleRegistry& handleRegistry() = 0;
  // Set once the project load has completed.
  virtual bool isLoaded() const = 0;
  virtual void SetModified(bool modified) = 0;
  virtual void OpenView(CDocOb* object, int32_t viewKind, const CString& caption, int32_t arg) = 0;
  // DN_PIN_DEFAULT_CHANGED with a PinDefaultNotice.
  virtual void OnDocObNotify(CDocOb* sender, int32_t code, const void* record) = 0;
  virtual void AddIdleClient(IdleClient* client) = 0;
  virtual void RemoveIdleClient(IdleClient* client) = 0;
  // The plug-in object of the instance, or null (no host: tools and tests).
  virtual IPluginShell* GetPluginShell() { return nullptr; }
  // The text the plug-in's four-character unique id is made from.
  virtual CString GetUniqueIdText() const { return {}; }
  // The road to the audio side of the instance while its engine driver exists (the
  // application's GuiToDspSink pointed at the driver); null while audio is stopped.
  virtual IDspMessageSink* GetDspMessageSink() { return nullptr; }
  // What the queue monitor shows of one queue between the panel and the audio side: bytes
  // waiting in its ring, the ring's size, and whether writes go to the ring (not its overflow).
  struct QueueFill {
    int32_t readable = 0;
    int32_t size = 0;
    bool fifoMode = true;
  };
  // GUI thread: the panel-to-audio queue (`toAudio`; none while no engine driver exists) or the
  // audio-to-panel queue; false where there is none.
  virtual bool GetQueueFill(bool toAudio, QueueFill& fill) { return false; }
  // The answer to a file choice: whether the user chose a file, and its name (not chosen: the
  // name that was given).
  using FileAnswer = std::function<void(bool chosen, const CString& name)>;
  // Asks the user for a file of that extension ("fxp", "fxb"): an open dialog when `forReading`,
  // else a save dialog starting from `defaultName`. The answer comes later (the dialog never
  // waits); not chosen when cancelled or when there is no dialog (no editor, tools, tests).
  virtual void ChooseFile(bool forReading, const CString& extension, const CString& defaultName,
                          FileAnswer answer) {
    if (answer) answer(false, defaultName);
  }
  // The application's file dialog for a name a document gives (the browse button of a file
  // name, a module's file): answers a document name (relative to the data folder when inside
  // it). Not chosen where there is no dialog.
  virtual void BrowseForFile(bool open, const CString& extension, const CString& name,
                             FileAnswer answer) {
    if (answer) answer(false, name);
  }
  // Completes a chosen path (default extension and folder); unchanged by default.
  virtual CString CompleteFilePath(const CString& path, const CString& extension) { return path; }
  // Opens a data file for reading (default extension `extension`): a file of that name on disk,
  // else the project's embedded copy. Null when none opens (or where there are no data files).
  virtual std::unique_ptr<ByteFile> OpenDataFile(CStringView name, CStringView extension);
  // The text of the patch's about box; the panel offers "About..." only when it is not empty.
  virtual CString GetAboutText() const { return {}; }
  // Shows the about box (none without a dialog layer: tools and tests).
  virtual void ShowAbout() {}
  // The window the document's dialogs open over: the top-level window of its open editor; null
  // while no editor is open (a dialog then answers Cancel at once and tells the user).
  virtual ui::Window* GetDialogOwner() { return nullptr; }
  // The panel's grid in pixels: 8 while the application snaps to the grid (from the start),
  // else 1.
  virtual int32_t GetGridSize() const { return 8; }
  // The sample rate the instance runs at (44100 where there is no application).
  virtual double GetSampleRate() const { return 44100.0; }
};

// One patch parameter a module type declares.
struct ModuleParameterInfo {
  int32_t id = 0;
  uint32_t flags = 0x1000000;
  int32_t automation = -1;
  CString name;
  CString defaultValue;
  CString metadata;
  int32_t datatype = 0;
};

// A module type as documents see it (the registry entry of Module_Info).
class IModuleType {
 public:
  virtual ~IModuleType() = default;
  virtual CString GetUniqueId() = 0;
  // Display name.
  virtual CString GetName() = 0;
  // Module flags word (0x4: container IO module; 0x1000: pins keep plug-id order).
  virtual uint32_t GetFlags() = 0;
  // 0 built-in, 1 external module of interface version 1 or 2, 2 of version 3.
  virtual int32_t GetModuleKind() = 0;
  // The n-th audio-side / panel-side pin description in plug-id order; null past the end.
  virtual InterfaceObject* GetPlugAt(int32_t n) = 0;
  virtual InterfaceObject* GetGuiPlugAt(int32_t n) = 0;
  // Audio-side / panel-side pin description by plug id; null when absent.
  virtual InterfaceObject* FindPlug(int32_t plugId) = 0;
  virtual InterfaceObject* FindGuiPlug(int32_t plugId) = 0;
  // The n-th parameter description in parameter-id order / by id; null when absent.
  virtual const ModuleParameterInfo* GetParameterAt(int32_t n) = 0;
  virtual const ModuleParameterInfo* FindParameter(int32_t parameterId) = 0;
};

class IDocContainer;
class CArchive;

// What pins ask of the patch manager that serves their module, and what its container asks of
// it. The patch manager (class "CPatchManager", made through the archive's class registry)
// implements it.
class IDocPatchManager {
 public:
  virtual ~IDocPatchManager() = default;
  // The container whose patch memory this is (set-up and SetParentTree).
  virtual void SetOwner(IDocContainer* owner) {}
  virtual int32_t GetProgram() const { return 0; }
  // The programs that can be selected: 0 to this count - 1 (those the host sees).
  virtual int32_t programCount() const { return 128; }
  // Selects a program: the audio side, the container (DN_REDRAW), every parameter, then the host.
  // A program the host does not see (negative, or at or above its program count) is ignored.
  virtual void SetProgram(int32_t program) {}
  // As SetProgram, for a change the audio side made and reported: the audio side is not told
  // again (by then it may have taken a newer change, which the echo would undo).
  // `hostRequest`: the number of the host's request for the change (0: not the host's), so the
  // host is not told of the values it brings.
  virtual void FollowAudioProgram(int32_t program, uint32_t hostRequest) { SetProgram(program); }
  // -1: the current program.
  virtual CString GetProgramName(int32_t program) const { return {}; }
  virtual void SetProgramName(const CString& name, int32_t program) {}
  // Copies the current program's values into programs first..last.
  virtual void CopyProgram(int32_t first, int32_t last) {}
  // The owner's first parameter with that id; null for a negative id or when none.
  virtual PatchParameter_base* FindParameter(CDocOb* owner, int32_t parameterId) const {
    return nullptr;
  }
  // Deletes the owner's parameters with that id (-1: all), each leaving the handle registry.
  virtual void RemoveParameters(CDocOb* owner, int32_t parameterId) {}
  // Enters every parameter in the registry (a clashing handle is replaced).
  virtual void EnumerateParameters(HandleRegistry& registry) {}
  // Every parameter forgets the audio-side pins it collected (before a graph build).
  virtual void ClearDspConnections() {}
  // Makes (or finds) the module's parameter for one parameter description.
  virtual PatchParameter_base* GetOrCreateParameter(CDocOb* owner,
                                                    const ModuleParameterInfo& description) = 0;
  // Gives the owner's parameter of that id a value range: fields FT_RANGE_LO and FT_RANGE_HI
  // of a float parameter, truncated for an int one; other parameters keep theirs.
  virtual void SetParameterRange(CDocOb* owner, int32_t parameterId, double minimum,
                                 double maximum) {}
  // Binds an external module's panel-side pin to its parameter.
  virtual void CreatePatchMemMapper(IPlug* pin) = 0;
  // The host control of that name, made when `create` is set and none exists.
  virtual PatchParameter_base* GetHostControl(const CString& name, bool create) = 0;
  // The patch memory as a chunk: a bank, or the current program when `singleProgram`.
  // SaveChunk raises the archive's exceptions; LoadChunk ends in an orderly way at the first
  // block it cannot read, keeping what was applied, and raises nothing. It answers whether it
  // took anything of the chunk (a name or a value): false leaves the patch memory unchanged.
  virtual void SaveChunk(CArchive& ar, bool singleProgram) {}
  virtual bool LoadChunk(CArchive& ar, bool singleProgram) { return false; }
};

// What a pin sends to its module when an event travels along connections.
struct PlugNotification {
  IPlug* plug;   // the pin that hands the event to its module
  IPlug* other;  // the pin the event started from
  int32_t code;  // DN_PLUG_LIST_CHANGED, DN_PLUG_DEFAULT_CHANGED or DN_GUI_INPUT_DISCONNECTED
};

class IDocContainer;

// The module document that owns pins.
class IPlugOwner {
 public:
  virtual ~IPlugOwner() = default;
  virtual CDocOb* asDocOb() = 0;
  // The container side when this module is a container, else null.
  virtual IDocContainer* asContainer() = 0;

  // The pins in the module's plug order.
  virtual int32_t GetPlugCount() = 0;
  virtual IPlug* GetPlug(int32_t index) = 0;
  // The n-th pin (from 0) of a direction and datatype, or null.
  virtual IPlug* FindPlugByType(int32_t direction, int32_t datatype, int32_t n) = 0;
  // A new pin over a description (a container IO pin for PF_CONTAINER_IO descriptions, an SDK2
  // decorator for SDK2 pins); not yet added.
  virtual IPlug* CreatePlug(IPlugDescriptionDecorator* description) = 0;
  // Inserts the pin in plug order and reports DN_PLUGS_CHANGED to the parent.
  virtual void AddPlug(IPlug* plug) = 0;
  // Unlinks the pin's IO partner, takes the pin out, deletes it, refreshes the others.
  virtual void RemovePlug(IPlug* plug) = 0;
  // The last spare pin, when it is a container IO pin.
  virtual CPlugIO4* GetLastSparePlug() = 0;

  // Disabled itself or inside a disabled container.
  virtual bool IsDisabled() = 0;
  virtual void OnConnect(CLine2* connection) = 0;
  virtual void OnDisconnect(IPlug* plug) = 0;
  virtual void OnPlugsChanged(IPlug* plug) = 0;
  virtual void OnPlugValueChanged(IPlug* plug) = 0;
  virtual void HandleNotification(const PlugNotification& notification) = 0;
  // The enumeration list of an automatic-list pin: the names of the connected
  // auto-duplicating pins, or "<none>"; other pins keep `defaultText`.
  virtual CString GetPlugNamesText(IPlug* plug, const CString& defaultText) = 0;
  virtual void RefreshPlugs() = 0;
  // The audio-side twin's pin for a document pin, while the graph exists.
  virtual UPlug* GetDspPlug(IPlug* plug) = 0;
};

// The container that holds document objects.
class IDocContainer {
 public:
  virtual ~IDocContainer() = default;
  virtual CDocOb* asDocOb() = 0;
  // The container as a module (its own pins).
  virtual IPlugOwner* asModule() = 0;
  // DN_DESTROYING from the child until no subscriber is left, then its list entry goes (the child
  // is not deleted).
  virtual void RemoveChild(CDocOb* child) = 0;
  // Children in list order.
  virtual int32_t GetChildCount() = 0;
  virtual CDocOb* GetChildAt(int32_t index) = 0;
  // The flag that hides the container's spare pin.
  virtual bool HidesSparePins() = 0;
  // The container's IO module, made when there is none.
  virtual IPlugOwner* FindIoModule() = 0;

  // What the patch memory asks of the containers above its parameters.
  // The "Ignore Program Change" mark of this container or, without it, of the enclosing ones.
  virtual bool GetIgnoreProgramChange() { return false; }
  // The queue to the audio side while this container has its audio-side twin and the engine
  // driver exists; null otherwise (messages are then skipped).
  virtual IDspMessageSink* GetDspMessageSink() { return nullptr; }
  // A patch-memory command (1 copy patch, 2 load program file, 3 save program file, 4 load
  // bank file, 5 save bank file).
  virtual void RunPatchCommand(int32_t command) {}
};
