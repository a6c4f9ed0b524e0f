#pragma once
// The host side of the VST 2.x interface: loads a plug-in library, finds its own entry
// ("VSTPluginMain", then "main"), calls it with the host callback, checks the record it answers,
// opens and closes the plug-in and unloads the library. Each loaded plug-in's calls to the host
// reach its own object's answerHost(); a program may hold several plug-ins at once.
//
// Threads: load, open, unload and the dispatcher calls come from the thread the owner chooses as
// the plug-in's GUI thread (the owner keeps process calls on one audio thread of its own). The
// plug-in may call the host from any thread it is called on: answerHost() runs there.

#include <cstdint>
#include <string>

#include "platform/vst/vst_abi.h"

namespace vst {

class LoadedPlugin {
 public:
  // Which step of load() failed.
  enum class Failure { none, library, entry, record, slots };

  LoadedPlugin() = default;
  // Unloads; a derived class whose answers the plug-in still needs while it closes calls
  // unload() in its own destructor (from here on the plug-in's calls get neutral answers).
  virtual ~LoadedPlugin();
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  // Loads the library at `path` (a path without a slash is a file in the current folder, never
  // a name for the library search), calls its entry and checks the record's magic. The plug-in
  // is not open yet. False with a clear error when any step fails; nothing stays loaded then.
  // Entry calls are serialised process-wide (plug-ins' entries need not be reentrant).
  bool load(const std::string& path, std::string& error);
  // The step the last load() failed at, and the system's own text when the library itself could
  // not be loaded.
  Failure failure() const { return failure_; }
  const std::string& systemError() const { return systemError_; }
  // effOpen. Once per load.
  void open();
  // effClose when open (the plug-in deletes itself), then unloads the library. Safe to repeat.
  void unload();

  AEffect* effect() const { return effect_; }
  // The path as given to load().
  const std::string& path() const { return path_; }
  // The folder of the library (empty for a bare file name): audioMasterGetDirectory's answer.
  const std::string& directory() const { return directory_; }
  // "VSTPluginMain" or "main".
  const char* entryName() const { return entry_; }

  intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0);
  // Whether the calling thread is inside this plug-in's dispatcher, called through dispatch()
  // (a call the plug-in makes of its host then comes in our call, not from a thread of its own).
  bool dispatchingHere() const;
  // A text the plug-in writes into a buffer: the buffer is zeroed and larger than the
  // interface's sizes (plug-ins often write past them); the text ends at its first zero.
  std::string text(int32_t opcode, int32_t index = 0, intptr_t value = 0);
  // effCanDo: 1, -1 or 0.
  intptr_t canDo(const char* capability);
  bool hasFlag(int32_t flag) const { return effect_ && (effect_->flags & flag); }
  float parameter(int32_t index) const;
  void setParameter(int32_t index, float value);

 protected:
  // The plug-in's call to the host. Runs on whatever thread the plug-in calls from (its audio
  // thread included); during the entry call effect() is still null. Exceptions are caught and
  // answered 0.
  virtual intptr_t answerHost(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt) = 0;

 private:
  static intptr_t hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                               void* ptr, float opt);
  void releaseSlot();

  void* library_ = nullptr;
  AEffect* effect_ = nullptr;
  std::string path_;
  std::string directory_;
  const char* entry_ = "";
  bool opened_ = false;
  Failure failure_ = Failure::none;
  std::string systemError_;
  // The slot of the process-wide table through which the plug-in's calls find this object
  // (-1: none); the record's host field carries its tagged number.
  int32_t slot_ = -1;
};

}  // namespace vst
