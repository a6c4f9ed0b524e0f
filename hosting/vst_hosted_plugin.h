#pragma once
// A VST 2.x plug-in hosted inside a patch ("VST Plugin" modules): VstHostedPlugin wraps one
// loaded plug-in (a vst::LoadedPlugin) and answers its calls of the host; the module that owns
// it takes those calls through VST_HostApp. One wrapper serves the module's panel side and its
// audio object alike.
//
// Threads: loading, unloading, program, text and editor calls on the GUI thread. The plug-in
// calls its host from the thread it is called on (its audio thread too, while it processes) and
// from threads of its own: the host answers take no lock, and the VST_HostApp operations they
// reach say which thread they run on; what only the GUI side may do (idle calls, a display
// update) is done at once in the GUI side's own call of the plug-in, and otherwise noted for the
// module's idle pass. An exception out of any of them is caught before it reaches the plug-in.

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hosting/foreign_bounds.h"
#include "platform/text.h"
#include "platform/vst/plugin_loader.h"

// What a hosted plug-in's calls reach of the module that owns it.
class VST_HostApp {
 public:
  virtual ~VST_HostApp() = default;
  // The plug-in wants idle calls (its editor is open, or it asked for them); GUI thread.
  virtual void startIdle() = 0;
  virtual void stopIdle() = 0;
  // Any thread: whether the calling thread runs the module's audio object's processing of the
  // plug-in (a block, on the audio thread).
  virtual bool audioCallHere() { return false; }
  // MIDI the plug-in sends (usually from inside its process call, on the audio thread); any
  // thread.
  virtual void processEvents(const vst::VstEvents* events) = 0;
  virtual intptr_t setTime(const vst::VstTimeInfo*) { return 0; }
  // The transport for the plug-in; any thread. Never null.
  virtual const vst::VstTimeInfo* getTimeInfo(int32_t filter) = 0;
  // Any thread.
  virtual int32_t getSampleRate() = 0;
  virtual int32_t getBlockSize() = 0;
  // A file chosen by the user: true with `fileName` set when one was chosen.
  virtual bool openFileSelector(bool open, const CString& extension, CString& fileName) = 0;
  // The plug-in changed one of its parameters itself (editor or automation), on its thread.
  virtual void automate(int32_t, float) {}
  // The plug-in changed its programs or names; GUI thread.
  virtual void updateDisplay() {}
};

class VstHostedPlugin : public vst::LoadedPlugin {
 public:
  // The product name hosted plug-ins are told.
  static constexpr const char* kProductName = "Tonweaver";

  explicit VstHostedPlugin(VST_HostApp* host) : host_(host) {}
  ~VstHostedPlugin() override;

  // GUI thread. Loads and opens the plug-in at `path` (program names read). On failure the
  // user is told ("Can't load VST Plugin(...)", "Can't open VST Plugin. ..."), nothing stays
  // loaded and the answer is false. A plug-in reporting more parameters, programs or channels
  // than any real one (hosting/foreign_bounds.h) is refused so, before anything is asked of it.
  bool loadPlugin(const std::string& path);
  // Closes an open editor, then closes and unloads (idle calls stopped first). Safe to repeat.
  void unloadPlugin();
  bool isLoaded() const { return effect() != nullptr; }
  // The path of the loaded plug-in (empty while none).
  const std::string& pluginPath() const { return loadedPath_; }

