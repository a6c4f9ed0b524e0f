#pragma once
// Module_Info_Plugin: the registry entry of one module type of an external module library of
// interface version 1 or 2 (a "twm" or "twp" file with the entries "main" or "makeModule"). The
// module-file handler makes one per module the library reports; the constructor reads the
// module's properties (name, id, flags, pins) with the library loaded, then frees it again. The
// library is loaded again on first use and stays loaded until the description goes.
//
// A library exporting "makeModule" is version 2 (whatever else it exports): audio objects are
// ug_plugin2, and its document object (CPlugin2) gets a GUI descriptor of its own. Otherwise
// "main" makes version-1 audio objects (ug_plugin). "main" calls are serialised process-wide:
// a module may call the host from inside "main", before its descriptor is known, and such calls
// reach the ug_plugin being made.
//
// What a library does is not trusted: texts are read within bounds, descriptors must carry the
// right magic, and an exception out of an entry or a dispatcher counts as that call failing.
//
// Made on the GUI thread (registry scan); audio objects are made on the thread that builds the
// graph, GUI descriptors on the GUI thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/module_info.h"
#include "hosting/sdk2_interface.h"

class ug_plugin;

class Module_Info_Plugin : public Module_Info {
 public:
  // Reads the properties of module `index` of the library (loading and freeing it).
  Module_Info_Plugin(CString libraryPath, CString id, CString category, uint32_t flags,
                     CString auxText, int32_t index);
  ~Module_Info_Plugin() override;

  // Loads the library; a failure is shown: "Can't load TW Plugin(%s). (%s).".
  void loadLibrary();
  void reloadLibrary();
  // The name, id, flags and pins the module reports. The id of "getModuleProperties" is taken
  // even when the module makes no audio object. A module listing more pins than any real one
  // (foreign_bounds::kPinsPerModule) is refused: shown ("Can't load TW Plugin. (the module "%s"
  // lists more than %d pins). (%s)."), no pins, no objects.
  void readProperties();

  // Why createAudioObject made no object, and the entry that was asked.
  struct Unmade {
    enum Reason { none, noEntry, noDescriptor, wrongMagic, threw } reason = none;
    const char* entry = "";
  };
  // A new ug_plugin or ug_plugin2 with ugFlags, or null (no library, no entry, a bad descriptor).
  // A module the library does not make is shown once for the type, naming the module, what its
  // entry did and the library: "Can't load TW Plugin. (the module "%s" was not made: makeModule()
  // gave no module). (%s)." (or main(); "gave a module without the magic 'TWP{'", "failed with
  // an exception"). The registry's scan makes one to read the module's pins, so a module that
  // cannot be made is said when the project loads.
  ug_base* CreateDspUnit() override;
  // The core of CreateDspUnit, also used for clones; null when the module gave no descriptor
  // (`why` tells what happened).
  ug_plugin* createAudioObject(Unmade* why = nullptr);
  // Version 2: a new GUI descriptor for a document object (the host object the module's GUI
  // calls back with), or null. Without "makeModule" the message "Can't load TW Plugin. (doesn't
  // export 'makeModule()' function). (%s)." is shown.
  sdk2::Sdk2GuiDescriptor* makeModuleObject(void* documentObject, sdk2::HostCallback guiEntry);

  CString GetAuxText() override { return auxText_; }
  int32_t GetModuleKind() override { return 1; }
  CString getFilePath() const { return libraryPath_; }
  // The same path in UTF-8 (made once: the audio side names the library without allocating).
  const std::string& libraryPathUtf8() const { return libraryPathUtf8_; }
  int32_t index() const { return index_; }
  uint32_t ugFlags() const { return ugFlags_; }
  int32_t number() const { return number_; }
  bool isVersion2() const { return version2_; }
  bool isRefused() const { return refused_; }

 private:
  // Loads the library unless loaded; false when there is none.
  bool ensureLibrary();
  void reportUnmade(const Unmade& why);
  void freeLibrary();
  void* entry(const char* name) const;
  void takeProperties(const sdk2::ModuleProperties& properties);

  int32_t index_;
  CString libraryPath_;
  std::string libraryPathUtf8_;
  void* library_ = nullptr;
  uint32_t ugFlags_ = 0;
  int32_t number_ = 0;
  CString auxText_;
  bool version2_ = false;
  bool refused_ = false;
  std::atomic<bool> unmadeReported_{false};
  std::mutex libraryLock_;
};

// The three host-callback entries handed to modules.
intptr_t sdk1_host_entry(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                         void* pointer, float option);
intptr_t sdk2_audio_host_entry(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                               void* pointer, float option);

// The audio-object factory of a description: a ug_plugin without description (no pins).
ug_base* create_ug_plugin();
