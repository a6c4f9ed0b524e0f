/*
 * Makes one module of an external library known to the registry and creates its objects. The
 * constructor loads the library, asks for name, id and flags, makes a trial audio object to list
 * the pins, then frees the library; later requests load it again through ensureLibrary. Audio
 * objects come from createAudioObject, which pairs a host object with the descriptor the library
 * returns, and GUI descriptors come from makeModuleObject. Calls from a module enter through the
 * free host functions, which find the host object in the descriptor. Once a type is refused,
 * CreateDspUnit and makeModuleObject give null.
 */
#include "hosting/module_info_plugin.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "core/special_modules.h"
#include "hosting/cplugin2.h"
#include "hosting/foreign_bounds.h"
#include "hosting/sdk2_text.h"
#include "hosting/ug_plugin2.h"
#include "platform/foreign_code.h"
#include "platform/kernel.h"
#include "platform/user_message.h"

namespace {

// "main" calls, one at a time in the process, and the module whose "main" runs (reached only
// from the thread that runs it).
std::mutex g_moduleCreationLock;
ug_plugin* g_moduleBeingCreated = nullptr;
std::atomic<std::thread::id> g_creatingThread{};

// The names and ids modules write are read up to here; we write the last zero.
constexpr size_t kModuleTextBuffer = 100;

CString module_text(const char* text) {
  return text::from_utf8(std::string_view(text ? text : "", sdk2text::bounded_length(text)));
}

void show(const CString& text) { user_message::show(user_message::Type::plain, text); }

constexpr foreign_code::Kind kModuleLibrary = foreign_code::Kind::moduleLibrary;

}  // namespace

// A call whose descriptor is null or has no host yet goes to the module being made, provided it
// comes from the thread running "main"; otherwise it is answered with 0.
intptr_t sdk1_host_entry(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                         void* pointer, float option) {
  auto* d = static_cast<sdk2::Sdk1AudioDescriptor*>(descriptor);
  auto* host = d ? static_cast<ug_plugin*>(d->host) : nullptr;
  // The thread id is tested before the plain pointer is read, so other threads do not read
  // g_moduleBeingCreated while it changes.
  if (!host && g_creatingThread.load() == std::this_thread::get_id()) host = g_moduleBeingCreated;
  return host ? host->Sdk1HostCallback(opcode, index, value, pointer, option) : 0;
}

// Has no fallback like the version-1 entry: a call made before the descriptor names its host gets
// 0.
intptr_t sdk2_audio_host_entry(void* descriptor, int32_t opcode, intptr_t index, intptr_t value,
                               void* pointer, float option) {
  auto* d = static_cast<sdk2::Sdk2AudioDescriptor*>(descriptor);
  auto* host = d ? static_cast<ug_plugin2*>(d->host) : nullptr;
  return host ? host->Sdk2AudioHostCallback(opcode, index, value, pointer, option) : 0;
}

// The UTF-8 path is made from the member, since the parameter has been moved from by then;
// libraryPath_ must therefore stay declared before libraryPathUtf8_.
Module_Info_Plugin::Module_Info_Plugin(CString libraryPath, CString id, CString category,
                                       uint32_t flags, CString auxText, int32_t index)
    : Module_Info(std::move(id), 0, 0, &create_CPlugin, &create_ug_plugin, flags),
      index_(index),
      libraryPath_(std::move(libraryPath)),
      libraryPathUtf8_(text::to_utf8(libraryPath_)),
      auxText_(std::move(auxText)) {
  group_ = std::move(category);
  readProperties();
  // Relies on readProperties leaving the library loaded. If the load failed, the lookup gives null
  // and the type counts as version 1.
  version2_ = entry("makeModule") != nullptr;
  // Version-2 modules get the document object with a drawn panel.
  if (version2_) docFactory_ = &create_CPlugin2;
  freeLibrary();
}

Module_Info_Plugin::~Module_Info_Plugin() { freeLibrary(); }

// Takes no lock and overwrites library_, so a loaded library must be freed first, as in
// reloadLibrary, or ruled out, as in ensureLibrary.
void Module_Info_Plugin::loadLibrary() {
  std::string error;
  const std::string path = text::to_utf8(libraryPath_);
  {
    const foreign_code::Scope loading(kModuleLibrary, path, "as it was loaded");
    library_ = kernel::load_library_resident(path, &error);
  }
  if (!library_)
    show(text::wformat("Can't load TW Plugin(%s). (%s).", error.c_str(),
                       text::to_utf8(libraryPath_).c_str()));
}

void Module_Info_Plugin::reloadLibrary() {
  freeLibrary();
  loadLibrary();
}

