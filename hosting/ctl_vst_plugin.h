#pragma once
// Ctl_VST_Plugin: the document module of "VST Plugin", which hosts one other VST 2.x plug-in in
// the patch. It owns the plug-in (VstHostedPlugin) and answers the plug-in's calls of its host;
// it shows the plug-in's programs through the program operations of a module with patch memory
// (program list, fxp and fxb files, the patch commands); it reads its state from the document;
// and it hands its audio object (ug_vst_plugin) the same loaded plug-in and the parameters'
// controller assignments.
//
// The document stores the plug-in's file name only. The plug-in is found in the module
// registry's path list (the libraries a project carries are listed there) and loaded from the
// plug-in's data folder. While none is loaded the module is disabled: no audio object, no
// plug-in menu items. Its signal plugs follow the plug-in's channel counts (Setup).
//
// Panel objects reach the plug-in's parameters through the module's IGuiHost (parameter_vst,
// hosting/parameter_vst.h): handles 0 up to the parameter count, and 10000 to 10004 for the
// programs and the patch commands.
//
// Threads: everything on the GUI thread, except the VST_HostApp operations the plug-in may call
// from any thread (processEvents, getTimeInfo, getSampleRate, getBlockSize, automate). From
// inside the audio object's own call of the plug-in they reach the audio object and, through its
// engine, the host; from any other thread only the module's crossing (hosting/
// vst_thread_crossing.h), which outlives the audio objects, and fixed values. Only the
// crossing's MIDI writers share a lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/cug.h"
#include "hosting/parameter_vst.h"
#include "hosting/ug_vst_plugin.h"
#include "hosting/vst_hosted_plugin.h"
#include "patch/gui_host.h"

class IContextMenuBuilder;
class IGuiHost;

class Ctl_VST_Plugin : public CUG_with_patches, public VST_HostApp, public IGuiHost {
  TW_DECLARE_SERIAL(Ctl_VST_Plugin)

 public:
  // Context-menu commands.
  static constexpr int32_t kCommandPanelEdit = 34922;
  static constexpr int32_t kCommandAutomation = 34926;

  // For the archive: no module type.
  Ctl_VST_Plugin();
  explicit Ctl_VST_Plugin(IModuleType* type);
  // Tells the listeners still registered that it goes, stops the idle calls and unloads the
  // plug-in.
  ~Ctl_VST_Plugin() override;

  // ---- locating and loading ----
  // The first library of the registry's path list whose file name equals dllName (case
  // ignored) goes to SetDllPath. Without one nothing is loaded (not even a file of that name in
  // the data folder) and the user reads why: "Can't load VST Plugin. (the project does not carry
  // the plug-in "<name>").".
  void LocatePlugin();
  // Unloads any plug-in, takes the path's file name as dllName and, for a non-empty path,
  // loads that file from the plug-in data folder (LoadPlugin).
  void SetDllPath(const CString& path);
  // Loads the plug-in at `path` (the user is told why when it cannot), takes its unique id and
  // makes its parameter objects. True when loaded.
  bool LoadPlugin(const std::string& path);
  // The plug-in at a path of the caller's choice (tools that build projects, tests): its file
  // name becomes dllName, then LoadPlugin.
  bool LoadPluginFile(const std::string& path);
  // Names the plug-in without loading it (a project built for a plug-in that is only run in
  // processes of its own): any loaded one is unloaded.
  void SetDllName(const CString& name);

  // ---- the archive ----
  // Load only: from document version 50 the module part, then the state (ReadState).
  void Serialize(CArchive& ar) override;
  // The fields after the module part, read at document version `version`: the file name, the
  // unique id (above 54), then the plug-in is located and loaded; the chunk flag, parameter
  // count P, program count N, current program, the bank chunk (above 38 with the chunk flag), N
  // program records (name; P values, or before 39 with the chunk flag a chunk of its own), the
  // controller assignments (above 41) and the panel rectangle (above 110999). Every count is
  // checked against the bytes that remain. What was read reaches the plug-in only when it fits:
  // program names always, values and chunks only when N, P and the chunk flag match the
  // plug-in's own. Raises the archive's exceptions for short or damaged input.
  void ReadState(CArchive& ar, int32_t version);
  // Writes the same fields at `version` from the loaded plug-in, for the project writer. Without
  // a plug-in, the state last read is written back as it was read, so a project whose plug-in is
  // missing here keeps its programs; with none read either, no programs.
  void WriteState(CArchive& ar, int32_t version);