  void setSampleRate(float rate);
  void setBlockSize(int32_t size);
  void resume();
  void suspend();
  void setProgram(int32_t program);
  int32_t getProgram();
  // The current program's name (at most 99 bytes of the plug-in's text).
  CString getProgramName();
  // Renames the current program (the plug-in gets at most 49 bytes, cut on a character).
  void setProgramName(const CString& name);
  CString getProgramNameAt(int32_t index) const;
  const std::vector<CString>& programNames() const { return programNames_; }
  // Reads every program's name (selects each program when the plug-in cannot name them by
  // index; the current program is selected again afterwards by open()).
  void readProgramNames();
  int32_t getVstVersion();
  bool canBeAutomated(int32_t index);
  // Hands the plug-in a copy of the chunk (nothing for an empty one).
  intptr_t setChunk(const void* data, int32_t size, bool program);
  intptr_t vendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);
  // A parameter's name: at most 20 bytes, ending before the first byte that is 0 or above
  // 0x7F (plug-ins write into the buffer unchecked; a host reads only what it can show).
  CString getParameterName(int32_t index);
  CString getParameterDisplay(int32_t index);
  CString getParameterLabel(int32_t index);
  // The plug-in's name, else its file's name without folder and extension.
  CString getEffectName();
  // The number of parameters the system exposes and stores: numParams, none for a plug-in
  // known to misreport its parameters, never more than numParams.
  int32_t getParameterCount();
  bool canDo(const char* capability);

  // Program (fxp) and bank (fxb) files in parameter form (hosting/vst_fx_parameters.h): the
  // values of getParameterCount() parameters of each program, the current program selected
  // again afterwards. Loading checks the whole file first (false with `error`, nothing
  // changed); values past getParameterCount() and programs past the plug-in's are not applied.
  std::vector<uint8_t> saveParameterFile(bool bank);
  bool loadParameterFile(std::span<const uint8_t> bytes, bool bank, std::string& error);

  // Editor (GUI thread). The rectangle is 20 by 20 when the plug-in gives none.
  void getEditorRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
  void openEditor(void* window);
  void closeEditor();
  // The module's idle time, which runs while the plug-in is loaded: what the plug-in asked for
  // from other threads (takeRequests), effEditIdle while the editor is open, effIdle while the
  // plug-in asked for it. Always true (the module stays registered).
  bool idle();
  // GUI side: a display update the plug-in asked for from another thread (the module's
  // updateDisplay).
  void takeRequests();
  void editorTop();
  void editorSleep();
  bool editorOpen() const { return editorOpen_; }
  bool needsIdle() const { return needIdle_.load(); }

  // The counts as the plug-in reports them, within the bounds it was loaded under (a plug-in may
  // change its fields later).
  int32_t getNumInputs() const {
    return withinBound(effect() ? effect()->numInputs : 0, kChannels);
  }
  int32_t getNumOutputs() const {
    return withinBound(effect() ? effect()->numOutputs : 0, kChannels);
  }
  int32_t getNumPrograms() const {
    return withinBound(effect() ? effect()->numPrograms : 0, kPrograms);
  }
  int32_t getUniqueId() const { return effect() ? effect()->uniqueID : 0; }
  int32_t getFlags() const { return effect() ? effect()->flags : 0; }
  bool hasEditor() const { return getFlags() & vst::effFlagsHasEditor; }
  bool canReplacing() const { return getFlags() & vst::effFlagsCanReplacing; }
  bool programsAreChunks() const { return getFlags() & vst::effFlagsProgramChunks; }

 protected:
  // The host callback's answers.
  intptr_t answerHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

 private:
  static constexpr int32_t kChannels = foreign_bounds::kHostedChannels;
  static constexpr int32_t kPrograms = foreign_bounds::kHostedPrograms;
  static int32_t withinBound(int32_t count, int32_t bound) { return count < bound ? count : bound; }
  CString askText(int32_t opcode, int32_t index, size_t limit);
  // Why the loaded plug-in's counts are refused, or empty.
  std::string countsRefusal() const;

  VST_HostApp* host_;
  std::string loadedPath_;
  std::vector<CString> programNames_;
  // Whether the plug-in's call of its host comes in the GUI side's own call of it.
  bool guiSideCallHere() const;
  // Set on any thread, taken on the GUI side.
  std::atomic<bool> needIdle_{false};
  std::atomic<bool> displayAsked_{false};
  bool editorOpen_ = false;
};