// The lock is held during the load, so two threads cannot both load the library. A failure is not
// remembered: the next call tries again and shows the message again.
bool Module_Info_Plugin::ensureLibrary() {
  std::lock_guard<std::mutex> lock(libraryLock_);
  if (!library_) loadLibrary();
  return library_ != nullptr;
}

// Clearing the pointer makes a repeated call do nothing, which the destructor needs when the
// constructor's call was the last one.
void Module_Info_Plugin::freeLibrary() {
  if (library_) kernel::free_library(library_);
  library_ = nullptr;
}

void* Module_Info_Plugin::entry(const char* name) const {
  return library_ ? kernel::find_symbol(library_, name) : nullptr;
}

// Tries three sources in turn: the export "getModuleProperties", the dispatcher's properties call,
// then its separate name and id calls. A later source is asked only while properties.id is still
// null. Without a library the values given to the constructor stay.
void Module_Info_Plugin::readProperties() {
  sdk2::ModuleProperties properties{};
  if (!ensureLibrary()) return;
  const std::string path = text::to_utf8(libraryPath_);
  if (auto get = reinterpret_cast<sdk2::GetModulePropertiesEntry>(entry("getModuleProperties"))) {
    try {
      const foreign_code::Scope asking(kModuleLibrary, path, "in getModuleProperties()");
      get(index_, &properties);
    } catch (...) {
      // The entry may have filled in part of the structure before it threw; clearing it keeps a
      // half-written id from being used.
      properties = {};
    }
    number_ = properties.number;
    name_ = module_text(properties.name);
  }
  // The properties' id names the type even when no audio object can be made: the document's
  // modules of that id are bound to it (and play nothing) rather than left to a type of their
  // own.
  if (properties.id) takeProperties(properties);
  // The trial object goes when this method returns, which is before the constructor frees the
  // library it came from.
  std::unique_ptr<ug_base> object(CreateDspUnit());
  auto* plugin = dynamic_cast<ug_plugin*>(object.get());
  if (!plugin) return;
  const foreign_code::Scope describing(kModuleLibrary, path, "in its dispatcher");
  if (!properties.id) {
    plugin->dispatch(sdk2::kAudioGetProperties, 0, 0, &properties);
    if (properties.id) takeProperties(properties);
  }
  if (!properties.id) {
    char buffer[kModuleTextBuffer] = {};
    plugin->dispatch(sdk2::kAudioGetName, 0, 0, buffer);
    buffer[kModuleTextBuffer - 1] = '\0';
    name_ = module_text(buffer);
    // Cleared between the two calls, so a module that writes no id ends with an empty id and not
    // with its name.
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    plugin->dispatch(sdk2::kAudioGetId, 0, 0, buffer);
    buffer[kModuleTextBuffer - 1] = '\0';
    id_ = module_text(buffer);
    auxText_ = id_;
  }
  // A number of 0 counts as not reported, so the dispatcher is asked for it.
  if (number_ == 0) number_ = static_cast<int32_t>(plugin->dispatch(sdk2::kAudioGetNumber));
  InterfaceObjectArray pins;
  plugin->listPins(pins);
  if (plugin->tooManyPins()) {
    // Refused: the type keeps its id, without pins, and makes no objects.
    refused_ = true;
    show(text::wformat("Can't load TW Plugin. (the module \"%s\" lists more than %d pins). (%s).",
                       text::to_utf8(id_).c_str(), foreign_bounds::kPinsPerModule,
                       text::to_utf8(libraryPath_).c_str()));
    return;
  }
  ReadPlugsFromDsp(std::move(pins));
}

void Module_Info_Plugin::takeProperties(const sdk2::ModuleProperties& properties) {
  name_ = module_text(properties.name);
  id_ = module_text(properties.id);
  auxText_ = module_text(properties.aux);
  ugFlags_ |= static_cast<uint32_t>(properties.audioFlags);
  // Reported flags replace the registry's, except that kModuleFlagOwnPinOrder survives if it was
  // set; a report of 0 leaves the old flags alone.
  if (properties.moduleFlags != 0)
    flags_ = static_cast<uint32_t>(properties.moduleFlags) | (flags_ & kModuleFlagOwnPinOrder);
}

ug_base* Module_Info_Plugin::CreateDspUnit() {
  if (refused_ || !ensureLibrary()) return nullptr;
  Unmade why;
  ug_plugin* object = createAudioObject(&why);
  if (object) {
    object->flags |= ugFlags_;
  } else {
    reportUnmade(why);
  }
  return object;
}

