// The hosting layer's module-file handler (installed at start-up): the module libraries a
// project carries ("twm", "twp") are told apart here. A version-3 library exports
// "MP_GetFactory" and registers nothing: its module types come with the project's module
// descriptions. A library of the older interfaces registers one type per module that
// "getModuleProperties" reports, or one for the file without it; one that reports more modules
// than any real library holds is refused. GUI thread (the project load).

#include <memory>

#include "core/module_registry.h"
#include "hosting/foreign_bounds.h"
#include "hosting/module_info3.h"
#include "hosting/module_info_plugin.h"
#include "platform/foreign_code.h"
#include "platform/kernel.h"
#include "platform/user_message.h"

namespace {

constexpr foreign_code::Kind kModuleLibrary = foreign_code::Kind::moduleLibrary;

// The folder part of a registry path list entry, as the registry's group text.
CString group_of(CStringView relativeFolder) { return CString(relativeFolder); }

CString file_stem(CStringView fileName) {
  const size_t dot = fileName.rfind(u'.');
  return CString(dot == CStringView::npos ? fileName : fileName.substr(0, dot));
}

// A type of a library under its id; a taken id keeps the first. Two libraries giving one id is
// shown to the user; the same library seen twice is not.
void register_plugin_type(ModuleRegistry& registry, std::unique_ptr<Module_Info_Plugin> type) {
  Module_Info* taken = registry.find(type->GetUniqueId());
  if (!taken) {
    registry.RegisterModule(type.release());
    return;
  }
  auto* other = dynamic_cast<Module_Info_Plugin*>(taken);
  if (other && other->getFilePath() != type->getFilePath()) {
    user_message::show(user_message::Type::plain,
                       text::wformat("Module FOUND TWICE!, only one loaded\n%s\n%s",
                                     text::to_utf8(type->getFilePath()).c_str(),
                                     text::to_utf8(other->getFilePath()).c_str()));
  }
}

// Whether "getModuleProperties" names a module at `index` (an exception counts as no).
bool reports_module(sdk2::GetModulePropertiesEntry get, int32_t index) {
  sdk2::ModuleProperties record{};
  try {
    return get(index, &record) != 0;
  } catch (...) {
    return false;
  }
}

class ModuleFileHandlerImpl final : public ModuleFileHandler {
 public:
  void registerModuleFile(ModuleRegistry& registry, CStringView relativeFolder,
                          CStringView fileName, const CString& fullPath) override {
    // A path without a slash (a tool's argument) is the file in the current folder.
    const std::string file = kernel::library_file_path(text::to_utf8(fullPath));
    const CString path = text::from_utf8(file);
    void* library = nullptr;
    {
      const foreign_code::Scope loading(kModuleLibrary, file, "as it was loaded");
      library = kernel::load_library_resident(file);
    }
    if (!library) return;  // a file that cannot be loaded is skipped silently
    void* entry = nullptr;
    const bool version3 = get_proc_address(library, gmpi::MP_FACTORY_EXPORT, &entry) == 0;
    void* properties = nullptr;
    get_proc_address(library, "getModuleProperties", &properties);
    if (version3) {
      kernel::free_library(library);
      return;
    }
    const CString id = file_stem(fileName);
    const CString group = group_of(relativeFolder);
    if (!properties) {
      // The file's one module is its module 0.
      register_plugin_type(
          registry, std::make_unique<Module_Info_Plugin>(path, id, group, 0x100, CString(), 0));
    } else {
      // The modules are counted first: a library that reports more than any real one does is
      // refused whole, before any of its types is made.
      auto get = reinterpret_cast<sdk2::GetModulePropertiesEntry>(properties);
      int32_t count = 0;
      {
        const foreign_code::Scope asking(kModuleLibrary, file, "in getModuleProperties()");
        while (count <= foreign_bounds::kModulesPerLibrary && reports_module(get, count)) ++count;
      }
      if (count > foreign_bounds::kModulesPerLibrary) {
        user_message::show(
            user_message::Type::plain,
            text::wformat("Can't load TW Plugin. (reports more than %d modules). (%s).",
                          foreign_bounds::kModulesPerLibrary, text::to_utf8(path).c_str()));
        count = 0;
      }
      for (int32_t i = 0; i < count; ++i)
        register_plugin_type(
            registry, std::make_unique<Module_Info_Plugin>(path, id, group, 0x100, CString(), i));
    }
    kernel::free_library(library);
  }
};

// The handler is made when the registry is created: loading the library runs no code for it.
constinit const RegistryHook g_installed([](ModuleRegistry& r) {
  static ModuleFileHandlerImpl handler;
  r.set_module_file_handler(&handler);
});
TW_ENLIST_REGISTRATION(g_installed);

}  // namespace