  // ---- CUG ----
  // The module's set-up, then, with a loaded plug-in, one "Signal in" per plug-in input and one
  // "Signal Out" per output; "MIDI Out" is shown only while connected unless the plug-in can
  // send MIDI.
  void Setup(bool loaded) override;
  int32_t OnCommand(int32_t viewKind, int32_t command) override;
  // With a loaded plug-in: "Panel Edit...", "Load Bank", "Save Bank", "Load Inst", "Save Inst",
  // "Automation...".
  void BuildContextMenu(int32_t viewKind, IContextMenuBuilder* builder, CVisualOb* target,
                        int32_t x, int32_t y) override;
  void OpenPanelWindow();
  DocRect GetPlacement(int32_t viewKind) override;
  void SetPlacement(int32_t viewKind, const DocRect& rect) override;
  // The type's audio object, handed the plug-in and the controller assignments.
  ug_base* CreateDspUnit() override;
  bool IsDisabled() override;
  // Sets the title to the plug-in's effect name (nothing without a plug-in).
  void TitleFromPlugin();

  // ---- programs ----
  void OnPatchesChanged() override;
  bool UsesChunks() override { return plugin_.programsAreChunks(); }
  // Copies the current program into every program from `first` to `last`: by the plug-in's own
  // copy when it offers one, else in memory (its chunk, or its parameter values). Each copy is
  // named "(Copy n) <name>" after the program copied; that program stays current.
  void CopyPatch(int32_t first, int32_t last) override;
  int32_t GetUniqueId() override { return plugin_.getUniqueId(); }
  int32_t GetPluginVersion() override;
  int32_t GetCurrentProgram() override { return plugin_.getProgram(); }
  void SetCurrentProgram(int32_t program) override;
  void SetCurrentProgramName(const CString& name) override;
  CString GetCurrentProgramName() override { return plugin_.getProgramName(); }
  CString GetProgramName(int32_t index) override { return plugin_.getProgramNameAt(index); }
  int32_t GetProgramCount() override { return plugin_.getNumPrograms(); }
  int32_t GetChunk(const uint8_t** data, bool programOnly) override;
  int32_t SetChunk(const void* data, int32_t size, bool programOnly) override;
  // What the user set in the plug-in, for the host's chunk of the container (its module
  // section): the plug-in's unique id, whether its programs are chunks, its current program;
  // then its bank chunk, or the current program's name and parameter values; then the
  // controller assignments, as (index, assignment) pairs. Nothing without a loaded plug-in.
  // Loading applies the state only to the same plug-in (unique id) in the same form with the
  // same parameter count, and the assignments to the same plug-in; the panel hears of it all.
  // Without a loaded plug-in the state read is kept and written back as it came.
  bool SaveChunkState(CArchive& ar) override;
  void LoadChunkState(CArchive& ar) override;
  // Parameter-form program (fxp) and bank (fxb) files, for plug-ins whose programs are not
  // chunks. A file of another plug-in shows "This file not compatible\n" and changes nothing.
  void SaveBankFile(bool programOnly, const CString& path) override;
  void LoadBankFile(bool programOnly, const CString& path) override;

  // ---- the plug-in's idle time and editor ----
  bool onIdle() override;
  void SetEditorActive(bool active);

  // Runs the plug-in on one block of 7 samples of silence into outputs preset to 1.24e8.
  // `leavesOutputs`: its replacing process left them alone; `known`: its effect name is one of
  // those known to need care. False without a loaded plug-in with outputs.
  bool TestPlugin(bool& leavesOutputs, bool& known);