void Module_Info_Plugin::reportUnmade(const Unmade& why) {
  // noEntry was already shown by createAudioObject, and testing it first keeps it from using up
  // the type's single report. The exchange lets just one of several threads show the message.
  if (why.reason == Unmade::noEntry || unmadeReported_.exchange(true)) return;
  const char* what = why.reason == Unmade::threw ? "failed with an exception"
                     : why.reason == Unmade::noDescriptor
                         ? "gave no module"
                         : "gave a module without the magic 'TWP{'";
  show(text::wformat("Can't load TW Plugin. (the module \"%s\" was not made: %s %s). (%s).",
                     text::to_utf8(id_).c_str(), why.entry, what,
                     text::to_utf8(libraryPath_).c_str()));
}

// The host object is created before the library's entry is called, because the module may call
// back during that call. On failure made_from deletes it; on success the caller gets it with its
// descriptor attached.
ug_plugin* Module_Info_Plugin::createAudioObject(Unmade* why) {
  Unmade unmade;
  const std::string path = text::to_utf8(libraryPath_);
  // Whether the entry gave a descriptor with the right magic (its first word in both versions);
  // else the object goes and `why` says what happened.
  auto made_from = [&](void* made, ug_plugin* object) -> bool {
    int32_t magic = 0;
    if (made) std::memcpy(&magic, made, sizeof magic);
    if (made && magic == sdk2::kAudioMagic) return true;
    // A reason set by the catch block is kept; otherwise the null descriptor left by an exception
    // would be reported as "gave no module".
    if (unmade.reason == Unmade::none)
      unmade.reason = made ? Unmade::wrongMagic : Unmade::noDescriptor;
    delete object;
    if (why) *why = unmade;
    return false;
  };
  if (auto make = reinterpret_cast<sdk2::MakeModuleEntry>(entry("makeModule"))) {
    unmade.entry = "makeModule()";
    auto* object = new ug_plugin2(this);
    void* made = nullptr;
    try {
      const foreign_code::Scope making(kModuleLibrary, path, "in makeModule()");
      made = make(index_, sdk2::kSubTypeAudio, &sdk2_audio_host_entry, object);
    } catch (...) {
      made = nullptr;
      unmade.reason = Unmade::threw;
    }
    if (!made_from(made, object)) return nullptr;
    object->attach(static_cast<sdk2::Sdk2AudioDescriptor*>(made));
    return object;
  }
  if (auto main = reinterpret_cast<sdk2::MainEntry>(entry("main"))) {
    unmade.entry = "main()";
    auto* object = new ug_plugin(this);
    void* made = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_moduleCreationLock);
      g_moduleBeingCreated = object;
      g_creatingThread = std::this_thread::get_id();
      try {
        const foreign_code::Scope making(kModuleLibrary, path, "in main()");
        made = main(&sdk1_host_entry);
      } catch (...) {
        made = nullptr;
        unmade.reason = Unmade::threw;
      }
      // Reached after an exception too, since the catch lets control go on. From here a call
      // without a known host gets 0 again.
      g_creatingThread = std::thread::id();
      g_moduleBeingCreated = nullptr;
    }
    if (!made_from(made, object)) return nullptr;
    object->attach(static_cast<sdk2::Sdk1AudioDescriptor*>(made));
    return object;
  }
  show(text::wformat(
      "Can't load TW Plugin. (doesn't export 'makeModule()' or 'MP_GetFactory()' function). (%s).",
      path.c_str()));
  // Tells CreateDspUnit's report to stay silent, as the message has just been shown.
  if (why) why->reason = Unmade::noEntry;
  return nullptr;
}

// A missing library or export is shown to the user, while a refused type, an exception, a null or
// a wrong magic gives null without a message.
sdk2::Sdk2GuiDescriptor* Module_Info_Plugin::makeModuleObject(void* documentObject,
                                                              sdk2::HostCallback guiEntry) {
  if (refused_ || !ensureLibrary()) return nullptr;
  auto make = reinterpret_cast<sdk2::MakeModuleEntry>(entry("makeModule"));
  if (!make) {
    show(text::wformat("Can't load TW Plugin. (doesn't export 'makeModule()' function). (%s).",
                       text::to_utf8(libraryPath_).c_str()));
    return nullptr;
  }
  void* made = nullptr;
  try {
    const foreign_code::Scope making(kModuleLibrary, text::to_utf8(libraryPath_),
                                     "in makeModule()");
    made = make(index_, sdk2::kSubTypeGui, guiEntry, documentObject);
  } catch (...) {
    return nullptr;
  }
  auto* d = static_cast<sdk2::Sdk2GuiDescriptor*>(made);
  return d && d->magic == sdk2::kGuiMagic ? d : nullptr;
}
