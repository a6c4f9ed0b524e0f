// The hosting layer's module-file handler (installed at start-up): the module libraries a
// project carries ("twm", "twp") are told apart here. A version-3 library exports
// "MP_GetFactory" and registers nothing: its module types come with the project's module
// descriptions. Libraries of the older interfaces are not hosted yet; they register nothing
// either. GUI thread (the project load).

#include "core/module_registry.h"
#include "hosting/module_info3.h"
#include "platform/kernel.h"

namespace {

class Sdk3ModuleFileHandler final : public ModuleFileHandler {
 public:
  void registerModuleFile(ModuleRegistry&, CStringView, CStringView,
                          const CString& fullPath) override {
    void* library = kernel::load_library_resident(text::to_utf8(fullPath));
    if (!library) return;  // a file that cannot be loaded is skipped silently
    void* entry = nullptr;
    get_proc_address(library, gmpi::MP_FACTORY_EXPORT, &entry);
    kernel::free_library(library);
  }
};

Sdk3ModuleFileHandler g_handler;
const bool g_installed = (ModuleRegistry::instance().set_module_file_handler(&g_handler), true);

}  // namespace