  // Keeps `count` plugs of the repeated signal pin of that direction ("Signal in" for DR_IN,
  // "Signal Out" for DR_OUT): the first ones stay, further ones go, new ones are added. Setup
  // calls it with the plug-in's channel counts; tools that build a project for a plug-in they
  // do not load call it themselves.
  void SetPinCount(int32_t direction, int32_t count);

  // ---- the panel (hosting/ctl_vst_plugin_panel.cpp) ----
  // In the panel view only while "Controls On Panel" reads "1"; in other views as any module.
  void BuildPanelView(CVisualOb* view, PanelHandleMap* handles) override;
  // In the panel view the plug-in's panel (BuildContentsView); elsewhere the program list.
  void CreatePanelControls(CVisualOb* view, PanelHandleMap* handles) override;
  // With a loaded plug-in whose editor is not open: a patch automation decorator over the
  // module's parameters holding a column of the program selector (its host-connected pins bound
  // to handles 10000 to 10004) and a scrolling frame (mode 3) with the plug-in's editor
  // (CControlClient_vst2) or, without one, the compact parameter table. An open editor shows
  // "Can't open VST Panel twice" and builds nothing. Nothing in views 512, 2048 and 0x8000.
  void BuildContentsView(CVisualOb* view) override;
  bool ControlsOnPanel();
  // The structure-view box: the program list, or "LOAD ERROR" in red at (0, 20) without a
  // plug-in (whose box then ignores clicks).
  void paint(CVisualOb* object, ui::DeviceContext& dc) override;
  void onLButtonUp(CVisualOb* object, uint32_t flags, int32_t x, int32_t y) override;

  // ---- state, for the panel side and tests ----
  VstHostedPlugin& Plugin() { return plugin_; }
  const CString& DllName() const { return dllName_; }
  const std::string& DllPath() const { return dllPath_; }
  int32_t StoredUniqueId() const { return uniqueId_; }
  // One entry per parameter index below getParameterCount(); null where none is made (an index
  // named "invalid index" and, from index 33 on, one with an empty name).
  const std::vector<std::unique_ptr<parameter_vst>>& Parameters() const { return parameters_; }
  int32_t ParameterCount() const { return static_cast<int32_t>(parameters_.size()); }
  // The controller assignment of parameter `index` (null past the count).
  VstControllerAssignment* Assignment(int32_t index);
  int32_t AssignmentCount() const { return assignmentCount_; }

  // ---- VST_HostApp ----
  void startIdle() override { StartIdle(); }
  void stopIdle() override { StopIdle(); }
  bool audioCallHere() override { return ug_vst_plugin::processingHere(&plugin_); }
  // Any thread: from inside the plug-in's processing its MIDI goes out at once, else at the
  // audio object's next piece (dropped while none runs).
  void processEvents(const vst::VstEvents* events) override;
  intptr_t setTime(const vst::VstTimeInfo*) override { return 0; }
  // Any thread: inside the audio object's call of the plug-in, the host's record through the
  // engine; elsewhere the record the audio object last had (it asks the host again at its
  // next piece), or 44100 Hz and 120 beats per minute while none is.
  const vst::VstTimeInfo* getTimeInfo(int32_t filter) override;
  // Any thread: the document's sample rate (as the GUI side last saw it, from other threads;
  // 44100 before it saw one); the block size of the audio object running the plug-in, else 96.
  int32_t getSampleRate() override;
  int32_t getBlockSize() override;
  bool openFileSelector(bool open, const CString& extension, CString& fileName) override;
  void updateDisplay() override;
  // Any thread. A value for index 0 up to the parameter count is noted for the panel, whose
  // listeners hear of it on the GUI thread: at the next idle call or refresh (asked for at once
  // when the plug-in reports from inside its audio processing). Nothing while the plug-in's
  // assignments are not made yet.
  void automate(int32_t index, float value) override;

