#pragma once
// Module_Info3: the registry entry of one module type of a version-3 external module library.
// Beside what every Module_Info holds it knows the library's file name, its graphics model and
// the module flags every audio object of the type gets, loads the library on first need, and
// makes the type's audio object (ug_plugin3) and panel object (ui_plugin3, ui_plugin3_hwnd or,
// for a missing library, twm_gui_placeholder) through the library's factory. Documents carry
// these descriptions (archive class "Module_Info3"); an XML form is read by fromXml.
//
// The library is looked for only by the file-name part of its name, in the plug-in's data
// folder (where the project's embedded libraries are written), with the extension "twm" when it
// has none. Every failure (no library, no factory, an object that is not made) is shown to the
// user once per type, however many of its modules and voices meet it, and gives no object;
// nothing a library does (a null, a failure, an exception out of one of its entries) goes
// further than that.
//
// Descriptions are read on the GUI thread; audio objects are made on the thread that builds the
// graph, panel objects on the GUI thread; the library is loaded once, under a lock of its own.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/module_info.h"
#include "hosting/sdk3_interface.h"

class XmlNode;
class ug_plugin3;

// Graphics models of a module's GUI.
enum GraphicsApi : int32_t {
  GRAPHICS_API_NONE = 0,
  GRAPHICS_API_HWND = 1,        // in a window of its own
  GRAPHICS_API_COMPOSITED = 2,  // drawn into the panel
};

// Flag of a description without graphics: no frame and no title on the panel.
inline constexpr uint32_t kModuleFlagNoGraphics = 0x2000;

class Module_Info3 : public Module_Info {
  TW_DECLARE_SERIAL(Module_Info3)

 public:
  // For the archive: empty texts, graphics model 0, no library.
  Module_Info3();
  // Frees the library when it was loaded.
  ~Module_Info3() override;

  // Load only: the Module_Info part, int32 module flags of the audio objects, int32 graphics
  // model, the library file name, one byte "has a GUI part", one byte "has an audio part".
  // A stored description gives its parameters' ids, datatypes and flags only (names and
  // defaults travel with the values in the patch memory): each parameter takes the name and
  // default of the pin bound to it, for a project that stores no value of it.
  void Serialize(CArchive& ar) override;

  // ---- The XML form (errors are shown and fall back to defaults; reading never stops) ----
  // The module part of a "module" element: id, name, category, helpUrl, graphicsApi and the
  // flag attributes.
  static std::unique_ptr<Module_Info3> fromXml(CStringView libraryFileName, const XmlNode& module);
  // The whole description: fromXml, then the "Parameter" children of every "Parameters" child,
  // the pins of the "Audio" child and those of the "GUI" child.
  static std::unique_ptr<Module_Info3> describeFromXml(CStringView libraryFileName,
                                                       const XmlNode& module);
  // The "Parameter" children of each element of the list.
  void readParameters(const std::vector<XmlNode*>& elements);
  // The pins of an element (audio pins, or GUI pins with isGui).
  void readPinsOfElement(const XmlNode& element, bool isGui);
  void readPinList(const std::vector<XmlNode*>& children, bool isGui);
  void readPin(const XmlNode& element, bool isGui);

  // ---- The library ----
  // Loads it (a failure is shown: "Can't load TW Plugin(%s). (%s).").
  void loadLibrary();
  // Loads it unless it is loaded or a load failed before; non-zero when there is no library.
  int32_t ensureLibrary();
  void* library() const { return library_; }
  // The path the library is loaded from.
  std::string libraryPath() const;
  // The path it was loaded from (empty before): the audio side names the library without
  // allocating.
  const std::string& loadedLibraryPath() const { return loadedPath_; }
  // The library's factory (a counted reference for the caller), or null after showing why.
  gmpi::IMpLibraryFactory* getFactory();
  // Loads the library and asks it for its factory, as making the type's first object does (a
  // failure is shown the same way); false when it fails. Tools check a project with it.
  bool checkLibrary();

  // ---- Objects of the type ----
  // A new ug_plugin3 with its module, or null (shown why).
  ug_base* CreateDspUnit() override;
  // A new panel object, or null.
  CVisualOb* CreateGuiObject() override;
  CString GetAuxText() override { return auxText_; }
  int32_t GetModuleKind() override { return 2; }
  // An information box about the library: "SDK3. ID: %s. SDK V%f, %s".
  void showInfo();

  uint32_t GetUgFlags() const { return ugFlags_; }
  int32_t GetGraphicsApi() const { return graphicsApi_; }
  const CString& GetLibraryFileName() const { return libraryFileName_; }
  const CString& GetHelpUrl() const { return helpUrl_; }
  const CString& GetCategory() const { return group_; }
  bool HasGuiPart() const { return guiPinsDescribed_; }
  bool HasAudioPart() const { return dspPinsDescribed_; }
  // Fixtures and tools.
  void SetGraphicsApi(int32_t api) { graphicsApi_ = api; }
  void SetLibraryFileName(CString name) { libraryFileName_ = std::move(name); }
  void SetParts(bool gui, bool audio) {
    guiPinsDescribed_ = gui;
    dspPinsDescribed_ = audio;
  }
  void SetUgFlags(uint32_t flags) { ugFlags_ = flags; }

 private:
  // The message of a failed load: the system's (or our) text, then the path.
  void reportLoadFailure(const std::string& why);
  // The same for a library that gives no factory, once per type.
  void reportFactoryFailure(const std::string& why);
  // Parameters without a name take the name and default of the pin bound to their value (the
  // audio pin first).
  void nameParametersFromPins();

  uint32_t ugFlags_ = 0;
  void* library_ = nullptr;
  std::string loadedPath_;
  bool loadFailed_ = false;
  std::mutex libraryLock_;
  // Which failures of the type were shown: the factory's, and an audio or panel object not made.
  std::atomic<bool> factoryFailureShown_{false};
  std::atomic<bool> audioFailureShown_{false};
  std::atomic<bool> guiFailureShown_{false};
  CString libraryFileName_;
  CString helpUrl_;
  CString auxText_;
  int32_t graphicsApi_ = GRAPHICS_API_NONE;
};

// Looks an export up: 0 with its address, non-zero (address null) when it is missing.
int32_t get_proc_address(void* library, const char* name, void** address);