  // ---- IGuiHost: the plug-in's parameters for panel objects (GUI thread) ----
  int32_t addClient(IPluginGui* client) override;
  int32_t removeClient(IPluginGui* client) override;
  // The parameter_vst of a handle below the parameter count (null where none is made), the
  // VstHostParameter of 10000 to 10004, else null.
  int32_t getParameter(int32_t handle, IGuiHostParameter** out) override;
  // A VstParameterIterator over this module's parameters (the handle is not looked at).
  int32_t createParameterIterator(int32_t moduleHandle, IGuiHostParameterIterator** out) override;
  // Tells every listener, in registration order, that field `field` of `handle` is now `data`
  // (as voice 0: a plug-in parameter has that one value).
  void notifyClients(int32_t handle, int32_t field, const void* data, int32_t size);
  // Tells every listener of the current value of a field of a host parameter (10000 to 10004).
  void notifyHostParameter(int32_t handle, int32_t field, int32_t voice = 0);
  // The listeners hear of every parameter the audio side or the plug-in changed since the last
  // time, in index order: set by MIDI automation, the plug-in's value and display text; reported
  // by the plug-in, the value it reported and the display text.
  void refreshChangedParameters();
  // The audio side asked for a refresh (MIDI automation, or the plug-in reported changes).
  void Refresh() override { refreshChangedParameters(); }

 private:
  // Makes the parameters and the assignments of the loaded plug-in (then published).
  void MakeParameters();
  // The assignments the plug-in's reports (automate, any thread) are noted in: published once
  // made, withdrawn before another plug-in loads (GUI thread).
  void publishAutomateTargets(bool publish);
  // Notes the document's sample rate for the plug-in's calls from other threads (GUI thread).
  void noteSampleRate();
  void tellClients(int32_t handle, int32_t field, int32_t voice, const void* data, int32_t size);

  // The stored fields as read, kept while no plug-in is loaded to take them.
  struct KeptState {
    int32_t chunkFlag = 0;
    int32_t parameters = 0;
    int32_t programs = 0;
    int32_t current = 0;
    std::vector<uint8_t> bank;
    std::vector<CString> names;
    std::vector<float> values;                 // programs x parameters
    std::vector<std::vector<uint8_t>> chunks;  // one per program (documents before 39)
    std::vector<int32_t> controllers;
  };
  std::unique_ptr<KeptState> kept_;
  void WriteKeptState(CArchive& ar, int32_t version) const;

  // The plug-in's entry in the host's chunk (SaveChunkState).
  struct ChunkState {
    int32_t uniqueId = 0;
    bool chunks = false;
    int32_t program = 0;
    std::vector<uint8_t> bank;                          // its bank chunk
    CString name;                                       // or the current program's name
    std::vector<float> values;                          // and values
    std::vector<std::pair<int32_t, int32_t>> assigned;  // (parameter index, controller)
    void write(CArchive& ar) const;
    // Raises the archive's exceptions for a short or damaged entry.
    void read(CArchive& ar);
  };
  // Read while no plug-in was loaded.
  std::unique_ptr<ChunkState> keptChunkState_;

  // Before the plug-in: it goes after it, so that the plug-in's threads, which close with it,
  // never find it gone.
  VstThreadCrossing crossing_;
  VstHostedPlugin plugin_{this};
  CString dllName_;
  int32_t uniqueId_ = 0;
  std::string dllPath_;
  std::vector<std::unique_ptr<parameter_vst>> parameters_;
  VstHostParameter hostParameters_[VstHostParameter::kCount] = {
      {this, VstHostParameter::kProgram},
      {this, VstHostParameter::kProgramName},
      {this, VstHostParameter::kProgramNamesList},
      {this, VstHostParameter::kMidiChannelIn},
      {this, VstHostParameter::kPatchCommands}};
  std::vector<IPluginGui*> clients_;
  // Set with an assignment's automatePending (any thread); taken on the GUI thread.
  std::atomic<bool> automatePending_{false};
  std::unique_ptr<VstControllerAssignment[]> assignments_;
  int32_t assignmentCount_ = 0;
  std::atomic<VstControllerAssignment*> automateTargets_{nullptr};
  std::atomic<int32_t> automateTargetCount_{0};
  DocRect panelRect_;
};

CDocOb* create_Ctl_VST_Plugin(Module_Info* type);
